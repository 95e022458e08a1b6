#include "catalogue/ChunkCache.h"

#include "support/ContentHash.h"
#include "support/QeFile.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

// The catalogue is read and hashed a piece at a time: small enough to stay in the second-level
// cache between the two.
constexpr uint64_t kCachePiece = 256u << 10;

// Count TUnsetElement marks, for sizing the table without setting its entries.
class TUnsetRun {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = TUnsetElement;
  using difference_type = std::ptrdiff_t;
  using pointer = const TUnsetElement*;
  using reference = TUnsetElement;

  TUnsetRun() = default;
  explicit TUnsetRun(size_t At) : At(At) {}
  TUnsetElement operator*() const { return {}; }
  TUnsetRun& operator++() {
    ++At;
    return *this;
  }
  TUnsetRun operator++(int) {
    TUnsetRun Old = *this;
    ++At;
    return Old;
  }
  bool operator==(const TUnsetRun&) const = default;

private:
  size_t At = 0;
};

} // namespace

TCacheStamp CacheStampOf(const TCatalogue& Catalogue) {
  const size_t Count = Catalogue.ValidCount();
  return {Count, ContentHash(Catalogue.ChunkEntries.data(), Count * kChunkEntrySize)};
}

std::optional<TCacheStamp> LoadChunkCache(TCatalogue& Catalogue, const std::string& HomeFolder) {
  TQeFile File;
  if (!OpenFileForRead(HomeFolder + kChunkCacheName, File, fmOpenRead))
    return std::nullopt;
  int64_t Size = File.Size();
  uint64_t Count = Size > 0 ? static_cast<uint64_t>(Size) / kChunkEntrySize : 0;
  // The count comes from the file's size; records past the limit are ignored like the
  // trailing partial one, so a huge foreign file cannot make us claim gigabytes.
  Count = std::min<uint64_t>(Count, kMaxChunkCacheEntries);
  // At start-up the table's 13 MB are new memory: taken first and advised as one large block
  // before the read fills it, it costs a few page faults instead of thousands. The entries are
  // made unset, not zeroed: the read writes every byte that is kept.
  auto& Entries = Catalogue.ChunkEntries;
  Entries = TChunkEntryTable(); // the old table's memory goes first
  Entries = TChunkEntryTable(TUnsetRun(0), TUnsetRun(static_cast<size_t>(Count)));
  AdviseLargeBlock(Entries.data(), Count * kChunkEntrySize);
  // The records are the in-memory layout (packed, little-endian, asserted in ChunkEntry.h),
  // so the table is read as it lies, in pieces that are hashed for its stamp while the read has
  // them in the processor's cache.
  auto* Bytes = reinterpret_cast<unsigned char*>(Entries.data());
  const uint64_t Wanted = Count * kChunkEntrySize;
  TContentHasher Hasher;
  uint64_t Got = 0;
  while (Got < Wanted) {
    const uint64_t Piece = std::min<uint64_t>(Wanted - Got, kCachePiece);
    const int64_t Read = ReadBlock(File, static_cast<int64_t>(Piece), Bytes + Got);
    if (Read <= 0)
      break;
    Hasher.Add(Bytes + Got, static_cast<size_t>(Read));
    Got += static_cast<uint64_t>(Read);
    if (static_cast<uint64_t>(Read) != Piece)
      break;
  }
  File.Close();
  // A file that shrank while we read keeps only the records that arrived whole.
  Count = Got / kChunkEntrySize;
  Entries.resize(static_cast<size_t>(Count));
  Catalogue.ChunkCount = static_cast<int32_t>(Count);
  return TCacheStamp{Count, Got == Count * kChunkEntrySize
                                ? Hasher.Hash()
                                : ContentHash(Bytes, static_cast<size_t>(Count * kChunkEntrySize))};
}

std::optional<TCacheStamp> ChunkCacheStamp(const std::string& HomeFolder) {
  TCatalogue OnDisk;
  return LoadChunkCache(OnDisk, HomeFolder);
}

bool SaveChunkCache(const TCatalogue& Catalogue, const std::string& HomeFolder,
                    std::string* Reason) {
  // ChunkCount may run ahead of the table while a scan rebuilds it: write only what exists.
  return SaveFileAtomically(HomeFolder + kChunkCacheName, Catalogue.ChunkEntries.data(),
                            Catalogue.ValidCount() * kChunkEntrySize, Reason);
}

std::string EntryCountText(int32_t Count) {
  return std::to_string(Count) + " Entries";
}

std::string CacheStampText(const TCacheStamp& Stamp) {
  char Hash[17];
  auto End = std::to_chars(Hash, Hash + 16, Stamp.Hash, 16).ptr;
  return std::to_string(Stamp.Entries) + "," + std::string(Hash, End);
}

std::optional<TCacheStamp> ParseCacheStamp(std::string_view Text) {
  const size_t Comma = Text.find(',');
  if (Comma == std::string_view::npos)
    return std::nullopt;
  TCacheStamp Stamp;
  const char* End = Text.data() + Text.size();
  const auto Entries = std::from_chars(Text.data(), Text.data() + Comma, Stamp.Entries);
  const auto Hash = std::from_chars(Text.data() + Comma + 1, End, Stamp.Hash, 16);
  if (Entries.ec != std::errc() || Entries.ptr != Text.data() + Comma || Hash.ec != std::errc() ||
      Hash.ptr != End)
    return std::nullopt;
  return Stamp;
}
