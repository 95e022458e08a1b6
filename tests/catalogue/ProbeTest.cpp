#include "catalogue/Probe.h"
#include "tests/builder/ArchiveBuilder.h"
#include "ident/FileNameTable.h"
#include "catalogue/RdbFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

// Fields of the packed entry are compared by value: the checks take references, and a
// reference to a packed field may be misaligned.
template <typename T> T Value(T Field) {
  return Field;
}

constexpr uint32_t kIdent = 5500;
// Follows every chunk under test: its header starts "S S " (the Ident 0x20532053), so a probe
// that read past a short chunk would see "OggS", "DDS " or a non-zero LIP length.
constexpr uint32_t kSpoilerIdent = 0x20532053;

struct TProbeCase {
  const char* What;
  TBytes Data;                 // the chunk's data after any embedded header
  bool EmbeddedHeader = false; // data starts with its own Ident and Id
  std::optional<std::string> FileName;
  // Expected
  uint32_t HeaderSize = 0;
  uint32_t Skip = 0;
  const char* Signature = "";
  const char* Extension = "";
  std::optional<uint32_t> Id = std::nullopt; // unset: numbered by the case's position
};

TBytes Data(std::string_view Text, size_t PadTo = 32) {
  TBytes Out = Bytes(Text);
  if (Out.size() < PadTo)
    Out.resize(PadTo, 'z');
  return Out;
}

TBytes LipData(uint32_t Length) {
  TBytes Out = Bytes("LIP ");
  AppendU32LE(Out, Length);
  AppendText(Out, "OggS and more");
  return Out;
}

std::vector<TProbeCase> ProbeCases() {
  return {
      {"Ogg", Data("OggS"), false, {}, 0, 0, "OggS", "ogg"},
      {"embedded header then Ogg", Data("OggS"), true, {}, 12, 0, "OggS", "ogg"},
      {"PNG", Data("\x89PNG\r\n\x1a\n"), false, {}, 0, 0, "\x89PNG", "png"},
      {"DDS", Data("DDS |"), false, {}, 0, 0, "DDS ", "dds"},
      {"LIP length 100", LipData(100), false, {}, 0, 108, "LIP ", "ogg"},
      {"embedded header then LIP", LipData(20), true, {}, 12, 28, "LIP ", "ogg"},
      {"<?xm", Data("<?xml version"), false, {}, 0, 0, "<?xm", "xml"},
      {"<Mat", Data("<Material>"), false, {}, 0, 0, "<Mat", "xml"},
      {"<a?", Data("<a?\x01"), false, {}, 0, 0, "<a?.", "xml"},
      {"<!-- is not caught", Data("<!-- c -->"), false, {}, 0, 0, "<!--", "dat"},
      {"< and a blank", Data("< a>"), false, "ui.layout", 0, 0, "< a>", "layo"},
      {"<1 is not caught", Data("<1a>"), false, {}, 0, 0, "<1a>", "dat"},
      {"UTF-8 mark then <", Data("\xEF\xBB\xBF<?xml"), false, {}, 0, 0, "\xEF\xBB\xBF<", "xml"},
      {"UTF-8 mark then blank", Data("\xEF\xBB\xBF <"), false, {}, 0, 0, "\xEF\xBB\xBF ", "dat"},
      {"JFIF", Data("\xFF\xD8\xFF\xE0"), false, {}, 0, 0, "\xFF\xD8\xFF\xE0", "jpg"},
      {"Exif", Data("\xFF\xD8\xFF\xE1"), false, {}, 0, 0, "\xFF\xD8\xFF\xE1", "jpg"},
      {"JPEG with DB marker", Data("\xFF\xD8\xFF\xDB"), false, "photo.jpeg", 0, 0,
       "\xFF\xD8\xFF\xDB", "jpeg"},
      {"JPEG with DB marker, no name",
       Data("\xFF\xD8\xFF\xDB"),
       false,
       {},
       0,
       0,
       "\xFF\xD8\xFF\xDB",
       "dat"},
      {"FCTX", Data("FCTX"), false, {}, 0, 24, "FCTX", "dds"},
      {"LMXB", Data("LMXB"), false, {}, 0, 8, "LMXB", "bxml"},
      {"RDBH", Data("RDBH"), false, {}, 0, 0, "RDBH", "rdbh"},
      {"lower-case oggs", Data("oggs"), false, {}, 0, 0, "oggs", "dat"},
      {"bytes 0 1 2 65",
       Data(std::string_view("\0\x01\x02"
                             "A",
                             4)),
       false,
       {},
       0,
       0,
       "...A",
       "dat"},
      {"bytes 31 32 127 200", Data("\x1F\x20\x7F\xC8"), false, {}, 0, 0, ". \x7F\xC8", "dat"},
      {"name gui_frame.tga", Data("TGA?"), false, "gui_frame.tga", 0, 0, "TGA?", "tga"},
      {"name music.ogg2x", Data("mus?"), false, "music.ogg2x", 0, 0, "mus?", "ogg2"},
      {"name README", Data("read"), false, "README", 0, 0, "read", "READ"},
      {"name a.tar.gz", Data("tgz?"), false, "a.tar.gz", 0, 0, "tgz?", "gz"},
      {"name ab", Data("ab??"), false, "ab", 0, 0, "ab??", "ab"},
      // After the last '.' of a name that ends in one there is nothing: no extension at all.
      {"name ending in a full stop", Data("dot?"), false, "file.", 0, 0, "dot?", ""},
      {"name of a full stop only", Data("dot!"), false, ".", 0, 0, "dot!", ""},
      {"name a.b. with two full stops", Data("dot;"), false, "a.b.", 0, 0, "dot;", ""},
      {"name .hidden", Data("hid?"), false, ".hidden", 0, 0, "hid?", "hidd"},
      {"empty name", Data("emp?"), false, "", 0, 0, "emp?", "dat"},
      {"name of 200 bytes", Data("long"), false, std::string(200, 'n') + ".xyz", 0, 0, "long",
       "nnnn"}, // kept to 128 bytes, so the dot is cut off
      // Chunks shorter than eight bytes: missing bytes are zero, never the next header.
      {"3 bytes Ogg", Bytes("Ogg"), false, {}, 0, 0, "Ogg.", "dat"},
      {"embedded header then 2 bytes DD", Bytes("DD"), true, {}, 12, 0, "DD..", "dat"},
      {"LIP with a cut length",
       Bytes(std::string_view("LIP \x05\x00", 6)),
       false,
       {},
       0,
       13,
       "LIP ",
       "ogg"},
      // Id 0 must not match the zeros that stand for missing bytes.
      {"4 bytes of its own Ident, Id 0",
       Bytes("\x7C\x15\x00\x00"),
       false,
       {},
       0,
       0,
       "|...",
       "dat",
       /*Id=*/0},
  };
}

