#pragma once
// A small deterministic generator (splitmix64), so generated archives are the same on every
// run and machine.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class TSeededRandom {
public:
  explicit TSeededRandom(uint64_t Seed) : State(Seed) {}
  uint64_t Next() {
    uint64_t Z = (State += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
  }
  uint32_t Below(uint32_t Bound) { return static_cast<uint32_t>(Next() % Bound); }
  std::vector<unsigned char> Fill(size_t Count) {
    std::vector<unsigned char> Out(Count);
    for (auto& Byte : Out)
      Byte = static_cast<unsigned char>(Next());
    return Out;
  }
  // Spread evenly on a log scale between Low and High, as file sizes are.
  uint32_t LogBetween(uint32_t Low, uint32_t High) {
    const double Unit = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return static_cast<uint32_t>(Low * std::pow(static_cast<double>(High) / Low, Unit));
  }

private:
  uint64_t State;
};
