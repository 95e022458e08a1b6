#include "extract/TextureDds.h"

#include "catalogue/ChunkReader.h"
#include "support/ByteReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr TFourCC kMixd = {'M', 'I', 'X', 'D'};
constexpr TFourCC kAti1 = {'A', 'T', 'I', '1'};
constexpr TFourCC kDxt1 = {'D', 'X', 'T', '1'};

// Positions inside the FCTX header.
constexpr size_t kWidthAt = 12;
constexpr size_t kHeightAt = 14;
constexpr size_t kLevelsAt = 16;
constexpr size_t kFourCCAt = 20;

// Positions inside the DDS file.
constexpr size_t kDdsSizeAt = 4;
constexpr size_t kDdsFlagsAt = 8;
constexpr size_t kDdsHeightAt = 12;
constexpr size_t kDdsWidthAt = 16;
constexpr size_t kDdsLinearSizeAt = 20;
constexpr size_t kDdsMipCountAt = 28;
constexpr size_t kDdsPixelFormatAt = 76;
constexpr size_t kDdsFourCCAt = 84;
constexpr size_t kDdsCapsAt = 108;
constexpr uint32_t kDdsHeaderField = 124; // dwSize: the header without the magic

} // namespace

uint64_t TextureLevelSize(uint32_t Width, uint32_t Height, const TFourCC& FourCC) {
  return BlockLevelSize(Width, Height, (FourCC == kAti1 || FourCC == kDxt1) ? 8 : 16);
}

std::optional<TTextureLayout> ReadTextureLayout(const TChunkEntry& Entry, const TQeFile& DataFile) {
  // All in 64 bits: the sums of 32-bit fields from a damaged catalogue must not wrap.
  uint64_t Size = Entry.Size;
  uint64_t ChunkEnd = uint64_t{Entry.Offset} + Size;
  const TChunkReader Chunk(DataFile, StoredRange(Entry));
  if (!Chunk.IsOpen() || Chunk.CutShort())
    return std::nullopt;
  if (uint64_t{Entry.HeaderSize} + kFctxHeaderSize > Size)
    return std::nullopt;

  unsigned char Header[kFctxHeaderSize];
  if (Chunk.ReadAt(Entry.HeaderSize, Header, sizeof Header) != sizeof Header)
    return std::nullopt;
  TTextureLayout Layout;
  const TByteReader Fields(Header);
  Layout.Width = Fields.U16At(kWidthAt);
  Layout.Height = Fields.U16At(kHeightAt);
  Layout.Levels = Header[kLevelsAt];
  std::memcpy(Layout.FourCC.data(), Header + kFourCCAt, 4);
  if (Layout.FourCC == kMixd)
    Layout.FourCC = kAti1;
  Layout.ChunkEnd = ChunkEnd;
  Layout.Level0Bytes = TextureLevelSize(Layout.Width, Layout.Height, Layout.FourCC);

  uint32_t W = Layout.Width, H = Layout.Height;
  for (unsigned Level = 0; Level < Layout.Levels; ++Level) {
    Layout.LevelBytes += TextureLevelSize(W, H, Layout.FourCC);
    W = NextLevelSide(W);
    H = NextLevelSide(H);
  }
  // The levels lie at the very end of the chunk and may not reach into the texture header.
  uint64_t ImageRegion = Size - Entry.HeaderSize - kFctxHeaderSize;
  if (Layout.LevelBytes > ImageRegion)
    return std::nullopt;
  return Layout;
}