class ProbeTest : public ::testing::Test {
protected:
  void Build(std::vector<TProbeCase> Cases) {
    ProbeCases_ = std::move(Cases);
    std::vector<TNameEntry> Names;
    for (size_t i = 0; i < ProbeCases_.size(); ++i) {
      TProbeCase& Case = ProbeCases_[i];
      if (!Case.Id)
        Case.Id = static_cast<uint32_t>(i + 1);
      Archive.AddChunk(0, kIdent, *Case.Id, Case.Data, Case.EmbeddedHeader).EmbeddedWord =
          0x01020304;
      Archive.AddChunk(0, kSpoilerIdent, 0x20202020, Bytes("spoiler"));
      if (Case.FileName)
        Names.emplace_back(*Case.Id, *Case.FileName);
    }
    Archive.WriteRdbFolder(Rdb.Path());
    WriteFileNameTable(Home.File(kFileNameTableName), {{kIdent, Names}});
    LoadFileNameTable(Names_, Home.Path());
    Files.RdbFolder = Rdb.Path();
    OpenRdbFiles(Files);
    ASSERT_EQ(Files.Count(), Archive.FileCount());
  }

  TTempFolder Rdb{"probe-rdb"};
  TTempFolder Home{"probe-home"};
  TArchiveBuilder Archive;
  TRdbFileSet Files;
  TFileNameTable Names_;
  std::vector<TProbeCase> ProbeCases_;
};

} // namespace

TEST_F(ProbeTest, TableOfContentKinds) {
  Build(ProbeCases());
  const auto Entries = Archive.DataScanEntries();
  for (size_t i = 0; i < ProbeCases_.size(); ++i) {
    const TProbeCase& Case = ProbeCases_[i];
    SCOPED_TRACE(Case.What);
    TChunkEntry Entry = Entries.at(2 * i);
    ASSERT_EQ(Value(Entry.Ident), kIdent);
    ASSERT_FALSE(IsProbed(Entry));
    TQeFile& File = *Files.FileFor(0);
    File.Seek(7); // the probe reads at the entry's own Offset, wherever the file stands
    ProbeChunkHeader(Entry, File, Names_);

    EXPECT_TRUE(IsProbed(Entry));
    EXPECT_EQ(Value(Entry.HeaderSize), Case.HeaderSize);
    EXPECT_EQ(SignatureText(Entry), Case.Signature);
    EXPECT_EQ(ExtensionText(Entry), Case.Extension);
    EXPECT_EQ(Value(Entry.ContentOffset),
              Value(Entries[i * 2].Offset) + Case.HeaderSize + Case.Skip);
    EXPECT_EQ(Value(Entry.ContentSize), Value(Entries[i * 2].Size) - Case.HeaderSize - Case.Skip);
    // Bytes after the extension's characters stay zero.
    for (size_t b = std::strlen(Case.Extension); b < 4; ++b)
      EXPECT_EQ(Entry.Extension[b], 0);
    // Nothing else of the entry changes.
    EXPECT_EQ(Value(Entry.Offset), Value(Entries[i * 2].Offset));
    EXPECT_EQ(Value(Entry.Size), Value(Entries[i * 2].Size));
    EXPECT_EQ(Value(Entry.Id), *Case.Id);
    EXPECT_EQ(Entry.FileNumber, 0);
  }
}

