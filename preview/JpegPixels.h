#pragma once
// JPEG pictures read to pixels by libjpeg-turbo, within the program's limits, for every
// picture path (the window, the PNG export, the gallery).

#include "preview/PictureLimits.h"
#include "preview/Pixels.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The first JPEG image of Bytes as opaque RGBA pixels. Nothing, with Error in plain words, for
// data libjpeg cannot read, a picture larger than kLargestPicturePixels, one of more than
// kLargestJpegScans scans, or one whose decoding needs more than ReadJpegSize said.
std::optional<TPixels> DecodeJpeg(std::span<const unsigned char> Bytes,
                                  std::string* Error = nullptr);

// The same, decoded at the smallest of libjpeg's scales (1/8 to 8/8 of each side) whose long
// side is still at least LongSide: a thumbnail costs a fraction of the whole decoding. A
// picture no larger than LongSide comes out whole.
std::optional<TPixels> DecodeJpegAtLeast(std::span<const unsigned char> Bytes, uint32_t LongSide,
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

bool IsJpegData(std::span<const unsigned char> Bytes); // starts with a JPEG start of image
