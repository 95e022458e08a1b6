#include "tests/builder/FullScaleArchive.h"

#include "tests/builder/ArchiveBuilder.h"
#include "support/ByteReader.h"
#include "catalogue/RdbFiles.h"
#include "tests/builder/SeededRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Raise when the archive's content changes, so archives of an older make are rebuilt.
constexpr char kFullScaleVersion[] = "full-scale archive 1";
constexpr char kStampName[] = "complete.txt";
// Data files of 1.5 GiB each, so the archive spreads over several files.
constexpr uint64_t kDataFileLimit = 1536ull << 20;
constexpr uint32_t kFileNamesIdent = 1000010;

enum class TKind { Ogg, Lip, Png, Jpeg, Dds, Texture, Xml, BinaryXml, ResourceHeader, Other };

struct TIdentPlan {
  uint32_t Ident;
  const char* Name; // display name in idents.lst
  TKind Kind;
  uint32_t Count;
  uint32_t Named; // how many of its chunks the file-name table names
  const char* NameFormat;
};

// 353,015 chunks plus the file-name table's own chunk. Textures, audio and the game's binary
// formats make up most of it, as in the game; unrecognised data is named by the table.
const TIdentPlan kPlans[] = {
    {1000001, "Textures", TKind::Texture, 60000, 20000, "texture_%06u.dds"},
    {1000002, "DDS Files", TKind::Dds, 5000, 0, nullptr},
    {1000003, "Sounds", TKind::Ogg, 20000, 10000, "sound_%06u.ogg"},
    {1000004, "Voice Over", TKind::Lip, 30000, 0, nullptr},
    {1000005, "GUI Images", TKind::Png, 8000, 0, nullptr},
    {1000006, "Photos", TKind::Jpeg, 1800, 0, nullptr},
    {1010013, "Loading Screens", TKind::Jpeg, 200, 0, nullptr},
    {1000007, "XML Data", TKind::Xml, 25000, 0, nullptr},
    {1000008, "Binary XML", TKind::BinaryXml, 40000, 0, nullptr},
    {1000009, "Resource Headers", TKind::ResourceHeader, 15000, 0, nullptr},
    {1010200, "Meshes", TKind::Other, 30000, 20000, "mesh_%06u.nif"},
    {1010201, "Animations", TKind::Other, 25000, 15000, "anim_%06u.kf"},
    {1010202, "Collision", TKind::Other, 20000, 10000, "collision_%06u.hkx"},
    {1010203, "Scripts", TKind::Other, 15000, 10000, "script_%06u.lua"},
    {1010204, "Shaders", TKind::Other, 5000, 5000, "shader_%06u.fx"},
    {1010205, "Terrain", TKind::Other, 20000, 5000, "terrain_%06u.ter"},
    {1010206, "Effects", TKind::Other, 15000, 5000, "effect_%06u.spfx"},
    {1010207, nullptr, TKind::Other, 18015, 0, nullptr}, // an ident without a display name
};

// Texture sizes: most small, a few large.
void TextureShape(TSeededRandom& Random, uint32_t& Width, uint32_t& Height) {
  static const uint32_t Sides[] = {32, 64, 64, 128, 128, 128, 256, 256, 512, 1024};
  Width = Sides[Random.Below(10)];
  Height = Random.Below(4) == 0 ? std::max(Width / 2, 1u) : Width;
}

