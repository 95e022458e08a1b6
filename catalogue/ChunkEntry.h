#pragma once
// The catalogue record: 37 packed bytes, the same in memory and in chunks.dat.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "chunks.dat is read and written as one block of little-endian records");

#pragma pack(push, 1)
struct TChunkEntry {
  uint32_t Offset;        // first data byte, just past the 16-byte header in the data file
  uint32_t Ident;         // resource type number
  uint32_t Id;            // number within the ident
  uint32_t Size;          // stored size of the data from Offset
  uint32_t HeaderSize;    // 0, or 12 for an embedded header repeating Ident and Id
  uint32_t ContentOffset; // where the recognised content starts
  uint32_t ContentSize;   // size of the recognised content
  char Signature[4];      // first content bytes, bytes below 32 shown as '.'; [0] == 0: unprobed
  char Extension[4];      // up to 4 characters, zero-filled (none for a name ending in ".")
  uint8_t FileNumber;     // index into RdbFiles
};
#pragma pack(pop)

static_assert(sizeof(TChunkEntry) == 37);
static_assert(offsetof(TChunkEntry, Offset) == 0);
static_assert(offsetof(TChunkEntry, Ident) == 4);
static_assert(offsetof(TChunkEntry, Id) == 8);
static_assert(offsetof(TChunkEntry, Size) == 12);
static_assert(offsetof(TChunkEntry, HeaderSize) == 16);
static_assert(offsetof(TChunkEntry, ContentOffset) == 20);
static_assert(offsetof(TChunkEntry, ContentSize) == 24);
static_assert(offsetof(TChunkEntry, Signature) == 28);
static_assert(offsetof(TChunkEntry, Extension) == 32);
static_assert(offsetof(TChunkEntry, FileNumber) == 36);

constexpr size_t kChunkEntrySize = sizeof(TChunkEntry);

inline bool IsProbed(const TChunkEntry& Entry) {
  return Entry.Signature[0] != 0;
}

// Signature and Extension read as text up to the first zero byte, at most four characters.
std::string_view FourCharText(const char (&Chars)[4]); // a view into Chars
std::string SignatureText(const TChunkEntry& Entry);
std::string ExtensionText(const TChunkEntry& Entry);

// A stretch of a data file: Count bytes from Start.
struct TFileRange {
  uint64_t Start = 0;
  uint64_t Count = 0;
};

// The chunk as stored: Size bytes from Offset. Nothing outside it belongs to the chunk.
TFileRange StoredRange(const TChunkEntry& Entry);
// The recognised content, cut to the chunk's own bytes: a probe may have recorded a content
// start or size beyond the chunk (an embedded header or a lip-sync length larger than the
// chunk wraps ContentSize; a cache from elsewhere may hold anything). Content that would start
// past the chunk's end is empty.
TFileRange ContentRange(const TChunkEntry& Entry);

// Decodes one record from 37 little-endian bytes, and encodes one back.
TChunkEntry DecodeChunkEntry(std::span<const unsigned char, kChunkEntrySize> Bytes);
void EncodeChunkEntry(const TChunkEntry& Entry, std::span<unsigned char, kChunkEntrySize> Bytes);

// Stands for an element that is written over at once: the cache load sizes the table with these
// and fills it from chunks.dat in one read, without first zeroing its 13 MB.
struct TUnsetElement {};

// std::allocator, except that an element made from a TUnsetElement is left unset. Every other
// way of making one (resize(n) included) value-initialises it as usual.
template <class T> struct TCatalogueAllocator : std::allocator<T> {
  using value_type = T;
  template <class U> struct rebind { using other = TCatalogueAllocator<U>; };
  TCatalogueAllocator() = default;
  template <class U> TCatalogueAllocator(const TCatalogueAllocator<U>&) noexcept {}
  template <class U> void construct(U* Place, TUnsetElement) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
    ::new (static_cast<void*>(Place)) U;
  }
  template <class U, class... TArgs> void construct(U* Place, TArgs&&... Args) {
    ::new (static_cast<void*>(Place)) U(std::forward<TArgs>(Args)...);
  }
};

using TChunkEntryTable = std::vector<TChunkEntry, TCatalogueAllocator<TChunkEntry>>;

// The catalogue: the program's one table of every chunk it knows.
struct TCatalogue {
  TChunkEntryTable ChunkEntries;
  // Count of valid entries. During a data file scan the table may be longer; during an index
  // scan it holds the index's record count. Never trust it beyond ChunkEntries.size().
  int32_t ChunkCount = 0;

  // The entries that are both counted and present: what a save or a walk may touch.
  size_t ValidCount() const;
};
