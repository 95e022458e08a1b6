#include "DumpPipeline.h"

#include "BusyHost.h"

#include <cerrno>

namespace {

// A chunk larger than this is written here, in pieces, as DumpChunk writes it: its bytes are not
// held in memory whole.
constexpr uint64_t kLargestHandedChunk = 16u << 20;
// The bytes read and not yet written, all dumps together.
constexpr uint64_t kBytesInFlightLimit = 64u << 20;

// What the folder and file creation say on a worker thread, told later in order.
struct TStatusKeeper : TSilentBusyHost {
  std::string Status;
  void SetStatus(const std::string& Text) override { Status = Text; }
};

template <class T> bool IsReady(const std::future<T>& Result) {
  return Result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

TDumpPipeline::TDumpPipeline(TDumpSources& Sources, TBusyHost& Host, unsigned Threads)
    : Sources(Sources), Host(Host), MostInFlight(4 * size_t{std::max(Threads, 1u)}), Pool(Threads) {
}

TDumpPipeline::~TDumpPipeline() {
  try {
    Finish();
  } catch (...) {
    // A status that cannot be told while going away is lost; the files are written.
  }
}

void TDumpPipeline::Dump(const TChunkEntry& EntryToDump, bool Raw) {
  const TChunkEntry Entry = EntryToDump; // the catalogue may change while the host pumps
  TStatusKeeper Keeper;
  TDumpOutcome Outcome;
  const std::optional<TDumpPlan> Plan = PlanDump(Entry, Raw, Sources, Keeper, Outcome);
  if (!Plan) {
    HandNow({Keeper.Status, false});
    return;
  }
  const uint64_t Size = Plan->Texture
                            ? kDdsHeaderSize + Plan->Texture->LevelBytes
                            : AvailableBytes(*Plan->DataFile, Plan->Range.Start, Plan->Range.Count);
  if (Size > kLargestHandedChunk) {
    DumpHere(Entry, Raw);
    return;
  }
  std::shared_ptr<const TQeFolder> Into = FolderFor(*Plan, Entry.Ident);
  if (!Into) {
    HandNow({Keeper.Status, false});
    return;
  }

  // A texture is converted here: its levels are read with the data file's small reads, which
  // one thread makes at a time. Other content is read by the worker with the positioned read
  // any number of threads may make at once; the data files stay open until the next pump, and
  // every dump handed has finished before it.
  std::vector<unsigned char> Converted;
  if (Plan->Texture && !ConvertTextureToDds(*Plan->Texture, *Plan->DataFile, Converted)) {
    HandNow({"Texture could not be converted: \"" + Plan->FileName + "\"", false});
    return;
  }
  Hand(Pool.Run([Into, Plan = *Plan, Converted = std::move(Converted), Size, Entry, Raw,
                 Home = Sources.HomeFolder]() mutable {
    TWritten Written{{}, false, false, Entry, Raw, Size};
    std::vector<unsigned char> Bytes = std::move(Converted);
    if (!Plan.Texture) {
      Bytes.resize(Size);
      // Only bytes actually read are written, as a copy stops at the first short read.
      const int64_t Got =
          Size == 0 ? 0 : Plan.DataFile->ReadDirect(Plan.Range.Start, Bytes.data(), Size);
      Bytes.resize(static_cast<size_t>(std::max<int64_t>(Got, 0)));
    }
    TQeFile File;
    TStatusKeeper Keeper;
    const TOpenResult Created = CreateDumpFile(*Into, Plan.FileName, File, Keeper);
    if (Created != TOpenResult::Opened) {
      Written.Status = Keeper.Status;
      Written.Retry = Created == TOpenResult::Failed;
      return Written;
    }
    errno = 0;
    const auto Count = static_cast<int64_t>(Bytes.size());
    if (WriteBlock(File, Count, Bytes.data()) != Count) {
      const int Error = errno != 0 ? errno : EIO;
      Into->DiscardReplacement(File);
      Written.Status = DumpNotWrittenText(Home, Plan.FolderName, Plan.FileName, Error);
      return Written;
    }
    if (!CommitDumpFile(*Into, Plan.FileName, File)) {
      Written.Status = DumpNotWrittenText(Home, Plan.FolderName, Plan.FileName, errno);
      return Written;
    }
    Written.Status = SavedText(Plan.FileName);
    Written.Saved = true;
    return Written;
  }),
       Size);
}

std::shared_ptr<const TQeFolder> TDumpPipeline::FolderFor(const TDumpPlan& Plan, uint32_t Ident) {
  if (Folder && FolderName == Plan.FolderName)
    return Folder;
  // The dumps still being written into the folder before keep it open themselves.
  auto Opened = std::make_shared<TQeFolder>();
  TStatusKeeper Keeper;
  Folder.reset();
  FolderName.clear();
  if (!OpenDumpFolder(Sources.HomeFolder, Ident, Plan.IdentName, *Opened, Keeper)) {
    HandNow({Keeper.Status, false});
    return nullptr;
  }
  Folder = std::move(Opened);
  FolderName = Plan.FolderName;
  return Folder;
}

void TDumpPipeline::Hand(std::future<TWritten> Result, uint64_t Bytes) {
  InFlight.push_back(std::move(Result));
  BytesInFlight += Bytes;
  TellFinished(false);
  // Memory and the queue stay bounded: wait for the oldest dumps while either is full.
  while (!InFlight.empty() &&
         (BytesInFlight > kBytesInFlightLimit || InFlight.size() > MostInFlight)) {
    InFlight.front().wait();
    TellFinished(false);
  }
}

void TDumpPipeline::HandNow(TWritten Written) {
  std::promise<TWritten> Done;
  Done.set_value(std::move(Written));
  Hand(Done.get_future(), 0);
}

void TDumpPipeline::TellFinished(bool Wait) {
  while (!InFlight.empty() && (Wait || IsReady(InFlight.front()))) {
    TWritten Written = InFlight.front().get();
    InFlight.pop_front();
    BytesInFlight -= Written.Bytes;
    Tell(std::move(Written));
  }
}

void TDumpPipeline::Tell(TWritten Written) {
  if (Written.Retry) {
    // The folder may have gone meanwhile: written here, its folder opened (and made) again,
    // before the statuses of the dumps after it.
    Folder.reset();
    FolderName.clear();
    const TDumpOutcome Outcome = DumpChunk(Written.Entry, Written.Raw, Sources, Host, Scratch);
    ++(Outcome.Result == TDumpResult::Saved ? SavedCount : FailedCount);
    return;
  }
  Host.SetStatus(Written.Status);
  ++(Written.Saved ? SavedCount : FailedCount);
}

void TDumpPipeline::DumpHere(const TChunkEntry& Entry, bool Raw) {
  TellFinished(true); // its status comes after theirs
  const TDumpOutcome Outcome = DumpChunk(Entry, Raw, Sources, Host, Scratch);
  ++(Outcome.Result == TDumpResult::Saved ? SavedCount : FailedCount);
}

void TDumpPipeline::Finish() {
  TellFinished(true);
}
