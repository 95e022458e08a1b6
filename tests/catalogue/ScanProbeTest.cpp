// Probing during the scans works from bytes the scan already read (the data file scan reads a
// chunk's first bytes with its header): every entry must come out exactly as the probe of the
// same entry on its own gives it.
#include "catalogue/DataScan.h"
#include "catalogue/IndexScan.h"
#include "catalogue/Probe.h"

#include "tests/catalogue/ScanFixture.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kSpoilerIdent = 0x20532053; // "S S ": a header read as data looks like content

TBytes WithLength(std::string_view Tag, uint32_t Length, std::string_view Rest) {
  TBytes Out = Bytes(Tag);
  AppendU32LE(Out, Length);
  AppendText(Out, Rest);
  return Out;
}

} // namespace

class ScanProbeTest : public ScanFixture {
protected:
  void SetUp() override {
    const std::vector<std::pair<TBytes, bool>> Chunks = {
        {Bytes("OggS and more"), false},
        {Bytes("OggS and more"), true},
        {WithLength("LIP ", 100, "OggS"), false},
        {WithLength("LIP ", 20, "OggS"), true},
        {Bytes("FCTX...."), true},
        {Bytes("Ogg"), false}, // shorter than the probe's eight bytes: the next header follows
        {Bytes("DD"), true},   // embedded header and two bytes
        {Bytes("LIP \x05"), false},
        {Bytes("\xFF\xD8\xFF\xE0 jfif"), false},
        {Bytes("unknown!"), false},
        {Bytes("named..."), false},
    };
    uint32_t Id = 1;
    for (const auto& [Data, Embedded] : Chunks) {
      Archive.AddChunk(static_cast<uint8_t>(Id % 2), 600, Id, Data, Embedded);
      Archive.AddChunk(static_cast<uint8_t>(Id % 2), kSpoilerIdent, 0x20202020, Bytes("OggS"));
      ++Id;
    }
    // A chunk whose Size runs past the end of its file.
    Archive.AddChunk(0, 600, 99, Bytes("<?x")).Size = 1000;
    WriteAndOpen(Archive);
    Names.FileNameTable.push_back({600, {}});
    TFileNameEntry Name;
    Name.Id = 11;
    std::memcpy(Name.Name, "named.tga", 9);
    Names.FileNameTable.back().Entries.push_back(Name);
    Names.Reindex();

    // The probe of each entry on its own.
    Expected = Archive.DataScanEntries();
    for (TChunkEntry& Entry : Expected)
      ProbeChunkHeader(Entry, *Files.FileFor(Entry.FileNumber), Names);
    Options.ScanHeaders = true;
  }
  TArchiveBuilder Archive;
  TChunkEntryTable Expected;
};

TEST_F(ScanProbeTest, TheDataFileScanProbesAsTheProbeAlone) {
  ScanDataFiles(Catalogue, Files, Names, Host, Options, Hooks);
  ExpectCatalogue(Expected);
}

TEST_F(ScanProbeTest, TheIndexFileScanProbesAsTheProbeAlone) {
  ScanIndexFile(Catalogue, Files, Names, Host, Options, Hooks);
  // The index lists the chunks in the order they were added, the data scan by file.
  auto ByPlace = [](TChunkEntryTable Entries) {
    std::sort(Entries.begin(), Entries.end(), [](const TChunkEntry& A, const TChunkEntry& B) {
      return std::pair(uint32_t(A.FileNumber), uint32_t(A.Offset)) <
             std::pair(uint32_t(B.FileNumber), uint32_t(B.Offset));
    });
    return Describe(Entries);
  };
  EXPECT_EQ(Catalogue.ChunkEntries.size(), Expected.size());
  EXPECT_EQ(ByPlace(Catalogue.ChunkEntries), ByPlace(Expected));
}

TEST_F(ScanProbeTest, AHeadStandsForTheFile) {
  TQeFile Closed; // reads nothing: every byte the probe sees comes from the head
  for (const TChunkEntry& Want : Expected) {
    TChunkEntry Entry = UnprobedEntry(Want.Offset, Want.Ident, Want.Id, Want.Size, Want.FileNumber);
    unsigned char Head[kProbeHeadBytes] = {};
    const int64_t Got = Files.FileFor(Entry.FileNumber)
                            ->ReadAt(Entry.Offset, Head, std::min<uint32_t>(Entry.Size, 20));
    ASSERT_GE(Got, 0);
    ProbeChunkHead(Entry, std::span<const unsigned char>(Head, static_cast<size_t>(Got)), Closed,
                   Names);
    EXPECT_EQ(Describe(Entry), Describe(Want));
  }
  // A LIP length beyond the head (a HeaderSize set by someone else) is read from the file.
  TArchiveBuilder Odd;
  TBytes Data(100, 'x');
  const TBytes Lip = WithLength("LIP ", 7, "");
  std::copy(Lip.begin(), Lip.end(), Data.begin());
  std::copy(Lip.begin(), Lip.end(), Data.begin() + 40);
  Odd.AddChunk(0, 700, 1, Data);
  TTempFolder Other("scanprobe");
  Odd.WriteRdbFolder(Other.Path());
  TRdbFileSet OddFiles;
  OddFiles.RdbFolder = Other.Path();
  OpenRdbFiles(OddFiles);
  TChunkEntry Entry = Odd.DataScanEntries()[0];
  Entry.HeaderSize = 40;
  ProbeChunkHead(Entry, std::span<const unsigned char>(Data.data(), 20), *OddFiles.FileFor(0),
                 Names);
  EXPECT_EQ(uint32_t(Entry.ContentOffset), uint32_t(Entry.Offset) + 40 + 7 + 8);
}
