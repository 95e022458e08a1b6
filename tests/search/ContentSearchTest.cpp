// The search of chunks' bytes: the first match of each chunk found, only inside the chunk,
// through pieces of large chunks, on one thread or many alike, with what it read, the data
// files it could not read said once, and a stop keeping the rows searched whole.

#include "search/ContentSearch.h"

#include "catalogue/RdbFiles.h"
#include "search/ChunkQuery.h"
#include "support/WorkerPool.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using THits = std::map<std::pair<uint32_t, uint32_t>, uint64_t>; // ident:id -> match

// Two data files: small chunks side by side, two larger than a piece, one whose catalogue
// size runs past the end of its file.
class ContentSearchTest : public ::testing::Test {
protected:
  TTempFolder Temp{"content-search"};
  TArchiveBuilder Archive;
  TCatalogue Catalogue;
  TRdbFileSet Files;
  TWorkerPool Pool{4};

  static TBytes Big(size_t Size, size_t At, std::string_view Text) {
    TBytes Made(Size, 'x');
    std::copy(Text.begin(), Text.end(), Made.begin() + static_cast<std::ptrdiff_t>(At));
    return Made;
  }

  void SetUp() override {
    Archive.AddChunk(0, 7, 1, Bytes("...OggS...oggs"));
    Archive.AddChunk(0, 7, 2, Bytes("no match here, only Og")); // "Og" + the next chunk's "gS"
    Archive.AddChunk(0, 7, 3, Bytes(std::string_view("gS at the start, then S\0t\0o\0n\0e\0", 32)));
    // "OggS" across the first piece's end, "Stone" in UTF-16 in the third piece.
    Archive.AddChunk(1, 8, 1, Big(2 * kContentPieceSize + 100, kContentPieceSize - 2, "OggS"));
    Archive.AddChunk(1, 8, 2,
                     Big(3 * kContentPieceSize, 2 * kContentPieceSize + 7,
                         std::string_view("S\0T\0O\0N\0E\0", 10)));
    Archive.AddChunk(1, 9, 1, Bytes("\x89PNG\r\n OGGS at the end"));
    Archive.WriteRdbFolder(Temp.Path());
    Catalogue.ChunkEntries = Archive.DataScanEntries();
    Catalogue.ChunkCount = static_cast<int32_t>(Catalogue.ChunkEntries.size());
    Catalogue.ChunkEntries[5].Size = 4000; // 9:1, the last chunk of its file, runs past its end
    Files.RdbFolder = Temp.Path();
    OpenRdbFiles(Files);
    ASSERT_EQ(Files.Count(), 2u);
  }

  std::vector<TChunkRow> AllRows() const {
    std::vector<TChunkRow> Rows;
    for (size_t i = 0; i < Catalogue.ValidCount(); ++i)
      Rows.push_back({static_cast<int32_t>(i)});
    return Rows;
  }

  TContentSearchOutcome Search(const std::string& Text, std::vector<TChunkRow> Rows,
                               unsigned Threads = 4, const TChunkByteSource* Source = nullptr,
                               TContentSearchOptions Options = {}) {
    std::string Error;
    const auto Query = TChunkQuery::Parse(Text, &Error);
    EXPECT_TRUE(Query.has_value()) << Error;
    const TRdbFileBytes Bytes(Files);
    Options.Threads = Threads;
    return SearchChunkContents(Query->ContentParts(), Catalogue, Rows, Source ? *Source : Bytes,
                               Pool, Options);
  }

  THits Hits(const TContentSearchOutcome& Outcome) const {
    THits Made;
    for (const TContentHit& Hit : Outcome.Found) {
      const TChunkEntry& Entry = Catalogue.ChunkEntries[static_cast<size_t>(Hit.EntryIndex)];
      const uint32_t Ident = Entry.Ident, Id = Entry.Id; // copied: the record is packed
      Made[{Ident, Id}] = Hit.Match;
    }
    return Made;
  }
};

} // namespace

