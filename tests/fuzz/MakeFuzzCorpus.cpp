// Writes the seed corpora of the fuzz harnesses: make-fuzz-corpus <folder> fills
// <folder>/<harness>/ with a handful of small inputs each, made with the tests' archive builder
// and the payloads of tests/data (never game files). tests/fuzz/corpus holds its output.

#include "tests/builder/ArchiveBuilder.h"
#include "catalogue/ChunkEntry.h"
#include "catalogue/ChunkHashes.h"
#include "tests/builder/PictureBombs.h"
#include "catalogue/RdbFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Writes each harness's starting inputs as files under Root, one subfolder per harness. main sets
// Root first and then runs the Seeds functions one after another; each builds its inputs in the
// byte layout its harness reads and passes them to Seed, which joins Root, harness and name into a
// path. The Seeds functions take nothing from each other, so their order is free, but none may run
// before Root is set. Most of the inputs are valid data with one field, length or ending changed
// by hand.
std::string Root;

// Root must already end in a separator, since Harness is appended to it directly. Two seeds of one
// harness need different names, or they go to the same path.
void Seed(const std::string& Harness, const std::string& Name, const TBytes& Input) {
  std::filesystem::create_directories(Root + Harness);
  WriteFileBytes(Root + Harness + "/" + Name, Input);
}

// The text's length is taken from the view, so bytes behind a NUL survive only if the caller
// passes a view or string with an explicit length; a plain literal stops at its first NUL.
void Seed(const std::string& Harness, const std::string& Name, std::string_view Text) {
  Seed(Harness, Name, Bytes(Text));
}

// A braced number among the pieces is a single byte with that value, not a length: Concat({{0},
// X}) puts one zero byte before X.
TBytes Concat(std::initializer_list<TBytes> Pieces) {
  TBytes Out;
  for (const TBytes& Piece : Pieces)
    AppendBytes(Out, Piece);
  return Out;
}

// The filler depends on its position, modulo 256: behind "OggS" the byte at index 4 is 28, the one
// at 39 is 273 - 256 = 17. A tag longer than Size is kept whole.
TBytes Small(std::string_view Tag, size_t Size) {
  TBytes Out = Bytes(Tag);
  for (size_t i = Out.size(); i < Size; ++i)
    Out.push_back(static_cast<unsigned char>(i * 7));
  return Out;
}

// One chunk of each kind the probe knows, some behind an embedded header.
void AddKinds(TArchiveBuilder& Archive, uint8_t File) {
  Archive.AddChunk(File, 1000001, 1, Small("OggS", 40));
  Archive.AddChunk(File, 1000001, 2, Small("\x89PNG\r\n\x1a\n", 32), true);
  Archive.AddChunk(File, 1000006, 3, Small("DDS |", 24));
  Archive.AddChunk(File, 1000007, 4, LipWrapped(Bytes("lipdata"), Small("OggS", 20)), true);
  Archive.AddChunk(File, 1000008, 5, Bytes("<?xml version=\"1.0\"?><a/>"));
  Archive.AddChunk(File, 1000008, 6, Bytes("\xEF\xBB\xBF<root/>"));
  Archive.AddChunk(File, 1010013, 7, Small("\xFF\xD8\xFF\xE0", 30));
  Archive.AddChunk(File, 1010013, 8, Small("\xFF\xD8\xFF\xE1", 30), true);
  Archive.AddChunk(File, 1000006, 9, Small("FCTX", 48), true);
  Archive.AddChunk(File, 1000020, 10, Small("LMXB", 24));
  Archive.AddChunk(File, 1000021, 11, Small("RDBH", 16));
  Archive.AddChunk(File, 1, 1, Small("\x01\x02", 12)); // named in the harnesses' name tables
  Archive.AddChunk(File, 7, 0, Bytes(std::string_view("\x07\0\0\0\0\0\0", 7))); // 7 bytes, Id 0
}