TEST_F(ProbeTest, OggAtOffset1000OfSize5000) {
  // Padding puts each chunk's data at 1000: file 0 plain, file 1 with the embedded header
  // (its own Ident and Id, four further bytes, then "OggS").
  for (uint8_t FileNumber : {0, 1})
    Archive.AddRawBytes(FileNumber, TBytes(1000 - 4 - 16, 0));
  Archive.AddChunk(0, kIdent, 1, Data("OggS", 5000));
  Archive.AddChunk(1, kIdent, 2, Data("OggS", 5000 - 12), true);
  Build({});
  auto Entries = Archive.DataScanEntries();
  ASSERT_EQ(Entries.size(), 2u);
  for (const auto& Entry : Entries) {
    ASSERT_EQ(Value(Entry.Offset), 1000u);
    ASSERT_EQ(Value(Entry.Size), 5000u);
  }
  struct TExpected {
    uint32_t HeaderSize, ContentOffset, ContentSize;
  };
  const TExpected Expected[] = {{0, 1000, 5000}, {12, 1012, 4988}};
  for (size_t i = 0; i < 2; ++i) {
    ProbeChunkHeader(Entries[i], *Files.FileFor(Entries[i].FileNumber), Names_);
    EXPECT_EQ(Value(Entries[i].HeaderSize), Expected[i].HeaderSize);
    EXPECT_EQ(Value(Entries[i].ContentOffset), Expected[i].ContentOffset);
    EXPECT_EQ(Value(Entries[i].ContentSize), Expected[i].ContentSize);
    EXPECT_EQ(SignatureText(Entries[i]), "OggS");
    EXPECT_EQ(ExtensionText(Entries[i]), "ogg");
  }
}

TEST_F(ProbeTest, ChunkAtTheEndOfItsFileOrPastIt) {
  Archive.AddChunk(0, kIdent, 1, Bytes("DD"));
  Build({});
  TChunkEntry Entry = Archive.DataScanEntries().at(0);
  ASSERT_EQ(Value(Entry.Size), 2u);
  Entry.Size = 400; // the file ends two bytes into the chunk
  ProbeChunkHeader(Entry, *Files.FileFor(0), Names_);
  EXPECT_EQ(SignatureText(Entry), "DD..");

  TChunkEntry Empty = Archive.DataScanEntries().at(0);
  Empty.Size = 0; // a chunk of no bytes reads nothing, though the file has them
  ProbeChunkHeader(Empty, *Files.FileFor(0), Names_);
  EXPECT_EQ(SignatureText(Empty), "....");
  EXPECT_EQ(Value(Empty.HeaderSize), 0u);

  TChunkEntry Beyond = UnprobedEntry(0xFFFFFFF0u, kIdent, 2, 0xFFFFFFFFu, 0);
  ProbeChunkHeader(Beyond, *Files.FileFor(0), Names_);
  EXPECT_EQ(SignatureText(Beyond), "....");
  EXPECT_EQ(ExtensionText(Beyond), "dat");
}

TEST(SetContentInfoTest, KeepsTrailingExtensionBytesAndWrapsUnsigned) {
  TChunkEntry Entry = UnprobedEntry(1000, 1, 2, 50, 0);
  std::memcpy(Entry.Extension, "abcd", 4);
  Entry.HeaderSize = 12;
  SetContentInfo(Entry, 100, "xy");
  EXPECT_EQ(std::string(Entry.Extension, 4), "xycd");
  EXPECT_EQ(Value(Entry.ContentOffset), 1112u);
  EXPECT_EQ(Value(Entry.ContentSize),
            static_cast<uint32_t>(50u - 12u - 100u)); // wrapped, as stored
  SetContentInfo(Entry, 0, "longer");
  EXPECT_EQ(std::string(Entry.Extension, 4), "long");
  // No extension, even one without any characters behind it, leaves all four bytes.
  for (std::string_view None : {std::string_view(), std::string_view("name.").substr(5)}) {
    SetContentInfo(Entry, 0, None);
    EXPECT_EQ(std::string(Entry.Extension, 4), "long");
  }
}
