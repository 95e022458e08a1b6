#include "ident/FileNameTable.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// The lookup as the table itself defines it: the first group of the ident, then the first
// entry of that group with the id, the name up to its first zero byte.
std::string LinearLookup(const TFileNameTable& Table, uint32_t Ident, uint32_t Id) {
  for (size_t g = 0; g < Table.GroupCount(); ++g) {
    if (Table.GroupIdent(g) != Ident)
      continue;
    for (size_t e = 0; e < Table.EntryCount(g); ++e)
      if (Table.EntryId(g, e) == Id) {
        std::string_view Name = Table.EntryName(g, e);
        return std::string(Name.substr(0, Name.find('\0')));
      }
    return {};
  }
  return {};
}

// The slot a key had in a table of 2^18 slots under the index's former hash, which was the
// same in every run: (key * 0x9E3779B97F4A7C15) >> 32, masked. A file could pick its keys so
// that they all fall into a few slots, and each insert and lookup then walked all of them.
uint64_t UnseededSlot(uint64_t Key) {
  return ((Key * 0x9E3779B97F4A7C15ull) >> 32) & ((uint64_t{1} << 18) - 1);
}

// The first Count numbers from 1 up whose unseeded slot, as a key on their own, is one of the
// first 64: keys piled into one run of slots of any table up to 2^18 slots. Ids found so are
// far apart, so a group of them does not count up and is indexed by hash.
std::vector<uint32_t> PiledUpNumbers(size_t Count) {
  std::vector<uint32_t> Found;
  for (uint32_t n = 1; Found.size() < Count; ++n)
    if (UnseededSlot(n) < 64)
      Found.push_back(n);
  return Found;
}

class FileNameTableTest : public ::testing::Test {
protected:
  void Load(const std::vector<TNameGroup>& Groups,
            std::optional<uint32_t> GroupCount = std::nullopt) {
    WriteFileNameTable(Path(), Groups, GroupCount);
    LoadFileNameTable(Table, Home.Path());
  }
  void LoadBytes(const TBytes& Content) {
    WriteFileBytes(Path(), Content);
    LoadFileNameTable(Table, Home.Path());
  }
  std::string Path() const { return Home.File(kFileNameTableName); }
  size_t EntryCount() const {
    size_t Count = 0;
    for (size_t g = 0; g < Table.GroupCount(); ++g)
      Count += Table.EntryCount(g);
    return Count;
  }

  TTempFolder Home{"filenames"};
  TFileNameTable Table;
};

} // namespace

TEST_F(FileNameTableTest, NamesAreFoundByIdentAndId) {
  Load({{1010013, {{5, "a.jpg"}, {6, "gui_frame.tga"}}}, {7, {{5, "sound.ogg"}}}, {8, {}}});
  ASSERT_EQ(Table.GroupCount(), 3u);
  EXPECT_EQ(Table.LookupFileName(1010013, 5), "a.jpg");
  EXPECT_EQ(Table.LookupFileName(1010013, 6), "gui_frame.tga");
  EXPECT_EQ(Table.LookupFileName(7, 5), "sound.ogg");
  EXPECT_EQ(Table.LookupFileName(7, 6), "");
  EXPECT_EQ(Table.LookupFileName(8, 0), "");
  EXPECT_EQ(Table.LookupFileName(9, 5), "");
}

TEST_F(FileNameTableTest, LongNamesAreCutAndTheNextEntryIsStillFound) {
  const std::string Long(200, 'L');
  const std::string Exact(128, 'E');
  Load({{1, {{1, Long}, {2, "after the long one"}, {3, Exact}, {4, std::string("ab\0cd", 5)}}}});
  ASSERT_EQ(Table.GroupCount(), 1u);
  ASSERT_EQ(Table.EntryCount(0), 4u);
  EXPECT_EQ(Table.LookupFileName(1, 1), Long.substr(0, 128));
  EXPECT_EQ(Table.EntryName(0, 0), Long.substr(0, 128));
  EXPECT_EQ(Table.LookupFileName(1, 2), "after the long one");
  EXPECT_EQ(Table.LookupFileName(1, 3), Exact);
  EXPECT_EQ(Table.LookupFileName(1, 4), "ab");
  EXPECT_EQ(Table.EntryName(0, 3), std::string_view("ab\0cd", 5));
}

TEST_F(FileNameTableTest, OnlyTheFirstGroupAndFirstEntryCount) {
  Load({{3, {{1, "first"}, {1, "second of id 1"}}}, {3, {{1, "later group"}, {2, "only later"}}}});
  EXPECT_EQ(Table.LookupFileName(3, 1), "first");
  EXPECT_EQ(Table.LookupFileName(3, 2), "");
}

TEST_F(FileNameTableTest, ReloadReplacesTheWholeTable) {
  Load({{1, {{1, std::string(100, 'x')}, {2, "only in the first file"}}}});
  Load({{1, {{1, "short"}}}});
  EXPECT_EQ(Table.LookupFileName(1, 1), "short");
  EXPECT_EQ(Table.LookupFileName(1, 2), "");
  ASSERT_EQ(Table.GroupCount(), 1u);
  ASSERT_EQ(Table.EntryCount(0), 1u);
  EXPECT_EQ(Table.EntryName(0, 0), "short");
}