// The data files of an archive back to back, as the scan harnesses take them.
TBytes DataFiles(TArchiveBuilder& Archive, bool WithIndex) {
  // Nothing marks where one file ends and the next begins, and the index, when asked for, comes
  // first. An ending that is to be the input's end must therefore be in the highest-numbered file,
  // as the cut header in ScanSeeds is.
  TTempFolder Temp("fuzz-corpus");
  Archive.WriteRdbFolder(Temp.Path());
  TBytes Out = WithIndex ? ReadFileBytes(Temp.File("le.idx")) : TBytes();
  for (size_t f = 0; f < Archive.FileCount(); ++f)
    AppendBytes(Out, ReadFileBytes(RdbFileName(Temp.Path(), f)));
  return Out;
}

void ScanSeeds() {
  TArchiveBuilder Kinds;
  AddKinds(Kinds, 0);
  TArchiveBuilder Two;
  Two.AddChunk(0, 1000001, 1, Small("OggS", 20));
  // AddChunk hands back the chunk it added, so Length can be made to disagree with the data: 40
  // for 20 bytes here, 10 for a chunk of 16 bytes below. This has to happen before DataFiles
  // writes the archive.
  Two.AddChunk(0, 1000001, 2, Small("data", 20)).Length = 40;        // a gap behind the data
  Two.AddChunk(1, 1000006, 1, Small("DDS |", 16), true).Length = 10; // next header inside it
  Two.AddChunk(1, 1000006, 2, Small("FCTX", 30));
  // No chunk added above has ident 9, so these three records match none of them.
  Two.AddIndexRecord({.Ident = 9, .Id = 9, .FileWord = 0, .Offset = 0, .Size = 4});
  Two.AddIndexRecord({.Ident = 9, .Id = 10, .FileWord = 0x107, .Offset = 24, .Size = 4});
  Two.AddIndexRecord({.Ident = 9, .Id = 11, .FileWord = 0xFF01, .Offset = 4, .Size = 64});
  TArchiveBuilder Ends;
  Ends.AddChunk(0, 1000001, 1, Small("OggS", 20));
  Ends.AddEndMark(0);
  // A complete header behind the end mark, promising 8 bytes that never follow.
  Ends.AddRawBytes(0, ChunkHeaderBytes(1000001, 2, 8, 8));
  Ends.AddChunk(1, 1000001, 3, Small("\xFF\xD8\xFF\xE0", 12));
  Ends.AddRawBytes(1, Bytes("\x01\x00\x00\x00\x02\x00")); // a header cut by the file's end
  TArchiveBuilder Huge; // a header that claims 2 GiB; written raw, so the file stays small
  Huge.AddRawBytes(0, Concat({ChunkHeaderBytes(1000001, 1, 0x7FFFFFFF, 16), Small("OggS", 16)}));
  Huge.SetFileCount(1);

  int Number = 0;
  for (TArchiveBuilder* Archive : {&Kinds, &Two, &Ends, &Huge}) {
    // Matched to the archive list by position: an archive added there needs its name at the same
    // place here.
    const std::string Name[] = {"kinds", "two-files", "end-marks", "huge-size"};
    TBytes Files = DataFiles(*Archive, false);
    // Both lengths: the harness runs the probing scan on even ones, the aborted one on odd.
    Seed("data-scan", Name[Number], Files);
    // One more byte flips the parity whatever it was, so the two seeds cover both modes. If an
    // archive's length is odd already, its "-odd" seed is the even one.
    Files.push_back(0);
    Seed("data-scan", Name[Number] + "-odd", Files);
    Seed("index-scan", Name[Number], DataFiles(*Archive, true));
    ++Number;
  }
  // One record under a count of 100000. The handmade index stands in for le.idx, so the data files
  // are appended without their own.
  TBytes Claims =
      IndexFileBytes({{.Ident = 1, .Id = 1, .FileWord = 0, .Offset = 4, .Size = 20}}, 100000);
  Seed("index-scan", "count-beyond-file", Concat({Claims, DataFiles(Kinds, false)}));
  Seed("index-scan", "foreign-magic",
       Concat({IndexFileBytes({{1, 1, 0, 4, 20}}, std::nullopt, "IBDX"), DataFiles(Kinds, false)}));
}

