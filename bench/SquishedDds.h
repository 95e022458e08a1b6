#pragma once
// A DDS file for the benchmarks: Side x Side (a power of two) with every level down to 1 x 1,
// its blocks compressed by squish (Format: squish::kDxt1 or squish::kDxt5) from what Pixel
// gives for each point (X, Y) of a level Side pixels wide: red, green, blue, alpha.

#include <squish.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using TBenchPixel = std::function<std::array<unsigned char, 4>(int X, int Y, int Side)>;

inline std::vector<unsigned char> SquishedDds(int Side, int Format, const TBenchPixel& Pixel) {
  std::vector<unsigned char> Dds(128, 0);
  std::memcpy(Dds.data(), "DDS ", 4);
  auto Put = [&Dds](size_t At, uint32_t Value) { std::memcpy(&Dds[At], &Value, 4); };
  const bool Dxt1 = Format == squish::kDxt1;
  Put(4, 124);
  Put(8, 0xA1007); // caps, height, width, pixel format, linear size, levels
  Put(12, static_cast<uint32_t>(Side));
  Put(16, static_cast<uint32_t>(Side));
  Put(20, static_cast<uint32_t>(Side) * static_cast<uint32_t>(Side) / (Dxt1 ? 2 : 1));
  uint32_t Levels = 0;
  for (int Level = Side; Level >= 1; Level /= 2, ++Levels) {
    std::vector<unsigned char> Rgba(static_cast<size_t>(Level) * Level * 4);
    for (int Y = 0; Y < Level; ++Y)
      for (int X = 0; X < Level; ++X) {
        const std::array<unsigned char, 4> P = Pixel(X, Y, Level);
        std::memcpy(&Rgba[(static_cast<size_t>(Y) * Level + X) * 4], P.data(), 4);
      }
    const size_t At = Dds.size();
    Dds.resize(At + static_cast<size_t>(squish::GetStorageRequirements(Level, Level, Format)));
    squish::CompressImage(Rgba.data(), Level, Level, &Dds[At], Format | squish::kColourRangeFit);
  }
  Put(28, Levels);
  Put(76, 32);
  Put(80, 4); // a FourCC format
  std::memcpy(&Dds[84], Dxt1 ? "DXT1" : "DXT5", 4);
  Put(108, 0x401008); // complex, texture, mipmaps
  return Dds;
}
