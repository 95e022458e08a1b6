// Windows maps nothing (see GuardedMapping.h): every read goes to the file.
#include "support/GuardedMapping.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

void TUnmap::operator()(const unsigned char* Mapped) const {
  ::UnmapViewOfFile(Mapped);
}

bool TGuardedMapping::MapOnce(TNativeHandle) {
  Tried = true;
  return false;
}

bool TGuardedMapping::Read(TNativeHandle, uint64_t, void*, uint64_t) {
  return false;
}