void CacheSeeds() {
  TArchiveBuilder Archive;
  AddKinds(Archive, 0);
  AddKinds(Archive, 1);
  TChunkEntryTable Entries = Archive.DataScanEntries();
  Entries.resize(6);
  // Only the letters are copied, with no terminator; the rest of each field stays as
  // DataScanEntries left it.
  std::memcpy(Entries[1].Signature, "OggS", 4);
  std::memcpy(Entries[1].Extension, "ogg", 3);
  Entries[2].HeaderSize = 12;
  // With HeaderSize 12 the sum is 0xFFFFFFFC, just inside 32 bits; adding 16 or more to this size
  // wraps.
  Entries[2].ContentSize = 0xFFFFFFF0;
  TBytes Cache = ChunkCacheBytes(Entries);
  Seed("chunk-cache", "entries", Cache);
  Cache.resize(Cache.size() - 20); // a partial record at the end
  Seed("chunk-cache", "partial-record", Cache);
  Seed("chunk-cache", "one-entry", ChunkCacheBytes(TChunkEntryTable(1, Entries[1])));
}

void HashSeeds() {
  TChunkHashes Hashes;
  Hashes.Reset(3);
  Hashes.Hashes = {0x0123456789ABCDEFu, 0, 0xFFFFFFFFFFFFFFFFu};
  Hashes.Known = {1, 0, 1};
  const TCacheStamp Stamp{3, 0xFEEDFACECAFEBEEFu};
  const TBytes File = EncodeChunkHashes(Hashes, Stamp);
  Seed("chunk-hashes", "three", File);
  Seed("chunk-hashes", "none", EncodeChunkHashes(TChunkHashes(), TCacheStamp{}));
  Seed("chunk-hashes", "cut", TBytes(File.begin(), File.end() - 5));
  TBytes Claims = File;
  Claims[16 + 4] = 0x40; // a count of records far beyond the file
  Seed("chunk-hashes", "count-beyond-file", Claims);
}

void NameTableSeeds() {
  // Holds an ident in two groups, an id twice in one group, ids out of order and a step from
  // 0xFFFFFFFF to 0. Only the first group and first entry count in a lookup, so 1010013:3 is
  // "a.jpg", never "again.jpg".
  Seed("file-name-table", "groups",
       FileNameTableBytes({{1000001, {{1, "music/theme.ogg"}, {2, "music/battle.ogg"}, {3, "x"}}},
                           {1010013, {{7, "b.jpg"}, {3, "a.jpg"}, {3, "again.jpg"}, {9, ""}}},
                           {1000001, {{1, "later group"}}},
                           {5, {{0xFFFFFFFF, "last id"}, {0, "wraps"}}}}));
  // The explicit 15 keeps the part behind the NUL, and the 155-character name exceeds the 128 that
  // a loaded name is cut to.
  Seed("file-name-table", "odd-names",
       FileNameTableBytes({{7,
                            {{1, std::string("zero\0inside.dat", 15)},
                             {2, std::string(150, 'n') + ".long"},
                             {3, "no-extension"}}}}));
  // Three false claims: 4000 as the length of "b.dat", 9 entries where there are two, and 70000
  // groups where there is one.
  Seed("file-name-table", "counts-beyond-file",
       FileNameTableBytes({{1, {{1, "a.dat"}, {2, "b.dat", 4000}}, 9}}, 70000));
}

// An INI input: the text, then the write the harness makes, each part after a NUL.
std::string IniInput(const std::string& Text, const std::string& Section, const std::string& Key,
                     const std::string& Value) {
  // The separators are appended as characters; the literal "\0" would count as an empty string and
  // add nothing.
  return Text + '\0' + Section + '\0' + Key + '\0' + Value;
}

