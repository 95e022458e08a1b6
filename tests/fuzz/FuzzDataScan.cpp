// The data file walk over arbitrary data files (see SplitFuzzArchive for how one input makes
// them). Properties:
// - the catalogue is exactly what a walk written here from the format alone finds: a chunk per
//   header until a Size of 0 or the end of the file, in file and position order;
// - with probing, every entry equals the same entry probed afterwards by ProbeChunkHeader: the
//   head bytes the scan serves from its window are the chunk's own;
// - an abort at the k-th Esc check keeps exactly the entries of the headers visited before it;
// - busy mode and the wait cursor end as they began.
// A scan starts by zeroing a table for a full installation (13 MB), which makes up most of an
// input's time under AddressSanitizer: so each input runs one scan, inputs of even length the
// probing one and inputs of odd length the aborted one.

#include "tests/fuzz/FuzzNames.h"
#include "tests/fuzz/FuzzScans.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/builder/RecordingBusyHost.h"

#include "catalogue/DataScan.h"
#include "catalogue/Probe.h"

#include <cstring>

namespace {

constexpr size_t kMaxFiles = 4;

// One step of the model walk: a recorded chunk, or a header of Size 0 that ends its file.
struct TVisit {
  bool EndMark = false;
  TChunkEntry Entry{};
};

std::vector<TVisit> ModelWalk(const std::vector<TFuzzBytes>& Files) {
  std::vector<TVisit> Visits;
  for (size_t f = 0; f < Files.size(); ++f) {
    std::span<const unsigned char> File = Files[f];
    // A header is read only when its data would start inside the file.
    for (uint64_t Position = 4; Position + 16 < File.size();) {
      TVisit Visit;
      Visit.Entry.Size = U32At(File, Position + 8);
      if (Visit.Entry.Size == 0) {
        Visit.EndMark = true;
        Visits.push_back(Visit);
        break;
      }
      Visit.Entry.Offset = static_cast<uint32_t>(Position + 16);
      Visit.Entry.Ident = U32At(File, Position);
      Visit.Entry.Id = U32At(File, Position + 4);
      Visit.Entry.ContentOffset = Visit.Entry.Offset;
      Visit.Entry.ContentSize = Visit.Entry.Size;
      Visit.Entry.FileNumber = static_cast<uint8_t>(f);
      Visits.push_back(Visit);
      Position += 16 + uint64_t{U32At(File, Position + 12)};
    }
  }
  return Visits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const TFuzzArchive Split = SplitFuzzArchive(std::span(Data, Size), kMaxFiles);
  std::vector<TFuzzBytes> Files;
  if (!Split.Lead.empty()) {
    TFuzzBytes First = {'R', 'D', 'B', '0'};
    First.insert(First.end(), Split.Lead.begin(), Split.Lead.end());
    Files.push_back(std::move(First));
  }
  for (auto File : Split.Files)
    if (Files.size() < kMaxFiles)
      Files.emplace_back(File.begin(), File.end());

  const std::string Folder = FuzzFolder() + "data/";
  std::filesystem::create_directories(Folder);
  for (size_t f = 0; f < kMaxFiles; ++f) {
    if (f < Files.size())
      FuzzWriteFile(RdbFileName(Folder, f), Files[f]);
    else
      FuzzRemove(RdbFileName(Folder, f)); // a longer run of an earlier input must not stay
  }
  TRdbFileSet Set;
  Set.RdbFolder = Folder;
  OpenRdbFiles(Set);
  FUZZ_CHECK(Set.Count() == Files.size());

  const std::vector<TVisit> Visits = ModelWalk(Files);
  std::vector<TChunkEntry> Model;
  for (const TVisit& Visit : Visits)
    if (!Visit.EndMark)
      Model.push_back(Visit.Entry);

  TCatalogue Catalogue;
  Catalogue.ChunkEntries.assign(3, TChunkEntry{1, 2, 3, 4, 5, 6, 7, {}, {}, 8});
  Catalogue.ChunkCount = 3;
  if (Size % 2 == 0) {
    // Probing, with a tick at every entry so the progress texts are made too.
    TRecordingBusyHost Host;
    Host.RecordEscapeQueries = false;
    Host.TickEvery = 1;
    TScanOptions Options;
    Options.ScanHeaders = true;
    const TScanOutcome Outcome = ScanDataFiles(Catalogue, Set, FuzzNameTable(), Host, Options, {});
    CheckHostRestored(Host);
    if (Files.empty()) {
      FUZZ_CHECK(!Outcome.Ran);
      FUZZ_CHECK(Catalogue.ChunkCount == 3 && Catalogue.ChunkEntries.size() == 3);
      return 0;
    }
    FUZZ_CHECK(Outcome.Ran && !Outcome.Aborted);
    FUZZ_CHECK(Outcome.Recorded == static_cast<int32_t>(Model.size()));
    FUZZ_CHECK(Catalogue.ChunkCount == static_cast<int32_t>(Model.size()));
    FUZZ_CHECK(Catalogue.ChunkEntries.size() == Model.size());
    for (size_t i = 0; i < Model.size(); ++i) {
      TChunkEntry Probed = Model[i];
      Probed.ContentOffset = Probed.ContentSize = 0;
      ProbeChunkHeader(Probed, *Set.FileFor(Probed.FileNumber), FuzzNameTable());
      FUZZ_CHECK(SameEntry(Catalogue.ChunkEntries[i], Probed));
    }
    return 0;
  }

  // Without probing, stopped by Esc halfway through the headers.
  const size_t AbortAt = Visits.size() / 2 + 1;
  const bool Aborts = !Files.empty() && AbortAt <= Visits.size();
  size_t Kept = 0;
  for (size_t v = 0; v + 1 < AbortAt && v < Visits.size(); ++v)
    Kept += Visits[v].EndMark ? 0 : 1;
  TRecordingBusyHost Host;
  Host.RecordEscapeQueries = false;
  Host.AbortAtEscapeQuery = static_cast<int64_t>(AbortAt);
  const TScanOutcome Outcome =
      ScanDataFiles(Catalogue, Set, FuzzNameTable(), Host, TScanOptions{}, {});
  CheckHostRestored(Host);
  FUZZ_CHECK(Outcome.Ran == !Files.empty());
  FUZZ_CHECK(Outcome.Aborted == Aborts);
  const size_t Expected = Files.empty() ? 3 : Aborts ? Kept : Model.size();
  FUZZ_CHECK(Catalogue.ChunkEntries.size() == Expected);
  FUZZ_CHECK(Catalogue.ChunkCount == static_cast<int32_t>(Expected));
  for (size_t i = 0; i < Expected && !Files.empty(); ++i)
    FUZZ_CHECK(SameEntry(Catalogue.ChunkEntries[i], Model[i]));
  return 0;
}