TEST_F(ContentSearchTest, EachChunkGetsItsFirstMatchInsideItsOwnBytes) {
  const uint64_t Piece = kContentPieceSize;
  const struct {
    const char* Query;
    THits Expected;
  } Cases[] = {
      {"has:oggs", {{{7, 1}, 3}, {{8, 1}, Piece - 2}, {{9, 1}, 7}}},
      {"hex:4F676753", {{{7, 1}, 3}, {{8, 1}, Piece - 2}}}, // the bytes exactly
      {"has:ogg has:gs", {{{7, 1}, 3}, {{8, 1}, Piece - 2}, {{9, 1}, 7}}},
      {"has:gs has:there", {}}, // every part in the same chunk
      {"has:gs has:start", {{{7, 3}, 0}}},
      {"has16:stone", {{{7, 3}, 22}, {{8, 2}, 2 * Piece + 7}}},
      {"content:/O[gG]+S/", {{{7, 1}, 3}, {{8, 1}, Piece - 2}, {{9, 1}, 7}}},
      {"content:/(?i)t\\x00o\\x00n/", {{{7, 3}, 24}, {{8, 2}, 2 * Piece + 9}}},
      {"content:/^gS/", {{{7, 3}, 0}}},
      {"content:/end$/", {{{9, 1}, 19}}}, // 9:1 is cut where its file ends
      {"has:zebra", {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Query);
    for (unsigned Threads : {1u, 4u}) {
      const TContentSearchOutcome Outcome = Search(Case.Query, AllRows(), Threads);
      EXPECT_FALSE(Outcome.Cancelled);
      EXPECT_TRUE(Outcome.MissingFiles.empty());
      EXPECT_EQ(Hits(Outcome), Case.Expected) << Threads << " threads";
    }
  }
}

TEST_F(ContentSearchTest, FoundRowsComeInTheOrderGivenAndTheReadIsOnlyTheirs) {
  std::vector<TChunkRow> Rows = AllRows();
  std::reverse(Rows.begin(), Rows.end());
  const TContentSearchOutcome All = Search("has:og", Rows);
  ASSERT_EQ(All.Found.size(), 4u);
  for (size_t i = 1; i < All.Found.size(); ++i)
    EXPECT_GT(All.Found[i - 1].EntryIndex, All.Found[i].EntryIndex);
  EXPECT_EQ(All.ChunksSearched, Rows.size());

  // The chunks of ident 7 alone: their bytes and the two headers between them, nothing else.
  std::vector<TChunkRow> Seven;
  uint64_t Bytes = 0;
  for (const TChunkRow& Row : AllRows())
    if (const TChunkEntry& Entry = Catalogue.ChunkEntries[static_cast<size_t>(Row.EntryIndex)];
        Entry.Ident == 7) {
      Seven.push_back(Row);
      Bytes += Entry.Size;
    }
  const TContentSearchOutcome Narrow = Search("has:zebra", Seven);
  EXPECT_EQ(Narrow.BytesRead, Bytes + 2 * kChunkHeaderSize);
  EXPECT_EQ(Narrow.ChunksSearched, 3u);
}

TEST_F(ContentSearchTest, ChunksOfADataFileNotOpenAreNoMatchAndTheFileIsSaidOnce) {
  Catalogue.ChunkEntries[0].FileNumber = 5;
  Catalogue.ChunkEntries[1].FileNumber = 5;
  Catalogue.ChunkEntries[2].FileNumber = 3;
  const TContentSearchOutcome Outcome = Search("has:og", AllRows());
  EXPECT_EQ(Outcome.MissingFiles, (std::vector<uint8_t>{3, 5}));
  EXPECT_EQ(Hits(Outcome), (THits{{{8, 1}, kContentPieceSize - 2}, {{9, 1}, 7}}));
  EXPECT_EQ(Outcome.ChunksSearched, 3u);
}

namespace {

// The data files, except that read number Held waits until the search is cancelled.
class THeldSource : public TChunkByteSource {
public:
  THeldSource(const TChunkByteSource& Real, size_t Held, std::atomic<bool>& Cancel)
      : Real(Real), Held(Held), Cancel(Cancel) {}
  int64_t FileSize(uint8_t File) const override { return Real.FileSize(File); }
  int64_t ReadAt(uint8_t File, uint64_t Position, void* Buffer, uint64_t Count) const override {
    if (Reads++ == Held) {
      std::unique_lock Lock(Mutex);
      Released.wait(Lock, [this] { return Cancel.load(); });
    }
    return Real.ReadAt(File, Position, Buffer, Count);
  }
  void Release() {
    std::lock_guard Lock(Mutex);
    Cancel = true;
    Released.notify_all();
  }

private:
  const TChunkByteSource& Real;
  size_t Held;
  std::atomic<bool>& Cancel;
  mutable std::atomic<size_t> Reads{0};
  mutable std::mutex Mutex;
  mutable std::condition_variable Released;
};

} // namespace

// On one thread the pieces go in file order: the small chunks of file 0 in one read, then
// ident 8's two large ones piece by piece (8:1 decided in its first piece, where "Og" lies).
// Cancelled during the read of 8:2's first piece, the search keeps what it had searched whole.
TEST_F(ContentSearchTest, ACancelledSearchKeepsTheChunksSearchedWhole) {
  std::atomic<bool> Cancel{false};
  const TRdbFileBytes Real(Files);
  THeldSource Held(Real, 2, Cancel);
  TContentSearchOptions Options;
  Options.Cancel = &Cancel;
  int Calls = 0;
  Options.OnProgress = [&](const TContentProgress& Progress) {
    EXPECT_EQ(Progress.TotalChunks.load(), 6u);
    EXPECT_EQ(Progress.Chunks.load(), 4u);
    ++Calls;
    Held.Release();
    return true;
  };
  const TContentSearchOutcome Outcome = Search("has:og", AllRows(), 1, &Held, Options);
  EXPECT_TRUE(Outcome.Cancelled);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Hits(Outcome), (THits{{{7, 1}, 3}, {{7, 2}, 20}, {{8, 1}, kContentPieceSize - 2}}));
  EXPECT_EQ(Outcome.ChunksSearched, 4u);
}

