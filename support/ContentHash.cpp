/*
 * Hashes bytes with XXH3, in one call or piece by piece, both giving the same value. The one-call
 * form goes to the AVX2 build when that is compiled in and the processor has it.
 */
#include "support/ContentHash.h"

// The header alone, inlined: nothing to link, on every system the same.
#define XXH_INLINE_ALL
#include <xxhash.h>

#ifdef TOLVANE_AVX2_HASH
uint64_t ContentHashAvx2(const void* Bytes, size_t Count); // ContentHashAvx2.cpp

namespace {
// Reads false until this file's statics are initialized, so a hash taken earlier goes the plain
// way, to the same value.
const bool kAvx2 = __builtin_cpu_supports("avx2");
}
#endif

uint64_t ContentHash(const void* Bytes, size_t Count) {
#ifdef TOLVANE_AVX2_HASH
  if (kAvx2)
    return ContentHashAvx2(Bytes, Count);
#endif
  return XXH3_64bits(Bytes, Count);
}

struct TContentHasher::TState {
  XXH3_state_t Xxh;
};

TContentHasher::TContentHasher() : State(std::make_unique<TState>()) {
  XXH3_64bits_reset(&State->Xxh);
}

TContentHasher::~TContentHasher() = default;

void TContentHasher::Add(const void* Bytes, size_t Count) {
  XXH3_64bits_update(&State->Xxh, Bytes, Count);
}

// The digest leaves the state as it was, so more pieces may be added afterwards.
uint64_t TContentHasher::Hash() const {
  return XXH3_64bits_digest(&State->Xxh);
}
