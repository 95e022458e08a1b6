#include "ContentHash.h"

// The header alone, inlined: nothing to link, on every system the same.
#define XXH_INLINE_ALL
#include <xxhash.h>

uint64_t ContentHash(const void* Bytes, size_t Count) {
  return XXH3_64bits(Bytes, Count);
}
