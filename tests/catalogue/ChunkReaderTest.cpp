// The chunk reader: many threads reading at once give what one thread reads from the file's
// bytes themselves; no read and no allocation goes past the range or the file's end, however
// large a damaged size; a shared copy of a data file outlives the set it came from.

#include "catalogue/ChunkReader.h"
#include "catalogue/RdbFiles.h"
#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace {

// A data file of Count seeded bytes after the magic, opened in a set of its own.
class ChunkReaderTest : public ::testing::Test {
protected:
  void Write(size_t Count) {
    TSeededRandom Random(42);
    Bytes.assign(kRdbMagic, kRdbMagic + 4);
    while (Bytes.size() < Count)
      Bytes.push_back(static_cast<unsigned char>(Random.Next()));
    WriteFileBytes(RdbFileName(Temp.Path(), 0), Bytes);
    Files.RdbFolder = Temp.Path();
    OpenRdbFiles(Files);
    ASSERT_NE(Files.FileFor(0), nullptr);
  }
  // What the file holds of Range, as the reader should give it.
  TBytes Expected(TFileRange Range, uint64_t At = 0, uint64_t Most = UINT64_MAX) const {
    const uint64_t Start = std::min<uint64_t>(Range.Start, Bytes.size());
    const uint64_t End = std::min<uint64_t>(
        Bytes.size(), Range.Start + std::min(Range.Count, UINT64_MAX - Range.Start));
    const uint64_t From = std::min(Start + At, End);
    const uint64_t To = std::min(End, From + std::min(Most, End - From));
    return TBytes(Bytes.begin() + static_cast<ptrdiff_t>(From),
                  Bytes.begin() + static_cast<ptrdiff_t>(To));
  }

  TTempFolder Temp{"chunkreader"};
  TRdbFileSet Files;
  TBytes Bytes;
};

} // namespace

TEST_F(ChunkReaderTest, ManyThreadsAtOnceReadWhatTheFileHolds) {
  Write(1 << 20);
  // Ranges anywhere, some over the end, some with a damaged size far beyond the file.
  TSeededRandom Random(7);
  std::vector<TFileRange> Ranges;
  for (int i = 0; i < 400; ++i) {
    const uint64_t Start = Random.Below(static_cast<uint32_t>(Bytes.size() + 4096));
    const uint64_t Count = i % 10 == 0 ? 0xFFFFFFFFu : Random.LogBetween(1, 300000);
    Ranges.push_back({Start, Count});
  }
  const std::shared_ptr<const TQeFile> Shared = Files.Share(0);
  ASSERT_NE(Shared, nullptr);
  const TQeFile& Borrowed = *Files.FileFor(0);
  std::atomic<int> Mismatches = 0;
  std::atomic<int> Compared = 0;
  std::vector<std::thread> Readers;
  for (unsigned t = 0; t < 8; ++t)
    Readers.emplace_back([&, t] {
      TSeededRandom Pieces(100 + t);
      for (size_t i = 0; i < Ranges.size(); ++i) {
        const TFileRange Range = Ranges[(i + t * 37) % Ranges.size()];
        // A shared copy, the set's own file, and that file with its size told once.
        const TChunkReader Reader = t % 3 == 0   ? TChunkReader(Shared, Range)
                                    : t % 3 == 1 ? TChunkReader(Borrowed, Range)
                                                 : TChunkReader(Borrowed, Range, Bytes.size());
        // Whole, and again in pieces of any size, each piece a read of its own.
        const auto Whole = Reader.Bytes();
        TBytes InPieces;
        for (uint64_t At = 0;;) {
          unsigned char Piece[700];
          const size_t Got = Reader.ReadAt(At, Piece, 1 + Pieces.Below(sizeof Piece));
          if (Got == 0)
            break;
          InPieces.insert(InPieces.end(), Piece, Piece + Got);
          At += Got;
        }
        const TBytes Want = Expected(Range);
        if (!Whole || *Whole != Want || InPieces != Want || Reader.Size() != Want.size())
          ++Mismatches;
        ++Compared;
      }
    });
  for (std::thread& Reader : Readers)
    Reader.join();
  EXPECT_EQ(Compared, 8 * 400);
  EXPECT_EQ(Mismatches, 0);
  EXPECT_EQ(Borrowed.Position(), 4u); // positioned reads: the file's own position is untouched
}

