#pragma once
// Pictures in and out of memory: PNG written from pixels, JPEG read to pixels.

#include "preview/PictureLimits.h"
#include "preview/TexturePixels.h"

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
// data libjpeg cannot read, a picture larger than kLargestPicturePixels, one of more than
// kLargestJpegScans scans, or one whose decoding needs more than ReadJpegSize said.
std::optional<TPixels> DecodeJpeg(std::span<const unsigned char> Bytes,
                                  std::string* Error = nullptr);

// Each scan of a progressive JPEG costs a pass over the whole picture, and an empty scan costs
// ten bytes: a bomb of 100 kB keeps libjpeg busy for most of a minute. libjpeg's own progression
// has 10 scans (6 for grey) and tuned encoders stay within a few dozen, so this leaves room
// while a picture at kLargestPicturePixels stays well under a second of scans.
constexpr int kLargestJpegScans = 100;

// What a JPEG's header declares, read without decoding anything.
struct TJpegSize {
  uint32_t Width = 0;
  uint32_t Height = 0;
  // The most libjpeg may allocate beside the pixels to decode it: row buffers, and for a
  // progressive (multi-scan) picture the whole picture's coefficients. DecodeJpeg holds libjpeg
  // to it.
  uint64_t DecoderBytes = 0;
};
// Nothing, with Error as DecodeJpeg says it, for a header it would refuse.
std::optional<TJpegSize> ReadJpegSize(std::span<const unsigned char> Bytes,
                                      std::string* Error = nullptr);

// The most memory EncodePng takes for a picture of Width x Height: its output and its buffers.
uint64_t PngSizeBound(uint32_t Width, uint32_t Height);

// The most memory a picture of Width x Height takes on its way to a PNG file: its pixels, with
// what their making holds (Decoding: the source, its decoder's buffers), then with the PNG.
uint64_t PictureMemory(uint32_t Width, uint32_t Height, uint64_t Decoding);

bool IsPngData(std::span<const unsigned char> Bytes);  // starts with the PNG signature
bool IsJpegData(std::span<const unsigned char> Bytes); // starts with a JPEG start of image