// The chunk's content head (its first bytes) and its full Size.
TBytes ContentHead(TKind Kind, uint32_t Id, TSeededRandom& Random, uint32_t& Size) {
  TBytes Head;
  switch (Kind) {
  case TKind::Ogg:
    Size = Random.LogBetween(4000, 400000);
    Head = Bytes(std::string_view("OggS\0\x02\0\0\0\0\0\0\0\0", 14));
    break;
  case TKind::Lip: {
    Size = Random.LogBetween(8000, 200000);
    const uint32_t LipBytes = 20 + Random.Below(400);
    Head = Bytes("LIP ");
    AppendU32LE(Head, LipBytes);
    Head.resize(Head.size() + std::min<uint32_t>(LipBytes, 8), 0x11);
    break;
  }
  case TKind::Png:
    Size = Random.LogBetween(500, 64000);
    Head = Bytes(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16));
    break;
  case TKind::Jpeg:
    Size = Random.LogBetween(10000, 300000);
    Head = Random.Below(2) ? Bytes(std::string_view("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11))
                           : Bytes(std::string_view("\xFF\xD8\xFF\xE1\0\x5C"
                                                    "Exif\0\0",
                                                    12));
    break;
  case TKind::Dds:
    Size = Random.LogBetween(1000, 1000000);
    Head = Bytes("DDS ");
    AppendU32LE(Head, 124);
    AppendU32LE(Head, 0xA1007);
    break;
  case TKind::Texture: {
    uint32_t Width, Height;
    TextureShape(Random, Width, Height);
    static const char* const Tags[] = {"DXT1", "DXT5", "MIXD"};
    const std::string Tag = Tags[Random.Below(3)];
    uint32_t Levels = 0, LevelBytes = 0;
    for (uint32_t w = Width, h = Height;; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) {
      LevelBytes += DdsLevelBytes(w, h, Tag);
      ++Levels;
      if (w == 1 && h == 1)
        break;
    }
    Head = Bytes("FCTX");
    AppendU32LE(Head, 1);
    AppendU32LE(Head, LevelBytes + 24);
    AppendU16LE(Head, static_cast<uint16_t>(Width));
    AppendU16LE(Head, static_cast<uint16_t>(Height));
    Head.push_back(static_cast<unsigned char>(Levels));
    Head.insert(Head.end(), 3, 0);
    AppendText(Head, Tag);
    Size = 24 + LevelBytes; // the levels themselves are the hole behind the head
    break;
  }
  case TKind::Xml:
    Size = Random.LogBetween(200, 20000);
    Head = Bytes(Id % 3 == 0   ? "<?xml version=\"1.0\"?>"
                 : Id % 3 == 1 ? "<Material name=\"x\">"
                               : "\xEF\xBB\xBF<?xml version=\"1.0\"?>");
    break;
  case TKind::BinaryXml:
    Size = Random.LogBetween(100, 50000);
    Head = Bytes("LMXB");
    AppendU32LE(Head, 3);
    break;
  case TKind::ResourceHeader:
    Size = Random.LogBetween(64, 2000);
    Head = Bytes("RDBH");
    AppendU32LE(Head, Id);
    break;
  case TKind::Other:
    Size = Random.LogBetween(16, 100000);
    AppendU32LE(Head, 0x00020001 + Random.Below(16));
    AppendU32LE(Head, static_cast<uint32_t>(Random.Next()));
    break;
  }
  Size = std::max<uint32_t>(Size, static_cast<uint32_t>(Head.size()));
  return Head;
}

struct TPlannedChunk {
  uint32_t Ident;
  uint32_t Id;
  TKind Kind;
};

// Chunks of one ident come in runs of a few hundred to a few thousand, the idents taking turns,
// as an archive grown by many patches has them.
std::vector<TPlannedChunk> PlanChunks(TSeededRandom& Random) {
  std::vector<TPlannedChunk> Planned;
  Planned.reserve(kFullScaleChunkCount);
  std::vector<uint32_t> Done(std::size(kPlans), 0);
  for (bool Left = true; Left;) {
    Left = false;
    for (size_t p = 0; p < std::size(kPlans); ++p) {
      const uint32_t Run = std::min(kPlans[p].Count - Done[p], 200 + Random.Below(1800));
      for (uint32_t i = 0; i < Run; ++i, ++Done[p])
        Planned.push_back({kPlans[p].Ident, Done[p] + 1, kPlans[p].Kind});
      Left = Left || Done[p] < kPlans[p].Count;
    }
  }
  return Planned;
}

std::vector<TNameGroup> PlanNames() {
  std::vector<TNameGroup> Groups;
  size_t Total = 0;
  for (const auto& Plan : kPlans) {
    if (Plan.Named == 0)
      continue;
    TNameGroup& Group = Groups.emplace_back(Plan.Ident, std::vector<TNameEntry>{});
    Group.Entries.reserve(Plan.Named);
    char Name[64];
    for (uint32_t Id = 1; Id <= Plan.Named; ++Id) {
      std::snprintf(Name, sizeof Name, Plan.NameFormat, Id);
      Group.Entries.emplace_back(Id, Name);
    }
    Total += Plan.Named;
  }
  if (Total != kFullScaleNameCount)
    std::abort(); // the plan above must name exactly that many
  return Groups;
}

std::string StampText(const std::vector<std::pair<std::string, uint64_t>>& Files) {
  std::string Text = std::string(kFullScaleVersion) + "\n";
  for (const auto& [Path, Size] : Files)
    Text += Path + " " + std::to_string(Size) + "\n";
  return Text;
}

// The files a complete archive of this make has, with their sizes, as its stamp lists them;
// nothing when the stamp is missing, of another make, or a file is missing or of another size.
std::optional<std::vector<std::pair<std::string, uint64_t>>>
CompleteFiles(const std::string& Folder) {
  const TBytes Stamp = ReadFileBytes(Folder + kStampName);
  std::istringstream Lines(std::string(Stamp.begin(), Stamp.end()));
  std::string Line;
  if (!std::getline(Lines, Line) || Line != kFullScaleVersion)
    return std::nullopt;
  std::vector<std::pair<std::string, uint64_t>> Files;
  std::string Path;
  uint64_t Size = 0;
  while (Lines >> Path >> Size) {
    std::error_code Error;
    if (fs::file_size(Folder + Path, Error) != Size || Error)
      return std::nullopt;
    Files.emplace_back(Path, Size);
  }
  if (Files.empty())
    return std::nullopt;
  return Files;
}

} // namespace

