// The search language: what parses and what is refused with which message, what each filter
// matches on a small catalogue, and the search of the demo archive against plain loops.

#include "search/ChunkQuery.h"

#include "catalogue/CatalogueDiff.h"

#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/DemoArchive.h"
#include "ident/FileNameTable.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace {

// Takes the chunk search from query text to result rows. TChunkQuery::Parse turns a text into a
// query, FindChunks runs it over a catalogue and its name table, and the entry indices in the rows
// are compared with the expected ones. For the catalogue built by hand those are written out as
// positions, so its order matters; for the demo archive they come from a predicate run over the
// same entries. Sorting is checked apart, on rows made without a query.
TChunkEntry Entry(uint32_t Ident, uint32_t Id, uint32_t Size, uint8_t File, const char* Sig,
                  const char* Ext) {
  TChunkEntry Made = UnprobedEntry(20, Ident, Id, Size, File);
  // A null Sig leaves the entry unprobed. With a Sig given, Ext must be given too, if only as "",
  // because its length is read. At most four bytes of each are copied, without a terminator.
  if (Sig) {
    std::memcpy(Made.Signature, Sig, std::min<size_t>(std::strlen(Sig), 4));
    std::memcpy(Made.Extension, Ext, std::min<size_t>(std::strlen(Ext), 4));
  }
  return Made;
}

struct TSmallCatalogue {
  TCatalogue Catalogue;
  TFileNameTable Names;
};

// 0: a probed texture with a name, 1: an unprobed one, 2: a sound of another ident and file,
// 3: a probed chunk without a name.
TSmallCatalogue Small() {
  TSmallCatalogue Made;
  // The sizes sit on the limits the queries use: 2048 is exactly 2k, 1024 exactly 1k and 3 * 1024
  // * 1024 exactly 3M, so mixing up > with >= or < with <= changes a result.
  Made.Catalogue.ChunkEntries = {
      Entry(100, 1, 2048, 0, "DDS ", "dds"), Entry(100, 2, 500, 0, nullptr, nullptr),
      Entry(200, 41, 3 * 1024 * 1024, 3, "OggS", "ogg"), Entry(200, 42, 1024, 0, "....", "")};
  // Must follow the number of entries above, since only counted entries are valid.
  Made.Catalogue.ChunkCount = 4;
  auto Group = [](uint32_t Ident, std::vector<std::pair<uint32_t, std::string>> Named) {
    TFileNames Names;
    Names.Ident = Ident;
    for (const auto& [Id, Text] : Named) {
      TFileNameEntry Item;
      Item.Id = Id;
      // Copies neither a terminator nor checks the length, so a name added here has to fit in
      // Item.Name.
      std::memcpy(Item.Name, Text.data(), Text.size());
      Names.Entries.push_back(Item);
    }
    return Names;
  };
  Made.Names.FileNameTable = {
      Group(100, {{1, "textures/Stone_Wall.dds"}, {2, "textures/stone_floor.dds"}}),
      Group(200, {{41, "sound/Wall_hit.ogg"}})};
  // The groups were assigned straight to the table, so the index for lookups has to be rebuilt
  // after them.
  Made.Names.Reindex();
  return Made;
}

// Also expects the search to run to its end. The set drops the order of the rows and would hide a
// repeated one; the demo archive test compares lists instead.
std::set<int32_t> Found(const TSmallCatalogue& Where, const TChunkQuery& Query) {
  std::vector<TChunkRow> Rows;
  EXPECT_TRUE(FindChunks(Query, Where.Catalogue, Where.Names, Rows));
  std::set<int32_t> Indices;
  for (const TChunkRow& Row : Rows)
    Indices.insert(Row.EntryIndex);
  return Indices;
}

} // namespace

