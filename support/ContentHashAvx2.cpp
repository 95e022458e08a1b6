// XXH3 compiled for AVX2, which ContentHash calls where the processor has it: the same hash,
// twice as fast on the long blocks a hash pass feeds it. Only xxHash's own functions, all
// static here, are compiled for AVX2, so none of them can stand in for a function elsewhere.
// (No C++ header: an inline function of one, compiled here, could be the copy the program
// keeps and run on a processor without AVX2.)

#if defined(__AVX2__)
#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <stddef.h>
#include <stdint.h>
#include <xxhash.h>

uint64_t ContentHashAvx2(const void* Bytes, size_t Count);
uint64_t ContentHashAvx2(const void* Bytes, size_t Count) {
  return XXH3_64bits(Bytes, Count);
}
#endif
