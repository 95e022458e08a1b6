#pragma once
// A 64-bit hash of a block of bytes (XXH3): whether two files hold the same bytes, without
// keeping either.

#include <cstddef>
#include <cstdint>

uint64_t ContentHash(const void* Bytes, size_t Count);
