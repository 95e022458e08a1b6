// The index file scan over an arbitrary le.idx: the input is le.idx followed by the data files,
// each starting with its magic "RDB0" (see SplitFuzzArchive). Properties:
// - a foreign le.idx leaves the catalogue alone;
// - otherwise the catalogue is exactly what a reading of le.idx written here from the format
//   alone gives: record i of the ident table and of the location table, bytes past the end of
//   the file read as zeros, records of no open data file or of Offset 0 skipped, and the count
//   of skipped records is N minus the recorded;
// - with probing, every entry equals the same entry given to ProbeChunkHead with its first
//   bytes read here: the scan's probe reading the file and the scan's probe fed by the caller
//   agree;
// - an abort at the k-th Esc check keeps exactly the entries of the records before it;
// - busy mode and the wait cursor end as they began.

#include "tests/fuzz/FuzzNames.h"
#include "tests/fuzz/FuzzScans.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/builder/RecordingBusyHost.h"

#include "catalogue/IndexScan.h"
#include "catalogue/Probe.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMaxFiles = 4;

struct TModel {
  bool Valid = false;
  uint32_t N = 0;
  std::vector<bool> Taken;          // per record visited: recorded or skipped
  std::vector<TChunkEntry> Entries; // the recorded ones
};

TModel ReadIndex(std::span<const unsigned char> Index, size_t OpenFiles) {
  TModel Model;
  Model.Valid = Index.size() >= 4 && std::memcmp(Index.data(), "IBDR", 4) == 0;
  if (!Model.Valid)
    return Model;
  Model.N = U32At(Index, 24);
  const uint64_t Locations = 28 + 8 * uint64_t{Model.N};
  // A record whose location record starts past the end reads as zeros: Offset 0, skipped.
  for (uint64_t i = 0; i < Model.N && Locations + 44 * i < Index.size(); ++i) {
    const uint64_t At = Locations + 44 * i;
    TChunkEntry Entry{};
    Entry.FileNumber = static_cast<uint8_t>(ByteAt(Index, At));
    Entry.Offset = U32At(Index, At + 4);
    Entry.Size = U32At(Index, At + 8);
    Entry.Ident = U32At(Index, 28 + 8 * i);
    Entry.Id = U32At(Index, 28 + 8 * i + 4);
    Entry.ContentOffset = Entry.Offset;
    Entry.ContentSize = Entry.Size;
    const bool Take = Entry.FileNumber < OpenFiles && Entry.Offset != 0;
    Model.Taken.push_back(Take);
    if (Take)
      Model.Entries.push_back(Entry);
  }
  return Model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const TFuzzArchive Split = SplitFuzzArchive(std::span(Data, Size), kMaxFiles);
  const std::string Folder = FuzzFolder() + "index/";
  std::filesystem::create_directories(Folder);
  FuzzWriteFile(Folder + kIndexFileName, Split.Lead);
  for (size_t f = 0; f < kMaxFiles; ++f) {
    if (f < Split.Files.size())
      FuzzWriteFile(RdbFileName(Folder, f), Split.Files[f]);
    else
      FuzzRemove(RdbFileName(Folder, f)); // a longer run of an earlier input must not stay
  }
  TRdbFileSet Set;
  Set.RdbFolder = Folder;
  OpenRdbFiles(Set);
  FUZZ_CHECK(Set.Count() == Split.Files.size());
  const TModel Model = ReadIndex(Split.Lead, Set.Count());

  // Probing, with a tick at every entry so the progress texts are made too.
  TCatalogue Catalogue;
  Catalogue.ChunkEntries.assign(3, TChunkEntry{1, 2, 3, 4, 5, 6, 7, {}, {}, 8});
  Catalogue.ChunkCount = 3;
  TRecordingBusyHost Host;
  Host.RecordEscapeQueries = false;
  Host.TickEvery = 1;
  TScanOptions Options;
  Options.ScanHeaders = true;
  TScanOutcome Outcome = ScanIndexFile(Catalogue, Set, FuzzNameTable(), Host, Options, {});
  CheckHostRestored(Host);
  if (!Model.Valid) {
    FUZZ_CHECK(!Outcome.Ran);
    FUZZ_CHECK(Catalogue.ChunkCount == 3 && Catalogue.ChunkEntries.size() == 3);
    FUZZ_CHECK(Host.LastStatus() == "Not Found or Invalid - \"" + Folder + kIndexFileName + "\"");
    return 0;
  }
  FUZZ_CHECK(Outcome.Ran && !Outcome.Aborted);
  FUZZ_CHECK(Outcome.Recorded == static_cast<int32_t>(Model.Entries.size()));
  FUZZ_CHECK(Outcome.Skipped == Model.N - Model.Entries.size());
  FUZZ_CHECK(Catalogue.ChunkCount == static_cast<int32_t>(Model.Entries.size()));
  FUZZ_CHECK(Catalogue.ChunkEntries.size() == Model.Entries.size());
  for (size_t i = 0; i < Model.Entries.size(); ++i) {
    TChunkEntry Probed = Model.Entries[i];
    Probed.ContentOffset = Probed.ContentSize = 0;
    // The chunk's first bytes, fewer only where the data file ends.
    const auto File = Split.Files[Probed.FileNumber];
    const uint64_t From = std::min<uint64_t>(Probed.Offset, File.size());
    const uint64_t Count = std::min<uint64_t>({Probed.Size, kProbeHeadBytes, File.size() - From});
    ProbeChunkHead(Probed, File.subspan(From, Count), *Set.FileFor(Probed.FileNumber),
                   FuzzNameTable());
    FUZZ_CHECK(SameEntry(Catalogue.ChunkEntries[i], Probed));
  }

  // Without probing, stopped by Esc halfway through the records.
  const size_t AbortAt = Model.Taken.size() / 2 + 1;
  const bool Aborts = AbortAt <= Model.Taken.size();
  const size_t Kept = Aborts ? static_cast<size_t>(std::count(
                                   Model.Taken.begin(), Model.Taken.begin() + AbortAt - 1, true))
                             : Model.Entries.size();
  TRecordingBusyHost Stopping;
  Stopping.RecordEscapeQueries = false;
  Stopping.AbortAtEscapeQuery = static_cast<int64_t>(AbortAt);
  Outcome = ScanIndexFile(Catalogue, Set, FuzzNameTable(), Stopping, TScanOptions{}, {});
  CheckHostRestored(Stopping);
  FUZZ_CHECK(Outcome.Aborted == Aborts);
  FUZZ_CHECK(Catalogue.ChunkEntries.size() == Kept);
  FUZZ_CHECK(Catalogue.ChunkCount == static_cast<int32_t>(Kept));
  for (size_t i = 0; i < Kept; ++i)
    FUZZ_CHECK(SameEntry(Catalogue.ChunkEntries[i], Model.Entries[i]));
  return 0;
}
