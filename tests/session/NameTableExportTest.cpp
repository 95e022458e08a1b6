// The name table written out as CSV and JSON: every entry in the table's order, names decoded
// to UTF-8 and quoted where CSV needs it, and whether the catalogue holds each chunk.

#include "NameTableExport.h"

#include "ArchiveBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>

namespace {

struct TTable {
  TFileNameTable Names;
  TCatalogue Catalogue;
  TTable() {
    auto Entry = [](uint32_t Id, const char* Name) {
      TFileNameEntry Made;
      Made.Id = Id;
      std::memcpy(Made.Name, Name, std::strlen(Name));
      return Made;
    };
    Names.FileNameTable = {
        {7, {Entry(3, "plain.txt"), Entry(1, "caf\xE9, \"quoted\".dds"), Entry(2, "two\r\nlines")}},
        {9, {Entry(5, "")}}};
    Names.Reindex();
    Catalogue.ChunkEntries = {UnprobedEntry(20, 7, 1, 4, 0), UnprobedEntry(40, 9, 5, 4, 0),
                              UnprobedEntry(60, 7, 3, 4, 0)};
    Catalogue.ChunkCount = 2; // the third entry is not valid: it does not count
  }
  std::string Written(TNameTableFormat Format) const {
    std::ostringstream Out;
    WriteNameTable(Out, Names, Catalogue, Format);
    return Out.str();
  }
};

} // namespace

TEST(NameTableExport, CsvQuotesOnlyWhatItMustAndEndsLinesWithCrLf) {
  EXPECT_EQ(TTable().Written(TNameTableFormat::Csv),
            "ident,id,name,in_catalogue\r\n"
            "7,3,plain.txt,false\r\n"
            "7,1,\"caf\xC3\xA9, \"\"quoted\"\".dds\",true\r\n"
            "7,2,\"two\r\nlines\",false\r\n"
            "9,5,,true\r\n");
}

TEST(NameTableExport, JsonIsAnArrayOfRecordsInTableOrder) {
  const auto Document = nlohmann::json::parse(TTable().Written(TNameTableFormat::Json));
  ASSERT_TRUE(Document.is_array());
  ASSERT_EQ(Document.size(), 4u);
  EXPECT_EQ(Document[1], (nlohmann::json{{"ident", 7},
                                         {"id", 1},
                                         {"name", "caf\xC3\xA9, \"quoted\".dds"},
                                         {"in_catalogue", true}}));
  EXPECT_EQ(Document[2]["name"], "two\r\nlines");
  EXPECT_EQ(Document[0]["in_catalogue"], false);
  std::ostringstream Empty;
  WriteNameTable(Empty, TFileNameTable{}, TCatalogue{}, TNameTableFormat::Json);
  EXPECT_EQ(nlohmann::json::parse(Empty.str()), nlohmann::json::array());
}

// Whether the catalogue holds an entry's chunk, for entries the table's own lookup never
// reaches: a repeated id, and a later group of an ident that appeared before.
TEST(NameTableExport, InCatalogueHoldsForRepeatedIdsAndRepeatedIdents) {
  auto Entry = [](uint32_t Id, const char* Name) {
    TFileNameEntry Made;
    Made.Id = Id;
    std::memcpy(Made.Name, Name, std::strlen(Name));
    return Made;
  };
  TFileNameTable Names;
  Names.FileNameTable = {{7, {Entry(4, "a"), Entry(9, "b"), Entry(4, "a again")}},
                         {8, {Entry(1, "c")}},
                         {7, {Entry(6, "d"), Entry(4, "e")}}};
  Names.Reindex();
  TCatalogue Catalogue;
  Catalogue.ChunkEntries = {UnprobedEntry(20, 7, 4, 4, 0), UnprobedEntry(40, 7, 6, 4, 0)};
  Catalogue.ChunkCount = 2;
  std::ostringstream Out;
  WriteNameTable(Out, Names, Catalogue, TNameTableFormat::Csv);
  EXPECT_EQ(Out.str(), "ident,id,name,in_catalogue\r\n"
                       "7,4,a,true\r\n"
                       "7,9,b,false\r\n"
                       "7,4,a again,true\r\n"
                       "8,1,c,false\r\n"
                       "7,6,d,true\r\n"
                       "7,4,e,true\r\n");
}