std::array<unsigned char, kDdsHeaderSize> DdsHeaderBytes(const TTextureLayout& Layout) {
  std::array<unsigned char, kDdsHeaderSize> Bytes{};
  std::memcpy(Bytes.data(), kDdsMagic, 4);
  PutU32LE(Bytes.data() + kDdsSizeAt, kDdsHeaderField);
  PutU32LE(Bytes.data() + kDdsFlagsAt, kDdsFlags);
  PutU32LE(Bytes.data() + kDdsHeightAt, Layout.Height);
  PutU32LE(Bytes.data() + kDdsWidthAt, Layout.Width);
  // A layout with levels has them all inside its chunk, below 4 GiB; only a texture of no
  // levels can name a larger level 0, and the field then says as much as it can hold.
  PutU32LE(Bytes.data() + kDdsLinearSizeAt,
           static_cast<uint32_t>(std::min<uint64_t>(Layout.Level0Bytes, UINT32_MAX)));
  PutU32LE(Bytes.data() + kDdsMipCountAt, Layout.Levels);
  PutU32LE(Bytes.data() + kDdsPixelFormatAt, kDdsPixelFormatSize);
  PutU32LE(Bytes.data() + kDdsPixelFormatAt + 4, kDdsPixelFormatFourCC);
  std::memcpy(Bytes.data() + kDdsFourCCAt, Layout.FourCC.data(), 4);
  PutU32LE(Bytes.data() + kDdsCapsAt, kDdsCaps);
  return Bytes;
}

namespace {

// Visits the levels largest first with where each starts in the data file and its size: they
// are read from the end of the chunk backwards. Stops at the first false from Visit.
template <class TVisit> bool ForEachLevel(const TTextureLayout& Layout, TVisit Visit) {
  uint32_t W = Layout.Width, H = Layout.Height;
  uint64_t Taken = 0;
  for (unsigned Level = 0; Level < Layout.Levels; ++Level) {
    // Checked against the chunk by ReadTextureLayout: each level is below 4 GiB.
    const auto Bytes = static_cast<uint32_t>(TextureLevelSize(W, H, Layout.FourCC));
    Taken += Bytes;
    if (!Visit(Layout.ChunkEnd - Taken, Bytes))
      return false;
    W = NextLevelSide(W);
    H = NextLevelSide(H);
  }
  return true;
}

} // namespace

bool ConvertTextureToDds(const TTextureLayout& Layout, const TQeFile& DataFile, TQeFile& Output) {
  auto Header = DdsHeaderBytes(Layout);
  if (WriteBlock(Output, kDdsHeaderSize, Header.data()) != kDdsHeaderSize)
    return false;
  // Level 0 is the largest, so its size is all the scratch space one level at a time needs;
  // without levels there is nothing to hold, whatever size the header gives.
  const uint64_t Largest = Layout.Levels > 0 ? Layout.Level0Bytes : 0;
  auto Buffer = std::make_unique_for_overwrite<unsigned char[]>(std::max<uint64_t>(Largest, 1));
  const TChunkReader Chunk(DataFile, {0, Layout.ChunkEnd}); // positions as the levels give them
  return ForEachLevel(Layout, [&](uint64_t Position, uint32_t Bytes) {
    return Chunk.ReadAt(Position, Buffer.get(), Bytes) == Bytes &&
           WriteBlock(Output, Bytes, Buffer.get()) == Bytes;
  });
}

bool ConvertTextureToDds(const TTextureLayout& Layout, const TQeFile& DataFile,
                         std::vector<unsigned char>& Output) {
  // LevelBytes was checked against the chunk, which lies inside the data file: the size is
  // bounded by what the file holds, whatever the header claims.
  const auto Header = DdsHeaderBytes(Layout);
  Output.assign(Header.begin(), Header.end());
  Output.resize(kDdsHeaderSize + Layout.LevelBytes);
  size_t At = kDdsHeaderSize;
  const TChunkReader Chunk(DataFile, {0, Layout.ChunkEnd}); // positions as the levels give them
  const bool Read = ForEachLevel(Layout, [&](uint64_t Position, uint32_t Bytes) {
    const bool Whole = Chunk.ReadAt(Position, Output.data() + At, Bytes) == Bytes;
    At += Bytes;
    return Whole;
  });
  if (!Read)
    Output.clear();
  return Read;
}
