#pragma once
// How large a picture the program decodes at all, for the preview and the PNG export alike.

#include <cstdint>

// A damaged header may claim any size: no picture (JPEG, texture) is decoded into more than
// this many pixels (256 MiB of RGBA). It is checked before the pixels are allocated.
constexpr uint64_t kLargestPicturePixels = uint64_t{1} << 26;
