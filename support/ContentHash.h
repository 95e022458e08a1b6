#pragma once
// A 64-bit hash of a block of bytes (XXH3): whether two files hold the same bytes, without
// keeping either.

#include <cstddef>
#include <cstdint>
#include <memory>

uint64_t ContentHash(const void* Bytes, size_t Count);

// The same hash of bytes given in pieces, one after another: hashed while they are still in
// the cache that reading them filled.
class TContentHasher {
public:
  TContentHasher();
  ~TContentHasher();
  TContentHasher(const TContentHasher&) = delete;
  TContentHasher& operator=(const TContentHasher&) = delete;

  void Add(const void* Bytes, size_t Count);
  uint64_t Hash() const; // of every piece added so far

private:
  struct TState;
  std::unique_ptr<TState> State;
};
