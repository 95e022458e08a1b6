// Texture conversion to DDS over any chunk. The input's first byte is the entry's HeaderSize,
// the rest the chunk's data; in the data file the chunk has foreign bytes on both sides.
// Properties:
// - a layout is found exactly when a reading of the FCTX header written here says the
//   texture fits its chunk (header inside, all levels inside the image region behind it);
// - the DDS file is the 128-byte header with the header's width, height, level count, FourCC
//   (MIXD as ATI1) and level-0 size, followed by the levels largest first, each the bytes
//   that end the chunk before the larger ones: only the chunk's own bytes, and never more
//   than the chunk holds;
// - a chunk that the data file cuts short is refused.

#include "tests/fuzz/FuzzTextureChunk.h"

#include "extract/TextureDds.h"

#include <algorithm>
#include <cstring>

namespace {

struct TModel {
  uint32_t Width = 0, Height = 0, Levels = 0;
  std::string FourCC;
  uint64_t Level0Size = 0; // told in the DDS header even when there are no levels
  std::vector<std::span<const unsigned char>> LevelBytes; // largest first
};

std::optional<TModel> ReadTexture(std::span<const unsigned char> Chunk, uint32_t HeaderSize) {
  if (uint64_t{HeaderSize} + 24 > Chunk.size())
    return std::nullopt;
  TModel Model;
  Model.Width = U16At(Chunk, HeaderSize + 12);
  Model.Height = U16At(Chunk, HeaderSize + 14);
  Model.Levels = ByteAt(Chunk, HeaderSize + 16);
  Model.FourCC.assign(reinterpret_cast<const char*>(Chunk.data()) + HeaderSize + 20, 4);
  if (Model.FourCC == "MIXD")
    Model.FourCC = "ATI1";
  const uint64_t Block = Model.FourCC == "ATI1" || Model.FourCC == "DXT1" ? 8 : 16;
  const auto LevelSize = [Block](uint64_t W, uint64_t H) {
    return std::max<uint64_t>((W + 3) / 4, 1) * std::max<uint64_t>((H + 3) / 4, 1) * Block;
  };
  Model.Level0Size = LevelSize(Model.Width, Model.Height);
  uint64_t End = Chunk.size(), Region = Chunk.size() - HeaderSize - 24;
  for (uint32_t Level = 0, W = Model.Width, H = Model.Height; Level < Model.Levels; ++Level) {
    const uint64_t Bytes = LevelSize(W, H);
    if (Bytes > Region)
      return std::nullopt;
    Region -= Bytes;
    End -= Bytes;
    Model.LevelBytes.push_back(Chunk.subspan(End, Bytes));
    W = std::max<uint32_t>(W / 2, 1);
    H = std::max<uint32_t>(H / 2, 1);
  }
  return Model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::optional<TFuzzTextureChunk> Made = FuzzTextureChunk(Data, Size);
  if (!Made)
    return 0;
  const std::span<const unsigned char> Chunk = Made->Chunk;
  const TChunkEntry Entry = Made->Entry;
  const std::string DataPath = FuzzFolder() + "00.rdbdata";
  const std::string DdsPath = FuzzFolder() + "texture.dds";

  const std::optional<TModel> Model = ReadTexture(Chunk, Entry.HeaderSize);
  TQeFile DataFile = OpenFuzzDataFile(DataPath, Chunk, 64);
  const std::optional<TTextureLayout> Layout = ReadTextureLayout(Entry, DataFile);
  FUZZ_CHECK(Layout.has_value() == Model.has_value());
  if (Layout) {
    TQeFile Output;
    FUZZ_CHECK(OpenFileForWrite(DdsPath, Output, true, fmOpenWrite));
    FUZZ_CHECK(ConvertTextureToDds(*Layout, DataFile, Output));
    Output.Close();
    const TFuzzBytes Dds = FuzzReadFile(DdsPath);
    uint64_t LevelTotal = 0;
    for (auto Level : Model->LevelBytes)
      LevelTotal += Level.size();
    FUZZ_CHECK(Dds.size() == 128 + LevelTotal);
    FUZZ_CHECK(LevelTotal <= Entry.Size);
    FUZZ_CHECK(std::memcmp(Dds.data(), "DDS ", 4) == 0 && U32At(Dds, 4) == 124);
    FUZZ_CHECK(U32At(Dds, 12) == Model->Height && U32At(Dds, 16) == Model->Width);
    FUZZ_CHECK(U32At(Dds, 20) == std::min<uint64_t>(Model->Level0Size, UINT32_MAX));
    FUZZ_CHECK(U32At(Dds, 28) == Model->Levels);
    FUZZ_CHECK(U32At(Dds, 76) == 32 && U32At(Dds, 80) == 4);
    FUZZ_CHECK(std::memcmp(Dds.data() + 84, Model->FourCC.data(), 4) == 0);
    uint64_t At = 128;
    for (auto Level : Model->LevelBytes) {
      FUZZ_CHECK(std::equal(Level.begin(), Level.end(), Dds.begin() + static_cast<ptrdiff_t>(At)));
      At += Level.size();
    }
  }

  // The same chunk with its last byte missing from the data file.
  if (!Chunk.empty()) {
    DataFile = OpenFuzzDataFile(DataPath, Chunk.first(Chunk.size() - 1), 0);
    FUZZ_CHECK(!ReadTextureLayout(Entry, DataFile));
  }
  return 0;
}
