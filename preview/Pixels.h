#pragma once
// A decoded picture: what every picture decoder gives and every consumer (the window, the PNG
// export, the gallery) takes.

#include <cstdint>
#include <vector>

struct TPixels {
  uint32_t Width = 0;
  uint32_t Height = 0;
  // Red, green, blue and alpha, a byte each, top row first; the alpha straight (not
  // multiplied into the colours).
  std::vector<uint8_t> Rgba;
};