void IniSeeds() {
  const std::string Config = ConfigIniText({{"Settings", "RdbFolder", "/games/aoc/RDB/"},
                                            {"Settings", "ScanHeaders", "1"},
                                            {"Window", "Font", "Tahoma,8,,$80000008"}});
  Seed("ini", "set-existing", IniInput(Config, "Settings", "scanheaders", " 0 "));
  Seed("ini", "add-key", IniInput(Config, "Window", "Width", "\"640\""));
  Seed("ini", "add-section", IniInput("; comment\n[a]\nx = 1\n[A]\nx=2\ny='3'\n", "b", "k", "v"));
  Seed("ini", "refused", IniInput("[s]\r\nk=v", "s", "k=", "v"));
  // The 23 bytes contain a single NUL, so splitting at NULs gives two parts instead of the four
  // that a write needs.
  Seed("ini", "no-write", std::string_view("[s]\nk\0=v\n[t\nu=1\n=empty\n", 23));
}

void KeyValuesSeeds() {
  Seed("key-values", "library-folders",
       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\n"
       "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1234\"\n\t\t}\n\t}\n"
       "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/games/Steam \\\"Library\\\"\"\n\t}\n}\n");
  // Numbered keys hold the folder directly here, where the seed above nests it under "path". A
  // byte order mark, a comment, bare words and escapes are mixed in.
  Seed("key-values", "older-form",
       "\xEF\xBB\xBF// hand-made\n\"LibraryFolders\" { TimeNextStatsReport 1 \"1\" \"/mnt/lib\" "
       "\"tab\" \"a\\tb\\\\c\" empty \"\" }");
  Seed("key-values", "unclosed", "\"libraryfolders\" { \"0\" { \"path\" \"/a\" }");
}

void CatalogueSourceSeeds() {
  Seed("catalogue-source", "record",
       "[Catalogue]\nRdbFolder=/games/AoC/RDB/\nComplete=1\nDataFiles=2\n"
       "00.rdbdata=104857600,1735689600123456789\n01.rdbdata=2048,-5\n"
       "le.idx=4096,1735689600000000000\nchunks.dat=353016,9e3779b97f4a7c15\n");
  Seed("catalogue-source", "older-version",
       "[catalogue]\r\nrdbfolder = C:\\Program Files\\Funcom\\Age of Conan\\RDB\\\r\n"
       "complete=0\r\ndatafiles=0\r\n");
  Seed("catalogue-source", "damaged",
       "[Catalogue]\nRdbFolder=x\nComplete=1\nDataFiles=1\n00.rdbdata=1,2\n"
       "chunks.dat=12,zz\n");
}

void IdentSeeds() {
  Seed("ident-names", "names",
       IdentsListText({{1000001, "Music"},
                       {1000006, "Textures"},
                       {1010013, "Pictures"},
                       {1000001, "Music again"},
                       {5, std::string(40, 'L')}}));
  // $F4241 is 1000001 in hexadecimal, an ident the other seeds use too.
  Seed("ident-names", "bad-key", "[idents]\n$F4241 = hex\n 12=' quoted '\nabc=bad\n13=after\n");
  Seed("ident-names", "other-sections", "[other]\n1=a\n[IDENTS]\n2=b\n[idents]\n3=c\n");
}

void TextSeeds() {
  int Number = 0;
  for (const char* Font : {"Courier New,10,,$303030", "Tahoma,8,bi", ",12,us,$80000008",
                           "Arial,x,b", "Sans,-3,bius,$FFFFFFFF,extra"})
    Seed("font", "font-" + std::to_string(Number++), Font);
  Number = 0;
  // By the rules of ReferenceParseInt, "$000000001" is 1 and "X00000000A" is 10, because leading
  // zeros do not count towards the eight digits; "12 " is refused for its trailing space.
  for (const char* Text : {"123", "-2147483648", "$7FFFFFFF", "0x1F", "  +42", "99999999999",
                           "$000000001", "x", "12 ", "X00000000A"})
    Seed("numbers", "number-" + std::to_string(Number++), Text);
}

