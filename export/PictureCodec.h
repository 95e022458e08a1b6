#pragma once
// Pictures written as PNG files from their pixels, in memory.

#include "preview/Pixels.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A PNG file of Pixels: 8 bits a channel, RGB when every pixel is opaque and RGBA otherwise,
// with the colour of each pixel kept as it is also where it is transparent (straight alpha).
// Stored without compression and without row filters: a dump wants speed, not small files.
// Nothing, with Error, when the pixels do not fill their size or libpng refuses.
std::optional<std::vector<unsigned char>> EncodePng(const TPixels& Pixels,
                                                    std::string* Error = nullptr);

// The most memory EncodePng takes for a picture of Width x Height: its output and its buffers.
uint64_t PngSizeBound(uint32_t Width, uint32_t Height);

// The most memory a picture of Width x Height takes on its way to a PNG file: its pixels, with
// what their making holds (Decoding: the source, its decoder's buffers), then with the PNG.
uint64_t PictureMemory(uint32_t Width, uint32_t Height, uint64_t Decoding);