TFullScaleArchive MakeFullScaleArchive(const std::string& FolderArg) {
  const std::string Folder = WithSeparator(FolderArg);
  TFullScaleArchive Result;
  Result.RdbFolder = Folder + "RDB/";
  Result.HomeFolder = Folder + "home/";

  Result.ChunkCount = kFullScaleChunkCount;
  Result.NameCount = kFullScaleNameCount;
  if (auto Files = CompleteFiles(Folder)) {
    Result.FileCount =
        static_cast<size_t>(std::count_if(Files->begin(), Files->end(), [](const auto& File) {
          return File.first.ends_with(".rdbdata");
        }));
    Result.Reused = true;
    return Result;
  }

  TSeededRandom Random(353016);
  const std::vector<TNameGroup> Names = PlanNames();
  const TBytes NameTable = FileNameTableBytes(Names);

  // Lay out every chunk in memory: only heads are kept, the rest is a hole.
  TArchiveBuilder Archive;
  uint8_t File = 0;
  uint64_t FileBytes = 4;
  auto Place = [&](uint32_t Size) {
    if (FileBytes + kChunkHeaderSize + Size > kDataFileLimit) {
      ++File;
      FileBytes = 4;
    }
    FileBytes += kChunkHeaderSize + Size;
    return File;
  };
  {
    // The table's own chunk, stored whole: its embedded header is the table's first 12 bytes.
    TBuiltChunk& Chunk =
        Archive.AddChunk(Place(static_cast<uint32_t>(NameTable.size())), kFileNamesIdent, 1,
                         TBytes(NameTable.begin() + kEmbeddedHeaderSize, NameTable.end()), true);
    Chunk.EmbeddedWord = TByteReader(NameTable).U32At(8);
  }
  for (const auto& Planned : PlanChunks(Random)) {
    uint32_t Size = 0;
    TBytes Head = ContentHead(Planned.Kind, Planned.Id, Random, Size);
    const bool Embedded = Random.Below(10) == 0;
    if (Embedded)
      Size += kEmbeddedHeaderSize;
    TBuiltChunk& Chunk =
        Archive.AddChunk(Place(Size), Planned.Ident, Planned.Id, std::move(Head), Embedded);
    Chunk.EmbeddedWord = Size;
    Chunk.Size = Size;
  }
  Archive.Layout();

  const TChunkEntryTable Entries = Archive.DataScanEntries();
  const TBytes Index = IndexFileBytes(Archive.IndexRecords());
  std::vector<std::pair<std::string, uint64_t>> Files;
  for (size_t f = 0; f < Archive.FileCount(); ++f)
    Files.emplace_back(RdbFileName("RDB/", f), 0);
  // the data files' sizes: the end of their last chunk
  for (const auto& Chunk : Archive.Chunks()) {
    auto& Size = Files[Chunk.FileNumber].second;
    Size = std::max<uint64_t>(Size, uint64_t{Chunk.Offset} + Chunk.HeaderSizeField());
  }
  Files.emplace_back("RDB/le.idx", Index.size());
  Files.emplace_back("home/chunks.dat", Entries.size() * kChunkEntrySize);
  Files.emplace_back("home/1000010.dat", NameTable.size());

  if (Entries.size() != kFullScaleChunkCount)
    std::abort(); // the plan above must make exactly that many
  Result.FileCount = Archive.FileCount();

  // Rewritten in place rather than removed first: freeing hundreds of thousands of scattered
  // blocks takes many minutes on some disks. Chunk bodies may keep bytes of an older make;
  // headers and heads are all rewritten, and data files beyond the new count are removed.
  std::error_code Ignored;
  fs::remove(Folder + kStampName, Ignored);
  fs::create_directories(Result.RdbFolder);
  fs::create_directories(Result.HomeFolder);
  for (size_t f = Archive.FileCount(); fs::exists(RdbFileName(Result.RdbFolder, f), Ignored); ++f)
    fs::remove(RdbFileName(Result.RdbFolder, f), Ignored);
  Archive.WriteDataFiles(Result.RdbFolder, /*InPlace=*/true);
  WriteFileBytes(Result.RdbFolder + "le.idx", Index);
  WriteChunkCache(Result.HomeFolder + "chunks.dat", Entries);
  WriteFileBytes(Result.HomeFolder + "1000010.dat", NameTable);
  std::vector<std::pair<uint32_t, std::string>> IdentNames = {{kFileNamesIdent, "Filenames"}};
  for (const auto& Plan : kPlans)
    if (Plan.Name)
      IdentNames.emplace_back(Plan.Ident, Plan.Name);
  WriteIdentsList(Result.HomeFolder + "idents.lst", IdentNames);
  // Written last: an interrupted run leaves no stamp and is redone.
  WriteFileText(Folder + kStampName, StampText(Files));
  return Result;
}
