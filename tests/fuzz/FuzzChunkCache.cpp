// The catalogue cache chunks.dat, any bytes. Properties:
// - the load takes one entry per whole 37-byte record, each equal to DecodeChunkEntry of its
//   bytes (the block read and the field-by-field decoder agree), and EncodeChunkEntry gives the
//   record's bytes back;
// - load -> save -> load gives the same entries, and the saved file is the input's whole
//   records byte for byte;
// - a save writes the valid entries only: a count below the table's size writes that many, a
//   count beyond it writes the table;
// - a missing cache leaves the table as it was;
// - the stamp of a load is that of the entries it gave, and of the file as it lies on disk.

#include "tests/fuzz/FuzzSupport.h"

#include "catalogue/ChunkCache.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

bool SameEntries(const TChunkEntryTable& A, const TChunkEntryTable& B) {
  return A.size() == B.size() &&
         (A.empty() || std::memcmp(A.data(), B.data(), A.size() * kChunkEntrySize) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Home = FuzzFolder();
  const std::string Path = Home + kChunkCacheName;
  const std::span<const unsigned char> Input(Data, Size);
  FuzzWriteFile(Path, Input);

  TCatalogue Loaded;
  Loaded.ChunkEntries.assign(2, TChunkEntry{});
  const std::optional<TCacheStamp> Stamp = LoadChunkCache(Loaded, Home);
  FUZZ_CHECK(Stamp && *Stamp == CacheStampOf(Loaded) && Stamp->Entries == Size / kChunkEntrySize);
  FUZZ_CHECK(ChunkCacheStamp(Home) == Stamp);
  const size_t Records = Size / kChunkEntrySize; // far below the cache's record limit here
  FUZZ_CHECK(Loaded.ChunkEntries.size() == Records);
  FUZZ_CHECK(Loaded.ChunkCount == static_cast<int32_t>(Records));
  for (size_t i = 0; i < Records; ++i) {
    const auto Record = Input.subspan(i * kChunkEntrySize).first<kChunkEntrySize>();
    const TChunkEntry Decoded = DecodeChunkEntry(Record);
    FUZZ_CHECK(std::memcmp(&Decoded, &Loaded.ChunkEntries[i], kChunkEntrySize) == 0);
    std::array<unsigned char, kChunkEntrySize> Encoded{};
    EncodeChunkEntry(Decoded, Encoded);
    FUZZ_CHECK(std::equal(Encoded.begin(), Encoded.end(), Record.begin()));
  }

  FUZZ_CHECK(SaveChunkCache(Loaded, Home));
  const TFuzzBytes Saved = FuzzReadFile(Path);
  FUZZ_CHECK(Saved.size() == Records * kChunkEntrySize);
  FUZZ_CHECK(std::equal(Saved.begin(), Saved.end(), Input.begin()));
  TCatalogue Again;
  LoadChunkCache(Again, Home);
  FUZZ_CHECK(SameEntries(Again.ChunkEntries, Loaded.ChunkEntries));
  FUZZ_CHECK(Again.ChunkCount == Loaded.ChunkCount);

  // A count that says less than the table, then more.
  const int32_t Fewer = Size > 0 ? static_cast<int32_t>(Data[0] % (Records + 1)) : 0;
  for (int32_t Count : {Fewer, static_cast<int32_t>(Records) + 5}) {
    Loaded.ChunkCount = Count;
    const size_t Written = std::min<size_t>(static_cast<size_t>(Count), Records);
    FUZZ_CHECK(SaveChunkCache(Loaded, Home));
    const TFuzzBytes Prefix = FuzzReadFile(Path);
    FUZZ_CHECK(Prefix.size() == Written * kChunkEntrySize);
    FUZZ_CHECK(std::equal(Prefix.begin(), Prefix.end(), Input.begin()));
  }

  FuzzRemove(Path);
  LoadChunkCache(Again, Home);
  FUZZ_CHECK(SameEntries(Again.ChunkEntries, Loaded.ChunkEntries));
  return 0;
}