namespace {

// A data file of zeros but for a few texts planted at given places: chunks of any size without
// writing them.
class TPlantedSource : public TChunkByteSource {
public:
  TPlantedSource(uint64_t Size, std::vector<std::pair<uint64_t, std::string>> Texts)
      : Size(Size), Texts(std::move(Texts)) {}
  int64_t FileSize(uint8_t File) const override { return File == 0 ? int64_t(Size) : -1; }
  int64_t ReadAt(uint8_t, uint64_t Position, void* Buffer, uint64_t Count) const override {
    Count = Position < Size ? std::min(Count, Size - Position) : 0;
    auto* Out = static_cast<char*>(Buffer);
    std::fill(Out, Out + Count, '\0');
    for (const auto& [At, Text] : Texts)
      for (size_t i = 0; i < Text.size(); ++i)
        if (At + i >= Position && At + i < Position + Count)
          Out[At + i - Position] = Text[i];
    return static_cast<int64_t>(Count);
  }

private:
  uint64_t Size;
  std::vector<std::pair<uint64_t, std::string>> Texts;
};

} // namespace

// A chunk larger than a piece is read in pieces that repeat the longest literal; one larger
// than a pattern's block in blocks that repeat kPatternOverlap bytes, so a pattern's match
// across two blocks is found when it is no longer than that, and missed when it is.
TEST(ContentSearch, ALargeChunkIsSearchedAcrossItsPieces) {
  constexpr uint64_t Start = 16;
  const uint64_t Block = kPatternBlockSize;
  // Blocks [0, Block) and [Block - kPatternOverlap, ...): "C...D" lies whole in the second,
  // "A...B" in neither.
  const TPlantedSource Source(Start + Block + 2 * kPatternOverlap + 100,
                              {{Start + Block - 2, "OggS"},
                               {Start + Block - kPatternOverlap - 10, "A"},
                               {Start + Block + 10, "B"},
                               {Start + Block - 100, "C"},
                               {Start + Block + 100, "D"},
                               {Start + kContentPieceSize - 3, "Vorbis"}});
  TCatalogue Catalogue;
  Catalogue.ChunkEntries.push_back(UnprobedEntry(Start, 1, 1, Block + 2 * kPatternOverlap, 0));
  Catalogue.ChunkCount = 1;
  const std::vector<TChunkRow> Rows{{0}};
  TWorkerPool Pool(2);
  const struct {
    const char* Query;
    uint64_t Match; // npos: none
  } Cases[] = {
      {"has:oggs", Block - 2},
      {"has:vorbis", kContentPieceSize - 3},
      {"content:/Og+S/", Block - 2},
      {"content:/Vor[a-z]+s/", kContentPieceSize - 3},
      {"content:/C[^D]+D/", Block - 100},
      {"content:/A[^B]+B/", std::string::npos}, // longer than the overlap, across two blocks
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Query);
    std::string Error;
    const auto Query = TChunkQuery::Parse(Case.Query, &Error);
    ASSERT_TRUE(Query.has_value()) << Error;
    TContentSearchOptions Options;
    Options.Threads = 2;
    const TContentSearchOutcome Outcome =
        SearchChunkContents(Query->ContentParts(), Catalogue, Rows, Source, Pool, Options);
    EXPECT_EQ(Outcome.ChunksSearched, 1u);
    if (Case.Match == std::string::npos) {
      EXPECT_TRUE(Outcome.Found.empty());
      continue;
    }
    ASSERT_EQ(Outcome.Found.size(), 1u);
    EXPECT_EQ(Outcome.Found[0].Match, Case.Match);
  }
}
