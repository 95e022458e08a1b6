// JPEG pictures read to pixels and written as PNG files, from any bytes. Properties:
// - a picture is decoded only within kLargestPicturePixels, its pixels filling its size, opaque;
// - a refusal always says why;
// - its PNG file, read back by libpng, gives the very same pixels.

#include "FuzzSupport.h"

#include "PictureCodec.h"

#include <png.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Error;
  const std::optional<TPixels> Pixels = DecodeJpeg(std::span(Data, Size), &Error);
  FUZZ_CHECK(Pixels.has_value() == Error.empty());
  if (!Pixels)
    return 0;
  FUZZ_CHECK(Pixels->Width > 0 && Pixels->Height > 0);
  FUZZ_CHECK(uint64_t{Pixels->Width} * Pixels->Height <= kLargestPicturePixels);
  FUZZ_CHECK(Pixels->Rgba.size() == size_t{Pixels->Width} * Pixels->Height * 4);
  for (size_t i = 3; i < Pixels->Rgba.size(); i += 4)
    FUZZ_CHECK(Pixels->Rgba[i] == 255);

  const std::optional<TFuzzBytes> Png = EncodePng(*Pixels, &Error);
  FUZZ_CHECK(Png.has_value());
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  FUZZ_CHECK(png_image_begin_read_from_memory(&Image, Png->data(), Png->size()) != 0);
  FUZZ_CHECK(Image.width == Pixels->Width && Image.height == Pixels->Height);
  Image.format = PNG_FORMAT_RGBA;
  TFuzzBytes Back(PNG_IMAGE_SIZE(Image));
  FUZZ_CHECK(png_image_finish_read(&Image, nullptr, Back.data(), 0, nullptr) != 0);
  FUZZ_CHECK(Back == Pixels->Rgba);
  return 0;
}
