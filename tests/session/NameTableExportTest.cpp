// The name table written out as CSV and JSON: every entry in the table's order, names decoded
// to UTF-8 and quoted where CSV needs it, and whether the catalogue holds each chunk.

#include "session/NameTableExport.h"

#include "tests/extract/ExternalDecoder.h"
#include "tests/builder/ArchiveBuilder.h"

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

// A name a spreadsheet would run as a formula is written behind a ', inside quotes; the JSON
// keeps every name as it is. Python's csv module reads the fields back as written.
TEST(NameTableExport, CsvDefusesFormulasAndJsonKeepsThemExact) {
  TTable Table;
  const char* Names[] = {"=1+2", "+A1", "-2", "@SUM(A1)", "\t=x", "\r=x", "=a,\"b\"", "a=b", "'"};
  Table.Names.FileNameTable = {{7, {}}};
  for (uint32_t Id = 0; Id < std::size(Names); ++Id) {
    TFileNameEntry Entry;
    Entry.Id = Id;
    std::memcpy(Entry.Name, Names[Id], std::strlen(Names[Id]));
    Table.Names.FileNameTable[0].Entries.push_back(Entry);
  }
  Table.Names.Reindex();
  const std::string Csv = Table.Written(TNameTableFormat::Csv);
  EXPECT_EQ(Csv, "ident,id,name,in_catalogue\r\n"
                 "7,0,\"'=1+2\",false\r\n"
                 "7,1,\"'+A1\",true\r\n"
                 "7,2,\"'-2\",false\r\n"
                 "7,3,\"'@SUM(A1)\",false\r\n"
                 "7,4,\"'\t=x\",false\r\n"
                 "7,5,\"'\r=x\",false\r\n"
                 "7,6,\"'=a,\"\"b\"\"\",false\r\n"
                 "7,7,a=b,false\r\n"
                 "7,8,',false\r\n");
  const auto Json = nlohmann::json::parse(Table.Written(TNameTableFormat::Json));
  ASSERT_EQ(Json.size(), std::size(Names));
  for (size_t i = 0; i < std::size(Names); ++i)
    EXPECT_EQ(Json[i]["name"], Names[i]);

  if (!ProgramAvailable(kPython))
    GTEST_SKIP() << kPython << " is not there (none in a Windows build)";
  TTempFolder Temp("names-csv");
  WriteFileBytes(Temp.File("names.csv"), Bytes(Csv));
  const TProgramResult Read = RunProgram({kPython, "-c", R"(
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    print(json.dumps([row[2] for row in csv.reader(f)][1:]))
)",
                                          Temp.File("names.csv")});
  ASSERT_EQ(Read.ExitCode, 0) << Read.Output;
  EXPECT_EQ(nlohmann::json::parse(Read.Output),
            (nlohmann::json{"'=1+2", "'+A1", "'-2", "'@SUM(A1)", "'\t=x", "'\r=x", "'=a,\"b\"",
                            "a=b", "'"}));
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
