// The texture conversion against the preview's reader, over any chunk: two paths that must
// agree on every level. The input's first byte is the entry's HeaderSize, the rest the chunk's
// data, as for texture-dds. Properties, for a chunk the conversion takes:
// - a DDS file of a kind the reader knows (DXT1, DXT3, DXT5, ATI1 or MIXD, a size of its own,
//   within the pixel limit, at least one level) is read, with the conversion's width, height
//   and level count (as far as the halvings down to 1 x 1 go);
// - every level the conversion wrote decodes, at the conversion's size for it;
// - the reader's levels end where the conversion's end: the file cut by one byte refuses its
//   last level and still decodes the one before.

#include "tests/fuzz/FuzzTextureChunk.h"

#include "extract/TextureDds.h"
#include "preview/TexturePixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

bool KnownKind(const TFourCC& FourCC) {
  for (const char* Kind : {"DXT1", "DXT3", "DXT5", "ATI1"})
    if (std::memcmp(FourCC.data(), Kind, 4) == 0)
      return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::optional<TFuzzTextureChunk> Made = FuzzTextureChunk(Data, Size);
  if (!Made)
    return 0;
  const std::span<const unsigned char> Chunk = Made->Chunk;
  const TChunkEntry Entry = Made->Entry;

  const TQeFile DataFile = OpenFuzzDataFile(FuzzFolder() + "00.rdbdata", Chunk, 16);
  const std::optional<TTextureLayout> Layout = ReadTextureLayout(Entry, DataFile);
  if (!Layout)
    return 0;
  TFuzzBytes Dds;
  FUZZ_CHECK(ConvertTextureToDds(*Layout, DataFile, Dds));
  if (!KnownKind(Layout->FourCC) || Layout->Width == 0 || Layout->Height == 0 ||
      Layout->Levels == 0 || uint64_t{Layout->Width} * Layout->Height > kLargestPicturePixels)
    return 0;

  std::string Error;
  const std::optional<TDdsTexture> Texture = TDdsTexture::Read(Dds, &Error);
  FUZZ_CHECK(Texture.has_value());
  const TTextureInfo& Info = Texture->Info();
  FUZZ_CHECK(Info.Width == Layout->Width && Info.Height == Layout->Height);
  const auto Chain = static_cast<uint32_t>(std::bit_width(std::max(Info.Width, Info.Height)));
  FUZZ_CHECK(Info.Levels == std::min<uint32_t>(Layout->Levels, Chain));

  uint64_t End = kDdsHeaderSize; // where the conversion's level ends in the file
  for (uint32_t Level = 0, W = Layout->Width, H = Layout->Height; Level < Info.Levels; ++Level) {
    End += TextureLevelSize(W, H, Layout->FourCC);
    const std::optional<TPixels> Pixels = Texture->DecodeLevel(Level, &Error);
    FUZZ_CHECK(Pixels.has_value());
    FUZZ_CHECK(Pixels->Width == W && Pixels->Height == H);
    W = NextLevelSide(W);
    H = NextLevelSide(H);
  }
  FUZZ_CHECK(End <= Dds.size());
  // One byte short of the last level read: that level is refused, the one before is whole.
  const std::optional<TDdsTexture> Cut =
      TDdsTexture::Read(TFuzzBytes(Dds.begin(), Dds.begin() + static_cast<ptrdiff_t>(End - 1)));
  if (Info.Levels == 1) {
    FUZZ_CHECK(!Cut.has_value());
  } else {
    FUZZ_CHECK(Cut.has_value());
    FUZZ_CHECK(!Cut->DecodeLevel(Info.Levels - 1));
    FUZZ_CHECK(Cut->DecodeLevel(Info.Levels - 2).has_value());
  }
  return 0;
}
