#pragma once
// Snapshots: copies of the catalogue (chunks.dat, chunks.ini, chunks.hash, 1000010.dat) kept in
// Snapshots/<date time>[ label]/ in the home folder, so that a later catalogue can be compared
// with an earlier one. Each holds a snapshot.ini saying what it is: kept on purpose (with an
// optional label) or made before a scan replaced a catalogue whose data files had changed
// (automatic: only the newest ten are kept). A snapshot is made in a temporary folder and renamed
// into place, so a failure half-way leaves no half snapshot.

#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkEntry.h"
#include "catalogue/ChunkHashes.h"
#include "ident/FileNameTable.h"
#include "support/QeFile.h"

#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

constexpr char kSnapshotsFolderName[] = "Snapshots";
constexpr char kSnapshotInfoName[] = "snapshot.ini";
constexpr size_t kAutomaticSnapshotsKept = 10;

struct TSnapshotInfo {
  std::string Name;  // the folder's name
  std::string Label; // empty: none
  bool Automatic = false;
  std::string Created;   // "YYYY-MM-DD HH:MM:SS", local time
  int64_t Made = 0;      // microseconds since 1970: the order of snapshots made in one second
  std::string RdbFolder; // the RDB folder its catalogue was built from, as far as known
  uint64_t Entries = 0;
};

// Writes one file of a snapshot into its (temporary) folder; false with Reason when it could not.
using TSnapshotWriter =
    std::function<bool(const TQeFolder& Folder, const std::string& Name,
                       std::span<const unsigned char> Bytes, std::string* Reason)>;

struct TSnapshotRequest {
  std::string Label; // kept snapshots only; no separators nor control characters
  bool Automatic = false;
  std::string RdbFolder;  // what the catalogue was built from, for the record
  std::time_t Now = 0;    // 0: the clock
  TSnapshotWriter Writer; // empty: the file system
};

// Why Label cannot go into a snapshot's name, or nothing when it can: what MakeSnapshot refuses,
// for a caller to tell before it does anything else.
std::optional<std::string> SnapshotLabelProblem(const std::string& Label);
// A snapshot of the catalogue in HomeFolder as it lies on disk: its name, or nothing with why.
// Nothing to copy (no chunks.dat) is refused too.
std::optional<std::string> MakeSnapshot(const std::string& HomeFolder,
                                        const TSnapshotRequest& Request, std::string* Reason);
// Newest last.
std::vector<TSnapshotInfo> ListSnapshots(const std::string& HomeFolder);
bool DeleteSnapshot(const std::string& HomeFolder, const std::string& Name, std::string* Reason);
// Deletes automatic snapshots past the newest Keep (labelled and kept ones stay), and the
// temporary folders of snapshots that a killed run left half made.
void PruneAutomaticSnapshots(const std::string& HomeFolder, size_t Keep = kAutomaticSnapshotsKept);
// What the save calls before a scan's catalogue replaces the one on disk: an automatic snapshot
// of that one (when there is one), then the pruning. Nothing when it was made, else why not.
std::optional<std::string> SnapshotBeforeReplacing(const std::string& HomeFolder,
                                                   const std::string& RdbFolder);

// A catalogue with what lies beside it, from a snapshot or the home folder.
struct TArchiveCopy {
  std::string Name; // the snapshot's, or "current"
  TCatalogue Catalogue;
  TCacheStamp Stamp;
  std::optional<TChunkHashes> Hashes;
  std::string HashesReason; // why a hash file present was not taken
  bool HasNames = false;
  TFileNameTable Names;
  std::string RdbFolder; // empty: not known
};

// Refuses a damaged snapshot (its record missing, its chunks.dat not the one recorded) with why.
std::optional<TArchiveCopy> LoadSnapshot(const std::string& HomeFolder, const std::string& Name,
                                         std::string* Reason);
// The catalogue in Folder (chunks.dat, chunks.hash, 1000010.dat, chunks.ini's RDB folder).
TArchiveCopy LoadArchiveCopy(const std::string& Folder);