TEST(ChunkQuery, RefusesWhatItCannotReadWithAMessage) {
  const struct {
    const char* Text;
    const char* Error; // nullptr: parses
  } Cases[] = {
      {"", nullptr},
      {"   ", nullptr},
      {"stone wall", nullptr},
      {"EXT:DDS sig:OggS ident:1000001 id:41 file:3", nullptr},
      {"ident:$F4241 id:$ffffffff", nullptr},
      {"size:>1M size:<100k size:>=0 size:<=2K size:=5 size:7m", nullptr},
      {"/a b/ wall", nullptr}, // a pattern may hold spaces
      {"/a\\/ b/", nullptr},   // an escaped slash does not close it
      {"foo:bar", "Unknown filter foo:"},
      {"id:", "id: needs a value"},
      {"ident:x", "Bad number x for ident:"},
      {"ident:4294967296", "Bad number 4294967296"},
      {"file:$", "Bad number $"},
      {"sig:OggSx", "sig: takes at most four characters"},
      {"size:>1.5M", "Bad size >1.5M"},
      {"size:>", "Bad size >"},
      {"size:M", "Bad size M"},
      {"size:99999999999999999999", "Bad size"},
      {"size:>18014398509481984M", "Bad size"}, // overflows 64 bits in bytes
      {"/st(one/", "Bad pattern /st(one/: missing )"},
      {"/abc", "has no closing /"},
      {"//", "The pattern // is empty"},
      // content filters
      {"has:OggS has16:Stone hex:4F676753 content:/Og+S/", nullptr},
      {"has:\"stone wall\" hex:\"4f 67 67 53\" content:/a b/ wall", nullptr},
      {"has:\"say \\\"hi\\\"\"", nullptr}, // an escaped quote inside
      {"has:", "has: needs a value"},
      {"has:\"\"", "has: needs a value"},
      {"has:\"open", "The text \"open has no closing \""},
      {"has:\"a\"b", "Put a space after the closing \" of has:\"a\""},
      {"hex:4F6", "Bad hex 4F6 for hex:"},
      {"hex:4G", "Bad hex 4G for hex:"},
      {"hex:\"4 F\"", "Bad hex 4 F for hex:"}, // spaces between bytes only
      {"hex:\" \"", "Bad hex"},
      {"content:OggS", "content: takes a pattern between slashes"},
      {"content:/(a/", "Bad pattern /(a/: missing )"},
      {"content:/ab", "The pattern /ab has no closing /"},
      {"content://", "The pattern // is empty"},
      // change filters: the parse alone; whether a comparison is open is the caller's to say
      {"change:added change:CHANGED change:removed change:any", nullptr},
      {"change:", "change: needs a value"},
      {"change:moved", "Bad change moved for change: (added, changed, removed or any)"},
      {"change:add", "Bad change add"},
      {"contents:/a/", "Unknown filter contents: (the filters are ext: sig: ident: id: file: "
                       "size: has: has16: hex: content: change:)"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    std::string Error;
    const auto Query = TChunkQuery::Parse(Case.Text, &Error);
    if (!Case.Error) {
      EXPECT_TRUE(Query.has_value()) << Error;
      continue;
    }
    EXPECT_FALSE(Query.has_value());
    EXPECT_NE(Error.find(Case.Error), std::string::npos) << Error;
  }
}

TEST(ChunkQuery, EachFilterMatchesWhatItSays) {
  const TSmallCatalogue Where = Small();
  const struct {
    const char* Text;
    std::set<int32_t> Expected;
  } Cases[] = {
      {"", {0, 1, 2, 3}},      {"stone", {0, 1}},     {"STONE wall", {0}}, // every word, any case
      {"wall", {0, 2}},                        // only the name: no entry without one
      {"dds", {0, 1}},                         // the name's text, not the Ext column
      {"ext:dds", {0}},                        // an unprobed entry has no extension yet
      {"ext:DDS", {0}},        {"ext:dd", {}}, // whole, not a prefix
      {"sig:Ogg", {2}},                        // a prefix
      {"sig:ogg", {}},                         // case-sensitive
      {"sig:.", {3}},          {"ident:200", {2, 3}}, {"ident:$C8", {2, 3}},
      {"id:41", {2}},          {"file:3", {2}},       {"size:>1M", {2}},
      {"size:>=3M", {2}},      {"size:<=1k", {1, 3}}, {"size:<1024", {1}},
      {"size:2k", {0}},        {"size:=2048", {0}},   {"/^textures/.*\\.dds$/", {0, 1}},
      {"/WALL/", {0, 2}},      // case-insensitive, anywhere in the name
      {"/./", {0, 1, 2}},      // named entries only
      {"wall ident:100", {0}}, // all parts must hold
      {"ext:dds ext:ogg", {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    std::string Error;
    const auto Query = TChunkQuery::Parse(Case.Text, &Error);
    // Stops here on a refused text, because the next check dereferences the query.
    ASSERT_TRUE(Query.has_value()) << Error;
    EXPECT_EQ(Found(Where, *Query), Case.Expected);
  }
  // Without the restriction "wall" finds entries 0 and 2; entry 0 has ident 100 and must drop out.
  auto InIdent = TChunkQuery::Parse("wall");
  InIdent->RestrictToIdent(200);
  EXPECT_EQ(Found(Where, *InIdent), (std::set<int32_t>{2}));
}

// A query costs each entry a test per part: repeats cost nothing, and there is a cap.
TEST(ChunkQuery, APartGivenTwiceCountsOnceAndAQueryHoldsAtMost64Parts) {
  const TSmallCatalogue Where = Small();
  std::string Repeated;
  for (int i = 0; i < 20000; ++i)
    Repeated += "Stone STONE ";
  Repeated += "/wall/ /wall/ ident:100 ident:$64 size:>=2k size:>=2048 ext:dds EXT:dds";
  std::string Error;
  const auto Many = TChunkQuery::Parse(Repeated, &Error);
  ASSERT_TRUE(Many.has_value()) << Error;
  EXPECT_EQ(Found(Where, *Many), (std::set<int32_t>{0}));

  std::string Full; // kMaxQueryParts different words, each twice
  for (size_t i = 0; i < kMaxQueryParts; ++i)
    Full += "w" + std::to_string(i) + " W" + std::to_string(i) + " ";
  EXPECT_TRUE(TChunkQuery::Parse(Full + "w0 W1", &Error).has_value()) << Error;
  for (const char* Extra :
       {"w64", "/w0/", "ext:x", "sig:x", "ident:1", "id:1", "file:1", "size:1"}) {
    SCOPED_TRACE(Extra);
    Error.clear();
    EXPECT_FALSE(TChunkQuery::Parse(Full + Extra, &Error).has_value());
    EXPECT_EQ(Error, "More than 64 different parts in one query");
  }
}

// Typed text is UTF-8, the names Windows-1252: a character the code page lacks is in no name,
// and must not turn into a '?', which a pattern would take for "maybe".
TEST(ChunkQuery, TypedTextIsReadAsWindows1252AndRefusesWhatNoNameHolds) {
  TSmallCatalogue Where = Small();
  TFileNameEntry& Sound = Where.Names.FileNameTable[1].Entries[0];
  std::memset(Sound.Name, 0, sizeof Sound.Name);
  std::strcpy(Sound.Name, "sound/Mur_bris\xE9\x80.ogg"); // "brisé€" in Windows-1252
  Where.Names.Reindex();
  const struct {
    const char* Text;
    std::set<int32_t> Expected;
  } Finds[] = {
      {"bris\xC3\xA9\xE2\x82\xAC", {2}}, // "brisé€"
      {"/\xC3\xA9\xE2\x82\xAC\\./", {2}},
      {"/[\xC3\xA9q]/", {2}},
      {"bris\xE9", {2}}, // a byte that is no UTF-8 is taken as it is
      {"/r\?/", {0, 1, 2}},
  };
  for (const auto& Case : Finds) {
    SCOPED_TRACE(Case.Text);
    std::string Error;
    const auto Query = TChunkQuery::ParseUtf8(Case.Text, &Error);
    ASSERT_TRUE(Query.has_value()) << Error;
    EXPECT_EQ(Found(Where, *Query), Case.Expected);
  }
  // U+0109 and U+212A (the Kelvin sign, which a pattern in any case would take for k).
  for (const char* Text : {"z\xC4\x89", "/z\xC4\x89/", "/\xC4\x89/", "/[\xC4\x89x]/",
                           "stone \xC4\x89", "ext:\xC4\x89", "sig:\xC4\x89", "/\xE2\x84\xAA/"}) {
    SCOPED_TRACE(Text);
    std::string Error;
    EXPECT_FALSE(TChunkQuery::ParseUtf8(Text, &Error).has_value());
    const std::string Lacking = std::string(Text).ends_with("\xAA/") ? "\xE2\x84\xAA" : "\xC4\x89";
    EXPECT_EQ(Error,
              "No name holds " + Lacking + ": the game's names are Windows-1252, which lacks it");
  }
  // The content filters: has: and content: look for the Windows-1252 bytes, has16: for UTF-16
  // code units, which hold every character.
  const struct {
    const char* Text;
    const char* Needle; // nullptr: refused
    size_t Length;
  } Contents[] = {
      {"has:bris\xC3\xA9\xE2\x82\xAC", "bris\xE9\x80", 6},
      {"has16:\xC3\xA9\xE2\x82\xAC", "\xE9\x00\xAC\x20", 4},
      {"has16:\xC4\x89\xF0\x9F\x98\x80", "\x09\x01\x3D\xD8\x00\xDE", 6}, // a surrogate pair
      {"has16:\xE9", "\xE9\x00", 2}, // a byte that is no UTF-8 is read as Windows-1252
      {"has:\xC4\x89", nullptr, 0},
      {"content:/\xC4\x89/", nullptr, 0},
  };
  for (const auto& Case : Contents) {
    SCOPED_TRACE(Case.Text);
    std::string Error;
    const auto Query = TChunkQuery::ParseUtf8(Case.Text, &Error);
    if (!Case.Needle) {
      EXPECT_FALSE(Query.has_value());
      EXPECT_EQ(Error, "has: and content: read Windows-1252, which lacks \xC4\x89 (has16: finds "
                       "it in UTF-16)");
      continue;
    }
    ASSERT_TRUE(Query.has_value()) << Error;
    ASSERT_EQ(Query->ContentParts().size(), 1u);
    EXPECT_EQ(Query->ContentParts()[0].Needle, std::string(Case.Needle, Case.Length));
  }
  // The other messages quote the text as it was typed.
  std::string Error;
  EXPECT_FALSE(TChunkQuery::ParseUtf8("/\xC3\xA9(/", &Error).has_value());
  EXPECT_TRUE(Error.starts_with("Bad pattern /\xC3\xA9(/: ")) << Error;
  EXPECT_FALSE(TChunkQuery::ParseUtf8("\xC3\xA9:x", &Error).has_value());
  EXPECT_TRUE(Error.starts_with("Unknown filter \xC3\xA9:")) << Error;
}

// What each change: filter takes, for every kind of difference a comparison names; 0 is an
// unchanged entry and dfRemoved alone is what a removed row has.
TEST(ChunkQuery, ChangeFiltersTakeTheFlagsTheyName) {
  const uint8_t Flags[] = {0,       dfAdded,  dfRemoved,           dfChanged,
                           dfMoved, dfRenamed, dfChanged | dfRenamed, dfMoved | dfSizesOnly};
  struct TCase {
    const char* Text;
    std::vector<bool> Takes; // for each of Flags
  };
  const TCase Cases[] = {
      {"", {true, true, true, true, true, true, true, true}},
      {"change:added", {false, true, false, false, false, false, false, false}},
      {"change:removed", {false, false, true, false, false, false, false, false}},
      {"change:changed", {false, false, false, true, false, false, true, false}},
      // any difference at all: moved and renamed too
      {"change:any", {false, true, true, true, true, true, true, true}},
      {"change:any change:changed", {false, false, false, true, false, false, true, false}},
      {"change:added change:removed", {false, false, false, false, false, false, false, false}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    const auto Query = TChunkQuery::Parse(Case.Text);
    ASSERT_TRUE(Query.has_value());
    EXPECT_EQ(Query->HasChangeParts(), std::strlen(Case.Text) > 0);
    for (size_t i = 0; i < std::size(Flags); ++i)
      EXPECT_EQ(Query->MatchesChange(Flags[i]), Case.Takes[i]) << "flags " << int(Flags[i]);
  }
}

// The search finds by the changes the query was given, with its other parts; without them a
// change: filter finds nothing rather than everything.
TEST(ChunkQuery, FindingTestsTheChangesGivenWithTheQuery) {
  const TSmallCatalogue Small4 = Small();
  auto Found = [&](const char* Text, std::shared_ptr<const std::vector<uint8_t>> Changes) {
    auto Query = TChunkQuery::Parse(Text);
    EXPECT_TRUE(Query.has_value());
    if (Changes)
      Query->SetEntryChanges(std::move(Changes));
    std::vector<TChunkRow> Rows;
    EXPECT_TRUE(FindChunks(*Query, Small4.Catalogue, Small4.Names, Rows));
    std::vector<int32_t> Indices;
    for (const TChunkRow& Row : Rows)
      Indices.push_back(Row.EntryIndex);
    return Indices;
  };
  // 0 changed, 1 unchanged, 2 added, 3 moved; a list one short leaves the last unknown.
  const auto Changes = std::make_shared<const std::vector<uint8_t>>(
      std::vector<uint8_t>{dfChanged, 0, dfAdded, dfMoved});
  const auto Short = std::make_shared<const std::vector<uint8_t>>(
      std::vector<uint8_t>{dfChanged, 0, dfAdded});
  EXPECT_EQ(Found("change:changed", Changes), (std::vector<int32_t>{0}));
  EXPECT_EQ(Found("change:added", Changes), (std::vector<int32_t>{2}));
  EXPECT_EQ(Found("change:any", Changes), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(Found("change:any ident:200", Changes), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Found("change:any wall", Changes), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Found("change:removed", Changes), (std::vector<int32_t>{}));
  EXPECT_EQ(Found("change:any", Short), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Found("change:any", nullptr), (std::vector<int32_t>{}));
  // The changes only count for change: filters.
  EXPECT_EQ(Found("ident:100", Changes), (std::vector<int32_t>{0, 1}));
}

TEST(ChunkQuery, FindingNeverProbesAndStopsWhenCancelled) {
  TSmallCatalogue Where = Small();
  // A copy taken before the search. Entry 1 is unprobed, so a search for ext: that probed it would
  // change its bytes and fail the comparison.
  const TChunkEntryTable Before = Where.Catalogue.ChunkEntries;
  std::vector<TChunkRow> Rows;
  EXPECT_TRUE(FindChunks(*TChunkQuery::Parse("ext:dds"), Where.Catalogue, Where.Names, Rows));
  EXPECT_EQ(std::memcmp(Where.Catalogue.ChunkEntries.data(), Before.data(),
                        Before.size() * sizeof(TChunkEntry)),
            0);
  // Emptied so that the last check speaks for the cancelled search alone. An empty query matches
  // all four entries, so no rows can only mean that the callback's true stopped it.
  Rows.clear();
  EXPECT_FALSE(
      FindChunks(*TChunkQuery::Parse(""), Where.Catalogue, Where.Names, Rows, [] { return true; }));
  EXPECT_TRUE(Rows.empty());
}

TEST(ChunkQuery, SearchOfTheDemoArchiveAgreesWithPlainLoops) {
  TTempFolder Temp("search-demo");
  const TDemoInstallation Installed =
      WriteDemoInstallation(Temp.Path() + "home", Temp.Path() + "RDB", TestPayload);
  ASSERT_TRUE(Installed.Written);
  TRdbFileSet Files;
  Files.RdbFolder = Installed.RdbFolder;
  OpenRdbFiles(Files);
  TFileNameTable Names;
  LoadFileNameTable(Names, Installed.HomeFolder);
  TCatalogue Catalogue;
  // Built in memory from the same TestPayload as the installation on disk, as the probing below
  // reads those files at these entries' places.
  Catalogue.ChunkEntries = MakeDemoArchive(TestPayload).Archive.DataScanEntries();
  Catalogue.ChunkCount = static_cast<int32_t>(Catalogue.ChunkEntries.size());
  // Every other entry probed: ext: and sig: must see those and only those.
  for (size_t i = 0; i < Catalogue.ChunkEntries.size(); i += 2)
    if (TQeFile* File = Files.FileFor(Catalogue.ChunkEntries[i].FileNumber))
      ProbeChunkHeader(Catalogue.ChunkEntries[i], *File, Names);

  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 can be.
  auto Lower = [](std::string Text) {
    for (char& Char : Text)
      Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
    return Text;
  };
  // Each predicate restates its query without the parser. $F424B is 1000011, and "1k" is 1024,
  // excluded by > and included by >=.
  const struct {
    const char* Text;
    std::function<bool(const TChunkEntry&)> Plain;
  } Cases[] = {
      {"SKY dds",
       [&](const TChunkEntry& E) {
         const std::string Name = Lower(Names.LookupFileName(E.Ident, E.Id));
         return Name.find("sky") != std::string::npos && Name.find("dds") != std::string::npos;
       }},
      {"ext:ogg", [](const TChunkEntry& E) { return IsProbed(E) && ExtensionText(E) == "ogg"; }},
      {"sig:LIP size:>1k",
       [](const TChunkEntry& E) {
         return IsProbed(E) && SignatureText(E).starts_with("LIP") && E.Size > 1024;
       }},
      {"ident:$F424B", [](const TChunkEntry& E) { return E.Ident == 1000011; }},
      {"file:1 size:>=1k",
       [](const TChunkEntry& E) { return E.FileNumber == 1 && E.Size >= 1024; }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    std::vector<TChunkRow> Rows;
    // The query is dereferenced unchecked, so a case added above must parse.
    ASSERT_TRUE(FindChunks(*TChunkQuery::Parse(Case.Text), Catalogue, Names, Rows));
    std::vector<int32_t> Expected;
    for (size_t i = 0; i < Catalogue.ValidCount(); ++i)
      if (Case.Plain(Catalogue.ChunkEntries[i]))
        Expected.push_back(static_cast<int32_t>(i));
    std::vector<int32_t> Got;
    for (const TChunkRow& Row : Rows)
      Got.push_back(Row.EntryIndex);
    EXPECT_EQ(Got, Expected); // catalogue order
    // Two empty lists would agree and prove nothing, so every case has to find something.
    EXPECT_FALSE(Expected.empty()) << "the case finds nothing in the demo archive";
  }
}

TEST(ChunkQuery, TheIdentColumnSortsByIdentThenCatalogueOrder) {
  const TSmallCatalogue Where = Small();
  std::vector<TChunkRow> Rows{{3}, {0}, {2}, {1}};
  // The true asks for descending order, which turns round ties as well: 3 and 2 share ident 200, 1
  // and 0 share 100. The rows start with 0 before 1, so a sort that merely kept ties as they came
  // would give 3, 2, 0, 1 and fail.
  SortChunkRows(Rows, Where.Catalogue, Where.Names, TSortKey{ccIdent, true});
  std::vector<int32_t> Order;
  for (const TChunkRow& Row : Rows)
    Order.push_back(Row.EntryIndex);
  EXPECT_EQ(Order, (std::vector<int32_t>{3, 2, 1, 0}));
}
