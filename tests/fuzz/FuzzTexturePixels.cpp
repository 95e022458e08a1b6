// DDS textures decoded to pixels, from any bytes. Properties:
// - a texture is read only with a known format, a size of its own header within the pixel
//   limit and level 0 whole;
// - every level up to the count decodes to its halved size, or is refused when its bytes are
//   cut, and the level past the count is refused;
// - the pixels never take more than 8 bytes for each byte of their level (ATI1 and DXT1: 8
//   bytes make 16 pixels; uncompressed at least a byte a pixel), so a hostile header cannot
//   make a large allocation;
// - ATI1 comes out grey and opaque;
// - cutting the file's last byte changes no level that the shorter file still holds whole.

#include "tests/fuzz/FuzzSupport.h"

#include "preview/TexturePixels.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const TFuzzBytes Bytes(Data, Data + Size);
  const std::optional<TDdsTexture> Texture = TDdsTexture::Read(Bytes);
  if (!Texture)
    return 0;
  const TTextureInfo& Info = Texture->Info();
  FUZZ_CHECK(Size >= 128 && std::memcmp(Data, "DDS ", 4) == 0);
  FUZZ_CHECK(Info.Width == U32At(Bytes, 16) && Info.Height == U32At(Bytes, 12));
  FUZZ_CHECK(!Info.Format.empty());
  FUZZ_CHECK(uint64_t{Info.Width} * Info.Height <= kLargestPicturePixels);
  FUZZ_CHECK(Info.Levels >= 1 && Info.Levels <= 17);

  const std::optional<TDdsTexture> Shorter =
      TDdsTexture::Read(TFuzzBytes(Bytes.begin(), Bytes.end() - 1));
  for (uint32_t Level = 0; Level <= Info.Levels; ++Level) {
    std::string Error;
    const std::optional<TPixels> Pixels = Texture->DecodeLevel(Level, &Error);
    FUZZ_CHECK(Pixels.has_value() == Error.empty());
    FUZZ_CHECK(Level > 0 || Pixels);
    if (!Pixels) {
      FUZZ_CHECK(Level == Info.Levels || Error.starts_with("The texture ends inside level"));
      continue;
    }
    FUZZ_CHECK(Level < Info.Levels);
    FUZZ_CHECK(Pixels->Width == std::max(Info.Width >> Level, 1u));
    FUZZ_CHECK(Pixels->Height == std::max(Info.Height >> Level, 1u));
    FUZZ_CHECK(Pixels->Rgba.size() == size_t{Pixels->Width} * Pixels->Height * 4);
    FUZZ_CHECK(Pixels->Rgba.size() <= 8 * (Size - 128));
    if (Info.Format == "ATI1")
      for (size_t i = 0; i < Pixels->Rgba.size(); i += 4)
        FUZZ_CHECK(Pixels->Rgba[i] == Pixels->Rgba[i + 1] &&
                   Pixels->Rgba[i] == Pixels->Rgba[i + 2] && Pixels->Rgba[i + 3] == 255);
    if (Shorter)
      if (const std::optional<TPixels> Again = Shorter->DecodeLevel(Level))
        FUZZ_CHECK(Again->Rgba == Pixels->Rgba);
  }
  return 0;
}
