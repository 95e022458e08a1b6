#include "extract/DumpPipeline.h"

#include "catalogue/ChunkReader.h"
#include "support/BusyHost.h"

#include <cerrno>

namespace {

// A chunk larger than this is written here, in pieces, as DumpChunk writes it: its bytes are not
// held in memory whole.
constexpr uint64_t kLargestHandedChunk = 16u << 20;

} // namespace

TDumpPipeline::TDumpPipeline(TDumpSources& Sources, TBusyHost& Host, unsigned Threads)
    : Sources(Sources), Host(Host),
      Batches(
          Threads, [Home = Sources.HomeFolder](TJob& Job) { Write(Job, Home); },
          [this](TJob& Job) { Tell(Job); }) {}

TDumpPipeline::~TDumpPipeline() {
  try {
    Finish();
  } catch (...) {
    // A status that cannot be told while going away is lost; the files are written.
  }
}

void TDumpPipeline::Dump(const TChunkEntry& EntryToDump, bool Raw) {
  TJob Job;
  Job.Entry = EntryToDump; // the catalogue may change while the host pumps
  Job.Raw = Raw;
  TStatusKeeper Keeper;
  TDumpOutcome Outcome;
  Job.Plan = PlanDump(Job.Entry, Raw, Sources, Keeper, Outcome);
  if (!Job.Plan) {
    Job.Status = Keeper.Status;
    return Batches.Add(std::move(Job), 0); // holds nothing
  }
  const TDumpPlan& Plan = *Job.Plan;
  Job.Size = Plan.Texture ? kDdsHeaderSize + Plan.Texture->LevelBytes
                          : AvailableBytes(*Plan.DataFile, Plan.Range.Start, Plan.Range.Count);
  if (Job.Size > kLargestHandedChunk)
    return DumpHere(Job.Entry, Raw);
  Job.Into = FolderFor(Plan, Job.Entry.Ident, Job.Status);
  // The worker reads the bytes (a texture's levels too) with the chunk reader, which any number
  // of threads may use at once; the data files stay open until the next pump, and every dump
  // handed has finished before it.
  if (!Job.Into)
    Job.Plan.reset(); // nothing to write: the status says why
  const uint64_t Size = Job.Size;
  Batches.Add(std::move(Job), Size);
}

void TDumpPipeline::Write(TJob& Job, const std::string& HomeFolder) {
  if (!Job.Plan)
    return;
  const TDumpPlan& Plan = *Job.Plan;
  std::vector<unsigned char> Bytes;
  if (Plan.Texture && !ConvertTextureToDds(*Plan.Texture, *Plan.DataFile, Bytes)) {
    Job.Status = "Texture could not be converted: \"" + Plan.FileName + "\"";
    return;
  }
  if (!Plan.Texture) {
    const TChunkReader Chunk(*Plan.DataFile, {Plan.Range.Start, Job.Size});
    Bytes.resize(Chunk.Size());
    // Only bytes actually read are written, as a copy stops at the first short read.
    Bytes.resize(Chunk.ReadAt(0, Bytes.data(), Bytes.size()));
  }
  TQeFile File;
  TStatusKeeper Keeper;
  const TOpenResult Created = CreateDumpFile(*Job.Into, Plan.FileName, File, Keeper);
  if (Created != TOpenResult::Opened) {
    Job.Status = Keeper.Status;
    Job.Retry = Created == TOpenResult::Failed;
    return;
  }
  errno = 0;
  const auto Count = static_cast<int64_t>(Bytes.size());
  if (WriteBlock(File, Count, Bytes.data()) != Count) {
    const int Error = errno != 0 ? errno : EIO;
    Job.Into->DiscardReplacement(File);
    Job.Status = DumpNotWrittenText(HomeFolder, Plan.FolderName, Plan.FileName, Error);
    return;
  }
  if (!CommitDumpFile(*Job.Into, Plan.FileName, File)) {
    Job.Status = DumpNotWrittenText(HomeFolder, Plan.FolderName, Plan.FileName, errno);
    return;
  }
  Job.Status = SavedText(Plan.FileName);
  Job.Saved = true;
}

std::shared_ptr<const TQeFolder> TDumpPipeline::FolderFor(const TDumpPlan& Plan, uint32_t Ident,
                                                          std::string& Status) {
  if (Folder && FolderName == Plan.FolderName)
    return Folder;
  // The dumps still being written into the folder before keep it open themselves.
  auto Opened = std::make_shared<TQeFolder>();
  TStatusKeeper Keeper;
  Folder.reset();
  FolderName.clear();
  if (!OpenDumpFolder(Sources.HomeFolder, Ident, Plan.IdentName, *Opened, Keeper)) {
    Status = Keeper.Status;
    return nullptr;
  }
  Folder = std::move(Opened);
  FolderName = Plan.FolderName;
  return Folder;
}

void TDumpPipeline::Tell(TJob& Job) {
  if (Job.Retry) {
    // The folder may have gone meanwhile: written here, its folder opened (and made) again,
    // before the statuses of the dumps after it.
    Folder.reset();
    FolderName.clear();
    const TDumpOutcome Outcome = DumpChunk(Job.Entry, Job.Raw, Sources, Host, Scratch);
    ++(Outcome.Result == TDumpResult::Saved ? SavedCount : FailedCount);
    return;
  }
  Host.SetStatus(Job.Status);
  ++(Job.Saved ? SavedCount : FailedCount);
}

void TDumpPipeline::DumpHere(const TChunkEntry& Entry, bool Raw) {
  Finish(); // its status comes after theirs
  const TDumpOutcome Outcome = DumpChunk(Entry, Raw, Sources, Host, Scratch);
  ++(Outcome.Result == TDumpResult::Saved ? SavedCount : FailedCount);
}

void TDumpPipeline::Finish() {
  Batches.Finish();
}
