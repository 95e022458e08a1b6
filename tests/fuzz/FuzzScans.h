#pragma once
// What the two scan harnesses check alike: entries compared byte for byte, and a host left as
// it was found.

#include "catalogue/ChunkEntry.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/builder/RecordingBusyHost.h"

#include <cstring>

inline bool SameEntry(const TChunkEntry& A, const TChunkEntry& B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

// Busy mode and the wait cursor are given back on every way out of a scan.
inline void CheckHostRestored(const TRecordingBusyHost& Host) {
  FUZZ_CHECK(Host.BusyDepth == 0);
  FUZZ_CHECK(!Host.Busy);
  FUZZ_CHECK(!Host.Waiting);
}
