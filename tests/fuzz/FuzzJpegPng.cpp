// JPEG pictures read to pixels and written as PNG files, from any bytes, as Dump as PNG and the
// preview take them. Properties:
// - the header read alone (ReadJpegSize) agrees with the decoding: the size it declares is
//   the size decoded, and a header it refuses is never decoded;
// - a picture is decoded only within kLargestPicturePixels, its pixels filling its size, opaque;
// - a picture is converted only when its declared memory fits what Dump as PNG sets aside, and
//   the heap never grows past that declared memory while it is decoded and encoded;
// - a refusal always says why;
// - its PNG file, read back by libpng, gives the very same size and pixels.

#include "tests/fuzz/FuzzHeap.h"
#include "tests/fuzz/FuzzSupport.h"

#include "export/PictureCodec.h"
#include "export/PngExport.h"
#include "preview/JpegPixels.h"

#include <png.h>

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TFuzzHeap::InstallHeapWatch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::span<const unsigned char> Bytes(Data, Size);
  std::string Error;
  const std::optional<TJpegSize> Declared = ReadJpegSize(Bytes, &Error);
  FUZZ_CHECK(Declared.has_value() == Error.empty());
  if (!Declared)
    return 0;
  FUZZ_CHECK(Declared->Width > 0 && Declared->Height > 0);
  FUZZ_CHECK(uint64_t{Declared->Width} * Declared->Height <= kLargestPicturePixels);
  const uint64_t Memory = PictureMemory(Declared->Width, Declared->Height, Declared->DecoderBytes);
  if (Memory > kPngExportMemory)
    return 0; // refused by the export before any decoding

  TFuzzHeap::Start();
  std::optional<TPixels> Pixels = DecodeJpeg(Bytes, &Error);
  std::string PngError;
  std::optional<TFuzzBytes> Png;
  if (Pixels)
    Png = EncodePng(*Pixels, &PngError);
  FUZZ_CHECK(TFuzzHeap::Stop() <= Memory);

  FUZZ_CHECK(Pixels.has_value() == Error.empty());
  if (!Pixels)
    return 0;
  FUZZ_CHECK(Pixels->Width == Declared->Width && Pixels->Height == Declared->Height);
  FUZZ_CHECK(Pixels->Rgba.size() == size_t{Pixels->Width} * Pixels->Height * 4);
  for (size_t i = 3; i < Pixels->Rgba.size(); i += 4)
    FUZZ_CHECK(Pixels->Rgba[i] == 255);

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
