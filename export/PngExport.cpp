#include "export/PngExport.h"

#include "catalogue/Probe.h"
#include "export/PictureCodec.h"
#include "ident/FileNameTable.h"
#include "preview/PictureTable.h"
#include "support/BusyHost.h"
#include "support/QeFuncLib.h"
#include "support/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool IsCatalogueIndex(const TCatalogue& Catalogue, int32_t Index) {
  return Index >= 0 && static_cast<size_t>(Index) < Catalogue.ValidCount();
}

std::string Quoted(std::string_view Prefix, std::string_view Name) {
  return std::string(Prefix) + '"' + std::string(Name) + '"';
}

std::string NotConvertedText(const TPictureFormat& Format, std::string_view FileName,
                             const std::string& Why) {
  return Quoted(std::string(Format.Noun) + " could not be converted: ", FileName) +
         (Why.empty() ? "" : " (" + Why + ")");
}

// A picture read on the calling thread, for a pool thread to convert and write.
struct TJob {
  int32_t Index = -1;
  const TPictureFormat* Format = nullptr;  // the row that holds its chunk
  std::vector<unsigned char> File;         // a file written as it is (a PNG)
  std::unique_ptr<const TPicture> Picture; // else the picture to convert
  uint64_t Memory = 0;                     // set aside for it while it is in flight
  std::shared_ptr<const TQeFolder> Folder;
  std::string FileName; // safe, in Windows-1252
  std::string Path;
};

struct TResult {
  int32_t Index = -1;
  bool Written = false;
  std::string Path;
  std::string Status; // for the status line: "Saved: ..." or why nothing was written
  std::optional<std::string> NotConverted; // why the picture could not be converted
};

std::optional<std::vector<unsigned char>> PngOf(TJob& Job, std::string& Why) {
  if (!Job.Picture)
    return std::move(Job.File); // already what is wanted
  const std::optional<TPixels> Pixels = Job.Picture->Decode(0, &Why);
  Job.Picture.reset(); // gone before the PNG is made, as reckoned
  return Pixels ? EncodePng(*Pixels, &Why) : std::nullopt;
}

