#pragma once
// chunks.dat: the catalogue kept between runs as raw 37-byte records.

#include "catalogue/ChunkEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr char kChunkCacheName[] = "chunks.dat";
// A full catalogue holds some 353,016 entries; a cache of more than this many records is not
// ours, and only its first records are taken.
constexpr uint64_t kMaxChunkCacheEntries = uint64_t{1} << 24;

// Which catalogue a chunks.dat holds: its count of records and a hash of their bytes. Two runs
// on one home tell by it whether the file is still the one they read, and chunks.ini names the
// chunks.dat it describes by it.
struct TCacheStamp {
  uint64_t Entries = 0;
  uint64_t Hash = 0;
  friend bool operator==(const TCacheStamp&, const TCacheStamp&) = default;
};

// The stamp of the catalogue's valid entries, as SaveChunkCache writes them.
TCacheStamp CacheStampOf(const TCatalogue& Catalogue);

// A stamp as the records beside a catalogue keep it (chunks.ini, snapshot.ini):
// "<records>,<hash in hexadecimal>"; nothing for a text that is not one.
std::string CacheStampText(const TCacheStamp& Stamp);
std::optional<TCacheStamp> ParseCacheStamp(std::string_view Text);

// HomeFolder ends in the native separator. Replaces the table with the cache's records; a
// missing cache (or a folder of that name) leaves the table as it is. Gives the stamp of the
// records read, none when there was no cache to read.
std::optional<TCacheStamp> LoadChunkCache(TCatalogue& Catalogue, const std::string& HomeFolder);
// The stamp of the chunks.dat in HomeFolder as it is now, none when there is none.
std::optional<TCacheStamp> ChunkCacheStamp(const std::string& HomeFolder);
// Writes the valid entries atomically; false when nothing was written.
bool SaveChunkCache(const TCatalogue& Catalogue, const std::string& HomeFolder,
                    std::string* Reason = nullptr); // Reason: why it failed, when it did

// The Info_Panel caption: the count followed by " Entries".
std::string EntryCountText(int32_t Count);
