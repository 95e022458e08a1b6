#pragma once
// PNG pictures read to pixels by libpng, within the program's limits, for every picture path
// (the window, the gallery; the PNG export writes a PNG chunk as it is).

#include "preview/PictureLimits.h"
#include "preview/Pixels.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What a PNG's header declares, read without decoding anything.
struct TPngSize {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint64_t DecoderBytes = 0; // the most libpng holds beside the pixels while it decodes them
};
// Nothing, with Error in plain words, for data libpng cannot read or a picture larger than
// kLargestPicturePixels.
std::optional<TPngSize> ReadPngSize(std::span<const unsigned char> Bytes,
                                    std::string* Error = nullptr);

// The picture as RGBA pixels, 8 bits a channel: a palette, grey and a transparent colour made
// RGBA, 16 bits rounded to 8, interlacing undone. Nothing, with Error as ReadPngSize says it or
// for damaged or missing image data.
std::optional<TPixels> DecodePng(std::span<const unsigned char> Bytes,
                                 std::string* Error = nullptr);

bool IsPngData(std::span<const unsigned char> Bytes); // starts with the PNG signature
