#pragma once
// Small helpers the benchmarks share.

#include <sys/resource.h>

#include <cstdint>

// xorshift32: the same sequence every run, so every run builds the same data.
inline uint32_t NextRandom(uint32_t& State) {
  State ^= State << 13;
  State ^= State >> 17;
  State ^= State << 5;
  return State;
}

// User and system time of this process (Who = RUSAGE_SELF) or of its finished children.
inline double CpuSeconds(int Who) {
  rusage Usage{};
  ::getrusage(Who, &Usage);
  auto Seconds = [](const timeval& T) { return static_cast<double>(T.tv_sec) + T.tv_usec / 1e6; };
  return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}
