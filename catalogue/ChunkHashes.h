#pragma once
// chunks.hash: a content hash (XXH3-64) of every chunk's stored bytes, kept beside chunks.dat
// in a file of its own, so that chunks.dat keeps its 37-byte records and older programs still
// read it.
//
// Layout (little-endian): "TOLVHASH", u32 version (1), u32 record size (9), u64 record count,
// then the stamp of the chunks.dat it belongs to (u64 entries, u64 hash: the stamp chunks.ini
// records), 40 bytes in all; then one record per catalogue entry in catalogue order: u64 hash,
// u8 known (1) or not (0).

#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkEntry.h"
#include "catalogue/RdbFiles.h"
#include "support/BusyHost.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

constexpr char kChunkHashesName[] = "chunks.hash";
constexpr char kChunkHashesMagic[8] = {'T', 'O', 'L', 'V', 'H', 'A', 'S', 'H'};
constexpr uint32_t kChunkHashesVersion = 1;
constexpr size_t kChunkHashesHeaderSize = 40;
constexpr size_t kChunkHashRecordSize = 9;

// What the hash pass says while it runs and when it ends.
constexpr char kHashingChunks[] = "Hashing Chunks";
constexpr char kChunkHashingAborted[] = "Chunk Hashing Aborted";

struct TChunkHashes {
  std::vector<uint64_t> Hashes; // catalogue order
  std::vector<uint8_t> Known;   // 1: Hashes[i] is the hash of entry i's stored bytes

  size_t Size() const { return Hashes.size(); }
  bool Has(size_t Index) const { return Index < Known.size() && Known[Index] != 0; }
  size_t KnownCount() const;
  size_t MissingCount() const { return Size() - KnownCount(); }
  void Reset(size_t Count); // Count entries, none known
};

std::vector<unsigned char> EncodeChunkHashes(const TChunkHashes& Hashes, const TCacheStamp& Stamp);
// The stamp a hash file says it belongs to, when its header reads at all.
std::optional<TCacheStamp> ChunkHashesStamp(std::span<const unsigned char> Bytes);
// The hashes, when the bytes are a whole hash file of this version for the catalogue of
// Expected; else nothing and Reason (when given) says why.
std::optional<TChunkHashes> DecodeChunkHashes(std::span<const unsigned char> Bytes,
                                              const TCacheStamp& Expected,
                                              std::string* Reason = nullptr);

// chunks.hash in Folder (ending in the separator) for the catalogue of Expected. A missing
// file gives nothing with an empty Reason; a damaged, foreign or stale one nothing with why.
std::optional<TChunkHashes> LoadChunkHashes(const std::string& Folder, const TCacheStamp& Expected,
                                            std::string* Reason = nullptr);
// Writes atomically; false (Reason: why) when nothing was written.
bool SaveChunkHashes(const TChunkHashes& Hashes, const TCacheStamp& Stamp,
                     const std::string& Folder, std::string* Reason = nullptr);
// Removes a chunks.hash that no longer belongs to the catalogue beside it; true when none is left.
bool RemoveChunkHashes(const std::string& Folder);

// What the save of chunks.dat calls after writing it: the hashes of the file it replaced
// (Before) go with the new one (After) when it holds the same chunks (only what probes found
// changed), and are removed otherwise, so that no hash file outlives its catalogue.
void CarryChunkHashes(const std::string& Folder, const std::optional<TCacheStamp>& Before,
                      const TCacheStamp& After, bool SameChunks);

struct THashOutcome {
  bool Aborted = false;
  size_t Hashed = 0;  // entries known at the end
  size_t Missing = 0; // entries without a hash: not reached before an abort, or no bytes to read
  uint64_t Bytes = 0; // bytes read by this pass
};

// The status line a pass ends with: "Hashed N Chunks" or "Chunk Hashing Aborted", with the
// count still missing when there is one.
std::string HashOutcomeText(const THashOutcome& Outcome);

// Hashes each valid entry's stored bytes [Offset, Offset+Size), cut at its data file's end. An
// entry with no bytes to read (its data file is not open, or it starts past the file's end) gets
// no hash: it stays missing. The data files are read in large pieces in offset order, one run of
// a file per job, on at most Threads threads of the shared worker pool. Esc stops the pass; the hashes finished
// by then are kept. With OnlyMissing, entries Hashes already knows (for this same catalogue:
// same count) are not read again.
THashOutcome HashChunks(const TCatalogue& Catalogue, const TRdbFileSet& Files, TChunkHashes& Hashes,
                        TBusyHost& Host, unsigned Threads, bool OnlyMissing = false);
