#pragma once
// Pictures in and out of memory: PNG written from pixels, JPEG read to pixels.

#include "PictureLimits.h"
#include "TexturePixels.h"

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

// The first JPEG image of Bytes as opaque RGBA pixels. Nothing, with Error in plain words, for
// data libjpeg cannot read or a picture larger than kLargestPicturePixels.
std::optional<TPixels> DecodeJpeg(std::span<const unsigned char> Bytes,
                                  std::string* Error = nullptr);

bool IsPngData(std::span<const unsigned char> Bytes);  // starts with the PNG signature
bool IsJpegData(std::span<const unsigned char> Bytes); // starts with a JPEG start of image
