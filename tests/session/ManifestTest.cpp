/*
 * Writes a three-entry catalogue as a manifest and compares the whole text, byte for byte. The
 * fixture fills the catalogue, hashes and names; each test then picks a format and an order
 * through Write, so a change of column, quoting or sorting shows up as a text difference.
 */
#include "session/Manifest.h"

#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

struct ManifestTest : ::testing::Test {
  ManifestTest() {
    // Pushed so that catalogue, key and file order all differ; arguments run offset, ident, id,
    // size, rdb.
    Catalogue.ChunkEntries.push_back(UnprobedEntry(500, 9, 1, 5, 1));
    Catalogue.ChunkEntries.push_back(UnprobedEntry(100, 7, 2, 30, 0));
    Catalogue.ChunkEntries.push_back(UnprobedEntry(300, 7, 1, 20, 0));
    // The lone byte E9 is not valid UTF-8; both formats must give it as C3 A9.
    std::memcpy(Catalogue.ChunkEntries[1].Signature, "Ogg\xE9", 4);
    std::memcpy(Catalogue.ChunkEntries[1].Extension, "ogg", 3);
    Catalogue.ChunkCount = 3;
    Hashes.Reset(3);
    // Hashes go by catalogue position, so this one must stay with ident 7, id 2 wherever sorting
    // puts that row.
    Hashes.Hashes[1] = 0xABCDEF;
    Hashes.Known[1] = 1;
    Names = FileNameTableOf({{7, {{2, "=cmd|' /C calc'!A0"}, {1, "a, \"b\".dds"}}}});
  }
  std::string Write(TManifestFormat Format, TManifestOrder Order) {
    std::ostringstream Out;
    WriteManifest(Out, Catalogue, &Hashes, Names, Format, Order);
    return Out.str();
  }
  TCatalogue Catalogue;
  TChunkHashes Hashes;
  TFileNameTable Names;
};

TEST_F(ManifestTest, CsvInEachOrderWithNamesQuotedAndDefused) {
  const std::string Header = "ident,id,rdb,offset,size,ext,signature,name,hash\n";
  const std::string A = "7,1,0,300,20,,,\"a, \"\"b\"\".dds\",\n";
  const std::string B = "7,2,0,100,30,ogg,Ogg\xC3\xA9,\"'=cmd|' /C calc'!A0\",0000000000abcdef\n";
  const std::string C = "9,1,1,500,5,,,,\n";
  EXPECT_EQ(Write(TManifestFormat::Csv, TManifestOrder::Key), Header + A + B + C);
  EXPECT_EQ(Write(TManifestFormat::Csv, TManifestOrder::Catalogue), Header + C + B + A);
  // Sorted by rdb, then offset: (0,100), (0,300), (1,500).
  EXPECT_EQ(Write(TManifestFormat::Csv, TManifestOrder::File), Header + B + A + C);
  EXPECT_EQ(ParseManifestOrder("file"), TManifestOrder::File);
  EXPECT_FALSE(ParseManifestOrder("size"));
}

TEST_F(ManifestTest, JsonOneObjectALineWithNullForNoHash) {
  EXPECT_EQ(Write(TManifestFormat::Json, TManifestOrder::Key),
            "[\n"
            "  {\"ident\":7,\"id\":1,\"rdb\":0,\"offset\":300,\"size\":20,\"ext\":\"\","
            "\"signature\":\"\",\"name\":\"a, \\\"b\\\".dds\",\"hash\":null},\n"
            "  {\"ident\":7,\"id\":2,\"rdb\":0,\"offset\":100,\"size\":30,\"ext\":\"ogg\","
            "\"signature\":\"Ogg\xC3\xA9\",\"name\":\"=cmd|' /C calc'!A0\",\"hash\":"
            "\"0000000000abcdef\"},\n"
            "  {\"ident\":9,\"id\":1,\"rdb\":1,\"offset\":500,\"size\":5,\"ext\":\"\","
            "\"signature\":\"\",\"name\":\"\",\"hash\":null}\n"
            "]\n");
  // Entries and count are emptied together, so the count never exceeds the entries held.
  Catalogue.ChunkEntries.clear();
  Catalogue.ChunkCount = 0;
  EXPECT_EQ(Write(TManifestFormat::Json, TManifestOrder::Key), "[]\n");
}

} // namespace