void TextureSeeds() {
  TBytes Ati1 = TestPayload(kPayloadAti1), Dxt1 = TestPayload(kPayloadDxt1);
  Seed("texture-dds", "ati1", Concat({{0}, FctxFromDds(Ati1)}));
  Seed("texture-dds", "mixd-with-gap", Concat({{0}, FctxFromDds(Ati1, "MIXD", 10)}));
  // The leading 12 is the HeaderSize byte, and the three 32-bit values behind it are those twelve
  // bytes, so the FCTX header starts at offset 12 of the chunk.
  TBytes Embedded = {12};
  AppendU32LE(Embedded, 1000006);
  AppendU32LE(Embedded, 4);
  AppendU32LE(Embedded, 0);
  Seed("texture-dds", "dxt1-embedded-header", Concat({Embedded, FctxFromDds(Dxt1)}));
  TBytes TooMany = Concat({{0}, FctxFromDds(Ati1)});
  // The 1 steps over the HeaderSize byte; 16 is the level count's offset in the FCTX header.
  TooMany[1 + 16] = 9; // more levels than the chunk holds
  Seed("texture-dds", "too-many-levels", TooMany);
}

// A DDS file of Width x Height with Levels levels of the DDS block rule, the bytes counting up.
TBytes BlockDds(uint32_t Width, uint32_t Height, uint32_t Levels, const char* FourCC) {
  TBytes Dds = Bytes("DDS ");
  for (uint32_t Value : {124u, 0xA1007u, Height, Width, 0u, 0u, Levels})
    AppendU32LE(Dds, Value);
  Dds.resize(76, 0);
  AppendU32LE(Dds, 32);
  AppendU32LE(Dds, 4);
  AppendText(Dds, FourCC);
  Dds.resize(128, 0);
  for (uint32_t Level = 0, W = Width, H = Height; Level < Levels; ++Level) {
    for (uint32_t i = DdsLevelBytes(W, H, FourCC); i > 0; --i)
      Dds.push_back(static_cast<unsigned char>(Dds.size() * 13));
    W = std::max(W / 2, 1u);
    H = std::max(H / 2, 1u);
  }
  return Dds;
}

// Game textures whose sides are no multiple of 4 at some level, for the conversion against the
// preview's reader.
void TextureLevelSeeds() {
  Seed("texture-levels", "dxt1-64x32", Concat({{0}, FctxFromDds(TestPayload(kPayloadDxt1))}));
  Seed("texture-levels", "dxt5-5x9", Concat({{0}, FctxFromDds(BlockDds(5, 9, 4, "DXT5"))}));
  Seed("texture-levels", "dxt1-72x72", Concat({{0}, FctxFromDds(BlockDds(72, 72, 7, "DXT1"))}));
  Seed("texture-levels", "mixd-18x10-gap",
       Concat({{0}, FctxFromDds(BlockDds(18, 10, 5, "ATI1"), "MIXD", 9)}));
  Seed("texture-levels", "dxt3-319x179", Concat({{0}, FctxFromDds(BlockDds(319, 179, 2, "DXT3"))}));
}

// A DDS header of an uncompressed layout, or with the DX10 header when Dxgi is not 0.
TBytes KindHeader(uint32_t Width, uint32_t Height, uint32_t Flags, uint32_t BitCount,
                  std::initializer_list<uint32_t> Masks, uint32_t Dxgi = 0) {
  TBytes Dds = Bytes("DDS ");
  for (uint32_t Value : {124u, 0xA1007u, Height, Width, 0u, 0u, 2u})
    AppendU32LE(Dds, Value);
  Dds.resize(76, 0);
  AppendU32LE(Dds, 32);
  AppendU32LE(Dds, Dxgi != 0 ? 4 : Flags);
  if (Dxgi != 0)
    AppendText(Dds, "DX10");
  else
    AppendU32LE(Dds, 0);
  AppendU32LE(Dds, BitCount);
  for (uint32_t Mask : Masks)
    AppendU32LE(Dds, Mask);
  Dds.resize(128, 0);
  if (Dxgi != 0)
    for (uint32_t Value : {Dxgi, 3u, 0u, 1u, 0u})
      AppendU32LE(Dds, Value);
  return Dds;
}