std::string MebibytesText(uint64_t Bytes) {
  return std::to_string((Bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// What reading a picture for conversion came to.
enum class TPictureRead {
  Ready,      // Job holds its bytes, kind and memory
  Unreadable, // its bytes could not be read, or its header says it cannot be converted
  OtherKind,  // its decoder refuses it, and its kind is dumped as its file then (DumpedAs)
  NotPicture, // named a picture, but holding something else
  TooLarge,   // more memory than all that is set aside for pictures
};

// Reads Entry's picture (of the row Format) into Job on the calling thread, where the data file
// is used by one thread only (its small reads share state), and reckons the memory it takes from
// the size its header declares; Why says why not.
TPictureRead ReadPicture(const TChunkEntry& Entry, const TPictureFormat& Format,
                         const TQeFile& DataFile, uint64_t SetAside, TJob& Job, std::string& Why) {
  std::optional<std::vector<unsigned char>> Bytes = Format.FileBytes(Entry, DataFile, &Why);
  if (!Bytes)
    return TPictureRead::Unreadable;
  const TPictureFormat* File = PictureFormatOfFile(*Bytes);
  if (!File)
    return TPictureRead::NotPicture;
  Job.Format = &Format;
  std::string Size;
  uint64_t Memory = Bytes->size();
  if (File->WrittenAsIs) {
    Job.File = std::move(*Bytes);
  } else {
    Job.Picture = File->Read(std::move(*Bytes), &Why);
    if (!Job.Picture)
      return Format.DumpedAs ? TPictureRead::OtherKind : TPictureRead::Unreadable;
    // The file is held while the pixels are made, with what its decoder holds.
    const TPictureInfo& About = Job.Picture->Info();
    Size = std::to_string(About.Width) + " x " + std::to_string(About.Height);
    Memory = PictureMemory(About.Width, About.Height, Memory + About.DecoderBytes);
  }
  if (Memory > SetAside) {
    Why = (Size.empty() ? "it" : Size) + " needs " + MebibytesText(Memory) +
          " to convert, more than the " + MebibytesText(SetAside) + " set aside for pictures";
    return TPictureRead::TooLarge;
  }
  Job.Memory = Memory;
  return TPictureRead::Ready;
}

TResult Convert(TJob Job) {
  TResult Result;
  Result.Index = Job.Index;
  std::string Why;
  const std::optional<std::vector<unsigned char>> Png = PngOf(Job, Why);
  if (!Png) {
    Result.Status = NotConvertedText(*Job.Format, Job.FileName, Why);
    Result.NotConverted = Why;
    return Result;
  }
  // Created only now that the whole PNG is in memory: a picture that cannot be converted
  // leaves no file, and one that can is written in one piece.
  TQeFile File;
  TStatusKeeper Keeper;
  if (CreateDumpFile(*Job.Folder, Job.FileName, File, Keeper) != TOpenResult::Opened) {
    Result.Status =
        Keeper.Status.empty() ? Quoted("Could not create: ", Job.FileName) : Keeper.Status;
    return Result;
  }
  const auto Size = static_cast<int64_t>(Png->size());
  // A disk full: no half a picture, and the one written before stays.
  if (WriteBlock(File, Size, Png->data()) != Size ||
      !CommitDumpFile(*Job.Folder, Job.FileName, File)) {
    Job.Folder->DiscardReplacement(File);
    Result.Status = Quoted("Could not write: ", Job.FileName);
    return Result;
  }
  Result.Written = true;
  Result.Path = std::move(Job.Path);
  Result.Status = Quoted("Saved: ", Job.FileName);
  return Result;
}

// Threads that convert jobs in the order they are handed and keep the results for the caller.
// Going away, it finishes every job handed to it.
class TConverterPool {
public:
  explicit TConverterPool(unsigned Count, uint64_t TheMemory) : Memory(TheMemory) {
    for (unsigned i = 0; i < Count; ++i)
      Threads.emplace_back([this] { Work(); });
  }

  ~TConverterPool() {
    {
      std::lock_guard Lock(Mutex);
      Stopping = true;
    }
    JobReady.notify_all();
    Threads.clear(); // joins
  }
  TConverterPool(const TConverterPool&) = delete;
  TConverterPool& operator=(const TConverterPool&) = delete;

  void Hand(TJob Job) {
    {
      std::lock_guard Lock(Mutex);
      InFlight += Job.Memory;
      Peak = std::max(Peak, InFlight);
      Jobs.push_back(std::move(Job));
      ++Handed;
    }
    JobReady.notify_one();
  }
  // Whether a job taking Needed fits beside the ones in flight.
  bool HasRoomFor(uint64_t Needed) {
    std::lock_guard Lock(Mutex);
    return InFlight + Needed <= Memory;
  }
  uint64_t PeakMemory() const {
    std::lock_guard Lock(Mutex);
    return Peak;
  }
  // Jobs handed whose results were not taken yet.
  size_t Pending() const { return Handed; }

  // The results there are, after waiting up to Timeout for the first.
  std::vector<TResult> Take(std::chrono::milliseconds Timeout) {
    std::unique_lock Lock(Mutex);
    if (Timeout.count() > 0)
      ResultReady.wait_for(Lock, Timeout, [this] { return !Results.empty(); });
    std::vector<TResult> Taken;
    Taken.swap(Results);
    Handed -= Taken.size();
    return Taken;
  }

private:
  void Work() {
    for (;;) {
      std::unique_lock Lock(Mutex);
      JobReady.wait(Lock, [this] { return Stopping || !Jobs.empty(); });
      if (Jobs.empty())
        return;
      TJob Job = std::move(Jobs.front());
      Jobs.pop_front();
      Lock.unlock();
      const uint64_t Taken = Job.Memory;
      TResult Result;
      Result.Index = Job.Index;
      try {
        Result = Convert(std::move(Job));
      } catch (const std::bad_alloc&) {
        Result.Status = "Not enough memory to convert a picture";
      }
      Lock.lock();
      InFlight -= Taken; // all of it freed by now
      Results.push_back(std::move(Result));
      Lock.unlock();
      ResultReady.notify_one();
    }
  }

  mutable std::mutex Mutex;
  std::condition_variable JobReady;
  std::condition_variable ResultReady;
  std::deque<TJob> Jobs;
  std::vector<TResult> Results;
  bool Stopping = false;
  const uint64_t Memory;
  uint64_t InFlight = 0; // set aside for the jobs handed and not finished
  uint64_t Peak = 0;
  size_t Handed = 0;                 // only the calling thread counts
  std::vector<std::jthread> Threads; // last: they go first, while the rest is still there
};

} // namespace

std::string PngFileName(const TChunkEntry& Entry, std::string_view TableName) {
  std::string Name = DumpFileName(Entry, TableName, false);
  Name.erase(Name.rfind('.') + 1); // DumpFileName always ends in "." and the extension
  return Name + "png";
}

std::string PngSummaryText(int32_t Pictures, int32_t Others, int32_t Failed,
                           const std::string& ThousandsSeparator) {
  auto Count = [&](int32_t Value) {
    return GroupThousands(static_cast<uint64_t>(std::max(0, Value)), ThousandsSeparator);
  };
  std::string Text = "Saved: " + Count(Pictures) + (Pictures == 1 ? " PNG file" : " PNG files");
  if (Others > 0)
    Text += ", " + Count(Others) + (Others == 1 ? " other dump" : " other dumps");
  if (Failed > 0)
    Text += ", " + Count(Failed) + " not written";
  return Text;
}

TPngExportOutcome ExportAsPng(TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                              TDumpSources& Sources, TBusyHost& Host,
                              const TPngExportOptions& Options) {
  TPngExportOutcome Outcome;
  if (Selection.empty())
    return Outcome;
  const auto Total = static_cast<int32_t>(Selection.size());
  TBusyScope Busy(Host, Total > 1, Total);

  // Probed first, as DumpChunks does: the names follow what was recognised.
  Outcome.Probed = ProbeSelection(Catalogue, Selection, Sources, Options.OnProbed);

  unsigned Threads = Options.Threads != 0 ? Options.Threads : std::thread::hardware_concurrency();
  Threads = std::clamp<unsigned>(Threads, 1, static_cast<unsigned>(Total));
  // Enough read ahead to keep every thread busy, little enough that Esc stops soon and the
  // bytes waiting stay few.
  const size_t Room = std::max<size_t>(4, 2 * size_t{Threads});
  TConverterPool Pool(Threads, Options.Memory);

  auto Collect = [&](std::vector<TResult> Results) {
    for (TResult& Result : Results) {
      if (Result.Written) {
        ++Outcome.Pictures;
        if (Options.OnWritten)
          Options.OnWritten(Result.Index, Result.Path);
      } else {
        ++Outcome.Failed;
      }
      Host.SetStatus(Result.Status);
    }
  };
  auto ShowProgress = [&](int32_t Position) {
    if (Host.TimerTicked()) {
      Host.SetProgress(Position, DumpingChunkText(Position, Total));
      Host.Pump();
    }
  };
  TDumpScratch Scratch; // for the chunks dumped as their content
  auto DumpAsContent = [&](int32_t Index, const TChunkEntry& Entry) {
    const TDumpOutcome Dump = DumpChunk(Entry, false, Sources, Host, Scratch);
    if (Dump.Result != TDumpResult::Saved) {
      ++Outcome.Failed;
      return;
    }
    ++Outcome.Others;
    if (Options.OnWritten)
      Options.OnWritten(Index, Dump.Path);
  };
  std::shared_ptr<const TQeFolder> Folder; // the ident folder opened last, shared with the pool
  std::string OpenFolderName;
  int32_t Position = 0; // the item the loop came to

  for (int32_t j = 1; j <= Total; ++j) {
    if (Host.EscapePressed() || Host.Closing()) {
      Outcome.Aborted = true;
      break;
    }
    Position = j;
    ShowProgress(j);
    Collect(Pool.Take(0ms));
    // The pump may have run other commands: the index is checked against the catalogue as it
    // stands now, and the entry copied.
    const int32_t Index = Selection[static_cast<size_t>(j - 1)];
    if (!IsCatalogueIndex(Catalogue, Index)) {
      ++Outcome.Failed;
      continue;
    }
    const TChunkEntry Entry = Catalogue.ChunkEntries[static_cast<size_t>(Index)];
    const TPictureFormat* Format = PictureFormatOf(Entry);
    const TQeFile* DataFile = Sources.Files.FileFor(Entry.FileNumber);
    if (!Format || !DataFile) {
      DumpAsContent(Index, Entry); // which also tells of a missing data file
      continue;
    }

    const std::string IdentName = Sources.IdentName(Entry.Ident);
    const std::string FolderName = DumpFolderName(Entry.Ident, IdentName);
    TJob Job;
    Job.Index = Index;
    Job.FileName = PngFileName(Entry, Sources.FileNames.LookupFileName(Entry.Ident, Entry.Id));
    if (const std::string* Unsafe = !IsSafeNamePart(FolderName)     ? &FolderName
                                    : !IsSafeNamePart(Job.FileName) ? &Job.FileName
                                                                    : nullptr) {
      Host.SetStatus(RefusedNameText(*Unsafe));
      ++Outcome.Failed;
      continue;
    }

    std::string Why;
    switch (ReadPicture(Entry, *Format, *DataFile, Options.Memory, Job, Why)) {
    case TPictureRead::Ready:
      break;
    case TPictureRead::OtherKind: {
      // A kind no decoder here reads: its file, as Dump Chunks writes it, and why.
      const int32_t FailedBefore = Outcome.Failed;
      DumpAsContent(Index, Entry);
      Host.SetStatus(
          NotConvertedText(*Format, Job.FileName, Why) +
          (Outcome.Failed == FailedBefore ? "; dumped as " + std::string(Format->DumpedAs) : ""));
      continue;
    }
    case TPictureRead::NotPicture:
      DumpAsContent(Index, Entry);
      continue;
    case TPictureRead::Unreadable:
    case TPictureRead::TooLarge:
      Host.SetStatus(NotConvertedText(*Format, Job.FileName, Why));
      ++Outcome.Failed;
      continue;
    }

    if (!Folder || OpenFolderName != FolderName) {
      auto Opened = std::make_shared<TQeFolder>();
      OpenFolderName.clear();
      Folder.reset();
      if (!OpenDumpFolder(Sources.HomeFolder, Entry.Ident, IdentName, *Opened, Host)) {
        ++Outcome.Failed;
        continue;
      }
      Folder = std::move(Opened);
      OpenFolderName = FolderName;
    }
    Job.Folder = Folder;
    Job.Path = Sources.HomeFolder + kDumpsFolderName + kPathDelimiter + NameOnDisk(FolderName) +
               kPathDelimiter + NameOnDisk(Job.FileName);
    while (Pool.Pending() >= Room || !Pool.HasRoomFor(Job.Memory)) {
      Collect(Pool.Take(50ms));
      ShowProgress(j);
    }
    Pool.Hand(std::move(Job));
  }

  // What was handed over is finished, also after Esc: those files are written whole.
  while (Pool.Pending() > 0) {
    Collect(Pool.Take(50ms));
    ShowProgress(Position);
  }
  Outcome.PeakMemory = Pool.PeakMemory();
  if (Outcome.Aborted)
    Host.SetStatus(kChunkDumpAborted);
  else if (Total > 1)
    Host.SetStatus(PngSummaryText(Outcome.Pictures, Outcome.Others, Outcome.Failed,
                                  Options.ThousandsSeparator));
  return Outcome;
}

struct TPngFolderWriter::TState {
  TState(unsigned Threads, uint64_t TheMemory)
      : Memory(TheMemory), Room(std::max<size_t>(4, 2 * size_t{Threads})), Pool(Threads, Memory) {}
  const uint64_t Memory;
  const size_t Room; // pictures read ahead, as ExportAsPng keeps them
  std::optional<TJob> Prepared;
  TConverterPool Pool;
};

namespace {

std::vector<TFolderPictureResult> FolderResults(std::vector<TResult> Results) {
  std::vector<TFolderPictureResult> Told;
  Told.reserve(Results.size());
  for (TResult& Result : Results)
    Told.push_back({Result.Index, Result.Written, std::move(Result.Path), std::move(Result.Status),
                    std::move(Result.NotConverted)});
  return Told;
}

} // namespace

TPngFolderWriter::TPngFolderWriter(unsigned Threads, uint64_t Memory) {
  if (Threads == 0)
    Threads = WorkerThreadCount();
  State = std::make_unique<TState>(Threads, Memory);
}

TPngFolderWriter::~TPngFolderWriter() = default;

bool TPngFolderWriter::Prepare(int32_t Index, const TChunkEntry& Entry, const TQeFile& DataFile,
                               std::string& Why) {
  State->Prepared.reset();
  Why.clear();
  const TPictureFormat* Format = PictureFormatOf(Entry);
  if (!Format)
    return false;
  TJob Job;
  Job.Index = Index;
  const TPictureRead Read = ReadPicture(Entry, *Format, DataFile, State->Memory, Job, Why);
  if (Read == TPictureRead::Unreadable && Why.empty())
    Why = "it could not be read";
  if (Read != TPictureRead::Ready)
    return false;
  State->Prepared = std::move(Job);
  return true;
}

std::vector<TFolderPictureResult> TPngFolderWriter::Hand(std::shared_ptr<const TQeFolder> Into,
                                                         const std::string& FileName,
                                                         const std::string& Path) {
  std::vector<TFolderPictureResult> Told;
  if (!State->Prepared)
    return Told;
  TJob Job = std::move(*State->Prepared);
  State->Prepared.reset();
  Job.Folder = std::move(Into);
  Job.FileName = FileName;
  Job.Path = Path;
  while (State->Pool.Pending() >= State->Room || !State->Pool.HasRoomFor(Job.Memory)) {
    std::vector<TFolderPictureResult> Done = FolderResults(State->Pool.Take(50ms));
    std::move(Done.begin(), Done.end(), std::back_inserter(Told));
  }
  State->Pool.Hand(std::move(Job));
  return Told;
}

std::vector<TFolderPictureResult> TPngFolderWriter::Take(bool Wait) {
  std::vector<TFolderPictureResult> Told = FolderResults(State->Pool.Take(0ms));
  while (Wait && State->Pool.Pending() > 0) {
    std::vector<TFolderPictureResult> Done = FolderResults(State->Pool.Take(50ms));
    std::move(Done.begin(), Done.end(), std::back_inserter(Told));
  }
  return Told;
}

uint64_t TPngFolderWriter::PeakMemory() const {
  return State->Pool.PeakMemory();
}
