#pragma once
// chunks.dat: the catalogue kept between runs as raw 37-byte records.

#include "ChunkEntry.h"

#include <cstdint>
#include <string>

constexpr char kChunkCacheName[] = "chunks.dat";
// A full catalogue holds some 353,016 entries; a cache of more than this many records is not
// ours, and only its first records are taken.
constexpr uint64_t kMaxChunkCacheEntries = uint64_t{1} << 24;

// HomeFolder ends in the native separator. Replaces the table with the cache's records; a
// missing cache (or a folder of that name) leaves the table as it is.
void LoadChunkCache(TCatalogue& Catalogue, const std::string& HomeFolder);
// Writes the valid entries atomically; false when nothing was written.
bool SaveChunkCache(const TCatalogue& Catalogue, const std::string& HomeFolder,
                    std::string* Reason = nullptr); // Reason: why it failed, when it did

// The Info_Panel caption: the count followed by " Entries".
std::string EntryCountText(int32_t Count);