// DDS files as the preview decodes them: each format, odd sizes, cut levels, a huge claim.
void TexturePixelSeeds() {
  const struct {
    const char* Name;
    TBytes Header;
    size_t Bytes;
  } Kinds[] = {
      {"a8r8g8b8-5x3", KindHeader(5, 3, 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), 68},
      {"r5g6b5-3x3", KindHeader(3, 3, 0x40, 16, {0xF800, 0x7E0, 0x1F, 0}), 20},
      {"a8l8-2x2", KindHeader(2, 2, 0x20001, 16, {0xFF, 0, 0, 0xFF00}), 10},
      {"a8-4x1", KindHeader(4, 1, 0x2, 8, {0, 0, 0, 0xFF}), 6},
      {"dx10-bc5-6x6", KindHeader(6, 6, 0, 0, {}, 83), 80},
      {"dx10-b8g8r8x8-3x2", KindHeader(3, 2, 0, 0, {}, 88), 28},
      {"dx10-r8g8-2x2", KindHeader(2, 2, 0, 0, {}, 49), 10},
  };
  for (const auto& Kind : Kinds) {
    TBytes Dds = Kind.Header;
    for (size_t i = 0; i < Kind.Bytes; ++i)
      Dds.push_back(static_cast<unsigned char>(i * 29 + 7));
    Seed("texture-pixels", Kind.Name, Dds);
  }
  Seed("texture-pixels", "ati2-7x5", BlockDds(7, 5, 3, "ATI2"));
  for (const char* Name : {kPayloadDxt1, kPayloadDxt3, kPayloadDxt5, kPayloadAti1})
    Seed("texture-pixels", Name, TestPayload(Name));
  TBytes Cut = TestPayload(kPayloadDxt3);
  Cut.resize(Cut.size() - 20);
  Seed("texture-pixels", "dxt3-last-levels-cut", Cut);
  TBytes Odd = TestPayload(kPayloadAti1);
  Odd.resize(128 + 6 * 8);
  Odd[12] = 5;  // height
  Odd[16] = 10; // width
  Seed("texture-pixels", "ati1-10x5", Odd);
  TBytes Huge = TestPayload(kPayloadDxt5);
  Huge.resize(228);
  Huge[12] = Huge[13] = Huge[16] = Huge[17] = 0xFF;
  Seed("texture-pixels", "dxt5-65535-square-in-100-bytes", Huge);
}

// JPEG pictures as Dump as PNG decodes them: the committed photos, one cut short, one whose
// frame claims 60000 x 60000.
void JpegPngSeeds() {
  for (const char* Name : {kPayloadJfif, kPayloadExif, kPayloadSmallJpeg})
    Seed("jpeg-png", Name, TestPayload(Name));
  TBytes Cut = TestPayload(kPayloadSmallJpeg);
  Cut.resize(Cut.size() / 2);
  Seed("jpeg-png", "cut-in-half", Cut);
  TBytes Huge = TestPayload(kPayloadSmallJpeg);
  for (size_t At = 2; At + 9 < Huge.size(); ++At)
    if (Huge[At] == 0xFF && Huge[At + 1] == 0xC0) {
      Huge[At + 5] = Huge[At + 7] = 0xEA;
      Huge[At + 6] = Huge[At + 8] = 0x60;
      break;
    }
  Seed("jpeg-png", "frame-60000-square", Huge);
  // Bombs: a frame of 8192 x 8192 in 158 bytes, progressive ones of few and too many scans.
  Seed("jpeg-png", "declares-8192-square", JpegDeclaring(8192, 8192));
  Seed("jpeg-png", "progressive-12-scans", JpegDeclaring(96, 40, 12));
  Seed("jpeg-png", "progressive-150-scans", JpegDeclaring(64, 64, 150));
  Seed("jpeg-png", "progressive-2048-square", JpegDeclaring(2048, 2048, 3));
}