TEST_F(FileNameTableTest, MissingFileOrFolderLeavesTheTable) {
  Load({{1, {{1, "kept"}}}});
  std::filesystem::remove(Path());
  LoadFileNameTable(Table, Home.Path());
  EXPECT_EQ(Table.LookupFileName(1, 1), "kept");
  Home.SubFolder(kFileNameTableName);
  LoadFileNameTable(Table, Home.Path());
  EXPECT_EQ(Table.LookupFileName(1, 1), "kept");

  TFileNameTable Empty;
  LoadFileNameTable(Empty, Home.Path() + "absent/");
  EXPECT_EQ(Empty.GroupCount(), 0u);
  EXPECT_EQ(Empty.LookupFileName(0, 0), "");
}

TEST_F(FileNameTableTest, ShortOrOverclaimingFilesLoadWhatLiesWhollyInside) {
  struct TCase {
    const char* What;
    TBytes Content;
    std::vector<size_t> EntriesPerGroup; // what is loaded
  };
  const TBytes Whole = FileNameTableBytes({{1, {{1, "one"}, {2, "two"}}}, {2, {{1, "three"}}}});
  auto Cut = [&Whole](size_t Size) { return TBytes(Whole.begin(), Whole.begin() + Size); };
  // Layout: 16 bytes, group 1 header at 16, entries at 24 (11 bytes) and 35 (11 bytes),
  // group 2 header at 46, its entry at 54 (13 bytes), end at 67.
  const TCase Cases[] = {
      {"empty file", {}, {}},
      {"15 bytes", Cut(15), {}},
      {"header only", Cut(16), {}},
      {"half a group header", Cut(20), {}},
      {"group header, no entry", Cut(24), {0}},
      {"name cut", Cut(33), {0}},
      {"first entry whole", Cut(35), {1}},
      {"second group header cut", Cut(50), {2}},
      {"last name cut", Cut(66), {2, 0}},
      {"whole", Whole, {2, 1}},
      {"group count too large",
       FileNameTableBytes({{1, {{1, "one"}}}}, /*GroupCountOverride=*/0xFFFFFFFF),
       {1}},
      {"entry count too large", FileNameTableBytes({{1, {{1, "one"}}, 0xFFFFFFFF}}), {1}},
      {"name length too large",
       FileNameTableBytes({{1, {{1, "one"}, {2, "two", 0xFFFFFFFF}}}}),
       {1}},
      {"group count 0", FileNameTableBytes({{1, {{1, "one"}}}}, 0), {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    Load({{9, {{9, "from an earlier file"}}}});
    LoadBytes(Case.Content);
    std::vector<size_t> Loaded;
    for (size_t g = 0; g < Table.GroupCount(); ++g)
      Loaded.push_back(Table.EntryCount(g));
    EXPECT_EQ(Loaded, Case.EntriesPerGroup);
    EXPECT_EQ(Table.LookupFileName(9, 9), ""); // the file was there: the old table is gone
    if (!Loaded.empty() && Loaded[0] > 0) {
      EXPECT_EQ(Table.LookupFileName(1, 1), "one");
    }
  }
}

TEST_F(FileNameTableTest, HashedLookupAnswersAsTheLinearSearch) {
  // Many duplicate idents and ids, so the first-group and first-entry rules matter.
  std::mt19937 Random(20110605);
  std::vector<TNameGroup> Groups;
  for (int g = 0; g < 40; ++g) {
    std::vector<TNameEntry> Entries;
    const int Count = static_cast<int>(Random() % 30);
    for (int e = 0; e < Count; ++e)
      Entries.emplace_back(Random() % 20, "n" + std::to_string(g) + "_" + std::to_string(e));
    Groups.emplace_back(Random() % 12, std::move(Entries));
  }
  Load(Groups);
  ASSERT_EQ(Table.GroupCount(), 40u);
  int Found = 0;
  for (uint32_t Ident = 0; Ident < 13; ++Ident)
    for (uint32_t Id = 0; Id < 21; ++Id) {
      std::string Expected = LinearLookup(Table, Ident, Id);
      EXPECT_EQ(Table.LookupFileName(Ident, Id), Expected) << Ident << ":" << Id;
      Found += !Expected.empty();
    }
  EXPECT_GT(Found, 50);
}

TEST_F(FileNameTableTest, IdsThatCountUpAndIdsThatDoNot) {
  Load({{1, {{5, "five"}, {6, "six"}, {7, "seven"}}},
        {2, {{5, "a"}, {6, "b"}, {6, "second six"}}},
        {3, {{9, "nine"}, {8, "eight"}}},
        {4, {{0xFFFFFFFE, "max-1"}, {0xFFFFFFFF, "max"}}},
        {5, {{0xFFFFFFFF, "max first"}, {0, "zero after"}}},
        {1, {{8, "later group of 1"}}}});
  struct TCase {
    uint32_t Ident, Id;
    const char* Name;
  };
  const TCase Cases[] = {{1, 4, ""},
                         {1, 5, "five"},
                         {1, 7, "seven"},
                         {1, 8, ""},
                         {2, 6, "b"},
                         {2, 7, ""},
                         {3, 8, "eight"},
                         {3, 9, "nine"},
                         {3, 10, ""},
                         {4, 0, ""},
                         {4, 0xFFFFFFFF, "max"},
                         {4, 0xFFFFFFFD, ""},
                         {5, 0, "zero after"},
                         {5, 0xFFFFFFFF, "max first"},
                         {6, 5, ""}};
  for (const auto& Case : Cases) {
    EXPECT_EQ(Table.LookupFileName(Case.Ident, Case.Id), Case.Name) << Case.Ident << ":" << Case.Id;
    EXPECT_EQ(Table.LookupFileName(Case.Ident, Case.Id), LinearLookup(Table, Case.Ident, Case.Id));
  }
}

TEST_F(FileNameTableTest, HandBuiltTablesTakeEffectOnReindex) {
  TFileNames Group{1, {}};
  TFileNameEntry Entry;
  Entry.Id = 2;
  std::memcpy(Entry.Name, "by hand", 7);
  Group.Entries.push_back(Entry);
  std::memset(Entry.Name, 'x', sizeof Entry.Name); // 128 bytes, no terminator
  Entry.Id = 3;
  Group.Entries.push_back(Entry);
  Table.FileNameTable = {Group};
  Table.Reindex();
  EXPECT_EQ(Table.LookupFileName(1, 2), "by hand");
  EXPECT_EQ(Table.LookupFileName(1, 3), std::string(128, 'x'));

  // Changing the groups without a Reindex leaves the table as it was, and never dangling.
  Table.FileNameTable.clear();
  Table.FileNameTable.shrink_to_fit();
  EXPECT_EQ(Table.LookupFileName(1, 2), "by hand");
  Table.Reindex();
  EXPECT_EQ(Table.LookupFileName(1, 2), "");

  // A load replaces a hand-built table, and a copy keeps its names after the original goes.
  Load({{1, {{2, "from the file"}}}});
  EXPECT_TRUE(Table.FileNameTable.empty());
  TFileNameTable Copy = Table;
  Table = TFileNameTable();
  EXPECT_EQ(Copy.LookupFileName(1, 2), "from the file");
}

TEST_F(FileNameTableTest, KeysPiledUpUnderAnUnseededHashAreAllFound) {
  // Idents that are multiples of 2^18 add nothing to the slot bits of an (ident, id) key, so
  // every group's ids land where the ids alone would: all in the first 64 slots.
  const std::vector<uint32_t> Ids = PiledUpNumbers(8);
  const std::vector<uint32_t> Idents = PiledUpNumbers(1500);
  auto Name = [](uint32_t Ident, uint32_t Id) {
    return std::to_string(Ident) + "_" + std::to_string(Id);
  };
  struct TCase {
    const char* What;
    std::vector<uint32_t> Idents;
    std::vector<uint32_t> Ids;
  };
  std::vector<uint32_t> Multiples;
  for (uint32_t k = 1; k <= 1500; ++k)
    Multiples.push_back(k << 18);
  const TCase Cases[] = {
      {"ids of groups that do not count up", Multiples, Ids},
      {"idents of groups that count up", Idents, {7, 8, 9}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // Each group repeats its first id with another name, and a later group repeats the
    // ident: neither may ever be found.
    std::vector<TNameGroup> Groups;
    for (uint32_t Ident : Case.Idents) {
      std::vector<TNameEntry> Entries;
      for (uint32_t Id : Case.Ids)
        Entries.emplace_back(Id, Name(Ident, Id));
      if (Case.Ids.size() > 3)
        Entries.emplace_back(Case.Ids[0], "second entry");
      Groups.emplace_back(Ident, std::move(Entries));
    }
    Groups.emplace_back(Case.Idents[0], std::vector<TNameEntry>{{Case.Ids[0] + 1, "later group"}});
    Load(Groups);

    size_t Found = 0;
    for (uint32_t Ident : Case.Idents) {
      for (uint32_t Id : Case.Ids) {
        ASSERT_EQ(Table.LookupFileName(Ident, Id), Name(Ident, Id)) << Ident << ":" << Id;
        ++Found;
      }
      // Absent keys near the piled-up ones: the next id, and the same ids under ident + 1.
      EXPECT_EQ(Table.LookupFileName(Ident, Case.Ids.back() + 1), "") << Ident;
      EXPECT_EQ(Table.LookupFileName(Ident + 1, Case.Ids[0]), "") << Ident;
    }
    EXPECT_EQ(Found, Case.Idents.size() * Case.Ids.size());
    for (uint32_t Ident : {Case.Idents.front(), Case.Idents.back()})
      for (uint32_t Id : Case.Ids)
        EXPECT_EQ(Table.LookupFileName(Ident, Id), LinearLookup(Table, Ident, Id));
  }
}