TEST_F(ChunkReaderTest, NeverReadsOrAllocatesPastTheRangeOrTheFile) {
  Write(10000);
  const TQeFile& File = *Files.FileFor(0);
  // A damaged size of 4 GiB near the end: what is left of the file, no more.
  const TChunkReader Damaged(File, {9000, 0xFFFFFFFFu});
  EXPECT_EQ(Damaged.Size(), 1000u);
  EXPECT_TRUE(Damaged.CutShort());
  EXPECT_EQ(Damaged.Bytes(), Expected({9000, 1000}));
  EXPECT_EQ(Damaged.Bytes(990)->size(), 10u);
  EXPECT_EQ(Damaged.Bytes(5000), TBytes{});
  // Starting past the end: nothing at all.
  const TChunkReader Beyond(File, {20000, 100});
  EXPECT_EQ(Beyond.Size(), 0u);
  EXPECT_EQ(Beyond.Bytes(), TBytes{});
  // A read stops at the range's end, not the file's: the next chunk's bytes stay unread.
  const TChunkReader Inside(File, {100, 8});
  unsigned char Buffer[32] = {};
  EXPECT_EQ(Inside.ReadAt(0, Buffer, sizeof Buffer), 8u);
  EXPECT_TRUE(std::equal(Buffer, Buffer + 8, Bytes.begin() + 100));
  EXPECT_EQ(Buffer[8], 0);
  EXPECT_EQ(Inside.ReadAt(6, Buffer, sizeof Buffer), 2u);
  EXPECT_EQ(Inside.ReadAt(8, Buffer, sizeof Buffer), 0u);
  EXPECT_EQ(Inside.Bytes(2, 3), Expected({100, 8}, 2, 3));
  EXPECT_FALSE(Inside.CutShort());
  // A part is cut to its reader, and so to the file.
  EXPECT_EQ(Inside.Part(4, 100).Bytes(), Expected({104, 4}));
  EXPECT_EQ(Inside.Part(9, 1).Size(), 0u);
  EXPECT_EQ(Damaged.Part(500, 2000).Size(), 500u);
  EXPECT_EQ(Damaged.Part(500, 2000).Bytes(), Expected({9500, 500}));
  // Content and stored bytes of an entry whose size runs past the file.
  TChunkEntry Entry{};
  Entry.Offset = 9900;
  Entry.Size = 0x7FFFFFFF;
  Entry.ContentOffset = 9950;
  Entry.ContentSize = 0x7FFFFFFF - 50;
  EXPECT_EQ(StoredBytesReader(File, Entry).Bytes(), Expected({9900, 100}));
  EXPECT_EQ(ContentBytesReader(File, Entry).Bytes(), Expected({9950, 50}));
}

TEST_F(ChunkReaderTest, AReaderOfNoOpenFileGivesNothing) {
  const TChunkReader None;
  EXPECT_FALSE(None.IsOpen());
  EXPECT_EQ(None.Bytes(), std::nullopt);
  unsigned char Byte = 0;
  EXPECT_EQ(None.ReadAt(0, &Byte, 1), 0u);
  EXPECT_EQ(None.Size(), 0u);
  EXPECT_EQ(None.Path(), "");
  const TQeFile Closed;
  EXPECT_EQ(TChunkReader(Closed, {0, 10}).Bytes(), std::nullopt);
  EXPECT_EQ(TChunkReader(std::shared_ptr<const TQeFile>(), {0, 10}).Bytes(), std::nullopt);
}

// Work on another thread keeps its copy open while the window closes and opens the set again;
// a file the set does not have open is not shared.
TEST_F(ChunkReaderTest, ASharedCopyOutlivesTheSetItCameFrom) {
  Write(5000);
  const std::shared_ptr<const TQeFile> Shared = Files.Share(0);
  ASSERT_NE(Shared, nullptr);
  EXPECT_EQ(Shared->Path(), RdbFileName(Temp.Path(), 0));
  EXPECT_EQ(Files.Share(1), nullptr);
  Files.RdbFiles[0].Close();
  EXPECT_EQ(Files.Share(0), nullptr);
  OpenRdbFiles(Files);
  Files.RdbFiles.clear();
  const TChunkReader Reader(Shared, {10, 90});
  EXPECT_EQ(Reader.Bytes(), Expected({10, 90}));
  // A file opened to be written is never shared: only the game's files, read, are.
  TQeFile Written;
  ASSERT_TRUE(OpenFileForWrite(Temp.File("out.bin"), Written, true, fmOpenReadWrite));
  TQeFile Copy;
  EXPECT_FALSE(OpenSharedCopy(Written, Copy));
  EXPECT_FALSE(Copy.IsOpen());
}

// The file cut after the reader was made: reads come short at the new end, never past it.
TEST_F(ChunkReaderTest, AFileCutMeanwhileReadsShort) {
  Write(8000);
  const TChunkReader Reader(*Files.FileFor(0), {1000, 6000});
  ASSERT_EQ(Reader.Size(), 6000u);
  std::filesystem::resize_file(RdbFileName(Temp.Path(), 0), 3000);
  const auto Read = Reader.Bytes();
  ASSERT_TRUE(Read);
  EXPECT_EQ(*Read, Expected({1000, 2000}));
}