// A PNG chunk's CRC: of its type and data.
uint32_t PngCrc(const unsigned char* Bytes, size_t Count) {
  uint32_t Crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < Count; ++i) {
    Crc ^= Bytes[i];
    for (int Bit = 0; Bit < 8; ++Bit)
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1)));
  }
  return ~Crc;
}

// The committed PNG with its header declaring Width x Height, the header's CRC made anew.
TBytes PngDeclaring(uint32_t Width, uint32_t Height) {
  TBytes Png = TestPayload(kPayloadPng);
  for (int i = 0; i < 4; ++i) {
    Png[16 + i] = static_cast<unsigned char>(Width >> (24 - 8 * i));
    Png[20 + i] = static_cast<unsigned char>(Height >> (24 - 8 * i));
  }
  const uint32_t Crc = PngCrc(Png.data() + 12, 17);
  for (int i = 0; i < 4; ++i)
    Png[29 + i] = static_cast<unsigned char>(Crc >> (24 - 8 * i));
  return Png;
}

// Picture files through the picture table, each behind the long side its thumbnail asks for:
// the committed PNG, JPEG and DDS files whole and cut short, and headers that declare too much.
void PictureTableSeeds() {
  auto Asking = [](unsigned char LongSide, const TBytes& File) {
    TBytes Out{LongSide};
    AppendBytes(Out, File);
    return Out;
  };
  Seed("picture-table", "png-64", Asking(64, TestPayload(kPayloadPng)));
  Seed("picture-table", "png-8", Asking(8, TestPayload(kPayloadPng)));
  TBytes Cut = TestPayload(kPayloadPng);
  Cut.resize(Cut.size() / 2);
  Seed("picture-table", "png-cut-in-half", Asking(16, Cut));
  Seed("picture-table", "png-declares-60000-square", Asking(16, PngDeclaring(60000, 60000)));
  Seed("picture-table", "png-declares-300-square", Asking(100, PngDeclaring(300, 300)));
  Seed("picture-table", "jpeg-9", Asking(9, TestPayload(kPayloadJfif)));
  Seed("picture-table", "jpeg-small-1", Asking(1, TestPayload(kPayloadSmallJpeg)));
  Seed("picture-table", "jpeg-progressive-12-scans", Asking(20, JpegDeclaring(96, 40, 12)));
  Seed("picture-table", "dds-dxt1-5", Asking(5, TestPayload(kPayloadDxt1)));
  TBytes Levels = TestPayload(kPayloadDxt3);
  Levels.resize(Levels.size() - 20);
  Seed("picture-table", "dds-dxt3-last-levels-cut-1", Asking(1, Levels));
}

// Ogg Vorbis as the sound preview plays it: the committed tone, cut short, its pages damaged,
// and only its first page.
void OggSeeds() {
  const TBytes Tone = TestPayload(kPayloadOgg);
  Seed("ogg-sound", "tone", Tone);
  TBytes Cut = Tone;
  Cut.resize(Cut.size() / 2);
  Seed("ogg-sound", "cut-in-half", Cut);
  TBytes Damaged = Tone;
  for (size_t At = Damaged.size() / 3; At < Damaged.size(); At += 97)
    Damaged[At] ^= 0x5A;
  Seed("ogg-sound", "damaged-pages", Damaged);
  TBytes First = Tone;
  First.resize(std::min<size_t>(First.size(), 58));
  Seed("ogg-sound", "first-page", First);
}

void JpegSeeds() {
  // The local Small hides the function of that name in this body.
  TBytes Small = TestPayload(kPayloadSmallJpeg), Jfif = TestPayload(kPayloadJfif);
  Seed("jpeg-split", "two-images", Concat({Small, Jfif}));
  Seed("jpeg-split", "three-images", Concat({Small, Small, Small}));
  // The harness's entry is 1010013:1, so these twelve bytes are its embedded header.
  TBytes Header;
  AppendU32LE(Header, 1010013);
  AppendU32LE(Header, 1);
  AppendU32LE(Header, 0);
  Seed("jpeg-split", "embedded-header", Concat({Header, Small, Small}));
  Seed("jpeg-split", "not-jpeg", std::string_view("\xFF\xD8\0\xFF\xD8\xFF", 6));
}

void ProbeSeeds() {
  // First byte: bit 0 embedded header, bit 1 Size beyond the file, bits 4-5 the named id.
  const std::pair<uint8_t, std::string_view> Seeds[] = {
      {0x00, "OggS...."},
      {0x10, "plain chunk named a.png"},
      {0x20, "noext"},
      {0x30, std::string_view("b.\0", 3)},
      {0x00, "<?xml"},
      {0x00, "\xEF\xBB\xBF<x>"},
      {0x00, "\xFF\xD8\xFF\xE1...."},
      {0x00, "FCTX0123456789abcdef0123"},
      {0x00, "LMXBxxxx"},
      {0x02, "RDBH"},
      {0x06, "DDS "},
  };
  int Number = 0;
  // Names follow the position in the list, so inserting a case in the middle renames those behind
  // it.
  for (const auto& [Flags, Data] : Seeds)
    Seed("probe", "kind-" + std::to_string(Number++), Concat({{Flags}, Bytes(Data)}));
  TBytes Embedded = {0x01};
  AppendU32LE(Embedded, 1000007);
  AppendU32LE(Embedded, 3);
  AppendU32LE(Embedded, 0);
  Seed("probe", "embedded-lip", Concat({Embedded, LipWrapped(Bytes("ab"), Bytes("OggS"))}));
  Seed("probe", "embedded-cut", Concat({{0x03}, ChunkHeaderBytes(9, 9, 0, 0)}));
  // The four bytes read little-endian as 0xFFFFFFF0, so adding 16 or more to them wraps in 32
  // bits.
  Seed("probe", "lip-long-skip", Concat({{0x00}, Bytes("LIP \xF0\xFF\xFF\xFF")}));
}

void QuerySeeds() {
  std::string Many; // one more different part than a query may hold
  for (int i = 0; i <= 64; ++i)
    Many += "w" + std::to_string(i) + " ";
  const std::pair<const char*, std::string> Seeds[] = {
      {"words", "stone WALL stone"},
      {"filters", "EXT:DDS sig:Ogg ident:$64 id:1 file:0 size:>1k size:<=3M"},
      {"pattern", "/^textures/.*_0\\d+\\.dds$/ /a\\/ b/"},
      {"typed", "caf\xC3\xA9 /\xE2\x82\xAC/"},
      {"lacking", "/z\xC4\x89/"}, // U+0109, which Windows-1252 lacks
      {"refused", "foo:bar /(/ size:>1.5M"},
      {"unclosed", "wall /abc\\"},
      {"too-many", Many},
      {"content", "has:OggS has16:\"Stone Wall\" hex:\"4F 67\" content:/O[gG]+S/ ident:7 has:a"},
      {"content-quoted", "has:\"say \\\"hi\\\"\" content:/a b/ hex:00FF has:\"x\"y"},
      {"content-refused", "hex:4F6 has:\"open content:x"},
      {"content-typed", "has16:\xC4\x89\xF0\x9F\x98\x80 has:caf\xC3\xA9 has:\xC4\x89"},
      // A tab spelt in two bytes cuts the query as a tab does, there and in the converted text.
      {"content-long-tab", "has16:\xC0\x89\xF0id:\x9F\xC3\xA9\"hqs:\xC4\x89"},
  };
  for (const auto& [Name, Text] : Seeds)
    Seed("query", Name, Text);
}

} // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-corpus FOLDER\n");
    return 2;
  }
  Root = WithSeparator(Argv[1]);
  ScanSeeds();
  CacheSeeds();
  HashSeeds();
  NameTableSeeds();
  IniSeeds();
  KeyValuesSeeds();
  CatalogueSourceSeeds();
  IdentSeeds();
  TextSeeds();
  TextureSeeds();
  TextureLevelSeeds();
  TexturePixelSeeds();
  JpegSeeds();
  JpegPngSeeds();
  OggSeeds();
  PictureTableSeeds();
  ProbeSeeds();
  QuerySeeds();
  return 0;
}
