#include "export/PngExport.h"

#include "catalogue/ChunkReader.h"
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

// Reads Entry's picture (of the row Format) into Job and reckons the memory it takes from the size
// its header declares; Why says why not. The reads go through the chunk reader: any thread may do
// this while DataFile stays open.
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

// Conversions on the shared pool, started in the order they are handed, with the memory they
// take reckoned and their results kept for the caller. Going away, it waits for every one
// handed.
class TConverterPool {
public:
  explicit TConverterPool(uint64_t TheMemory) : Memory(TheMemory) {}

  ~TConverterPool() {
    std::unique_lock Lock(Mutex);
    Finished.wait(Lock, [this] { return Running == 0; });
  }
  TConverterPool(const TConverterPool&) = delete;
  TConverterPool& operator=(const TConverterPool&) = delete;

  void Hand(TJob Job) {
    {
      std::lock_guard Lock(Mutex);
      InFlight += Job.Memory;
      Peak = std::max(Peak, InFlight);
      ++Handed;
      ++Running;
    }
    TWorkerPool::Shared().Start(
        [this, Shared = std::make_shared<TJob>(std::move(Job))] { Work(std::move(*Shared)); });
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
      Finished.wait_for(Lock, Timeout, [this] { return !Results.empty(); });
    std::vector<TResult> Taken;
    Taken.swap(Results);
    Handed -= Taken.size();
    return Taken;
  }

private:
  void Work(TJob Job) {
    const uint64_t Taken = Job.Memory;
    TResult Result;
    Result.Index = Job.Index;
    try {
      Result = Convert(std::move(Job));
    } catch (const std::bad_alloc&) {
      Result.Status = "Not enough memory to convert a picture";
    } catch (...) {
      // Whatever went wrong, the result is told: the caller waits for every one.
      Result.Status = "A picture could not be converted";
    }
    // Told under the lock: once Running is 0 the pool may go, and this touches it no more.
    std::lock_guard Lock(Mutex);
    InFlight -= Taken; // all of it freed by now
    Results.push_back(std::move(Result));
    --Running;
    Finished.notify_all();
  }

  mutable std::mutex Mutex;
  std::condition_variable Finished; // a result came, or the last job ended
  std::vector<TResult> Results;
  const uint64_t Memory;
  uint64_t InFlight = 0; // set aside for the jobs handed and not finished
  uint64_t Peak = 0;
  size_t Running = 0; // jobs handed that have not ended
  size_t Handed = 0;  // only the calling thread counts
};

// What reading a picture on the pool came to.
struct TReadJob {
  TJob Job;
  TPictureRead Outcome = TPictureRead::Unreadable;
  std::string Why;
};

// A picture being read on the shared pool, with what the loop found out about it before.
struct TPictureReading {
  int32_t Index = -1;
  TChunkEntry Entry{};
  const TPictureFormat* Format = nullptr; // the row that holds its chunk
  uint64_t Bytes = 0;                     // the most its reading holds
  std::string IdentName;
  std::string FolderName;
  std::string FileName;
  std::future<TReadJob> Read;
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

  unsigned Threads = Options.Threads != 0 ? Options.Threads : WorkerThreadCount();
  Threads = std::clamp<unsigned>(Threads, 1, static_cast<unsigned>(Total));
  // Enough read ahead and handed over to keep every thread busy, little enough that Esc stops
  // soon and the bytes waiting stay few.
  const size_t Room = std::max<size_t>(4, 2 * size_t{Threads});
  TConverterPool Pool(Options.Memory);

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
  int32_t Position = 0; // the item the loop came to
  auto ShowProgress = [&] {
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
  // The pictures are read on the pool from copies of the data files of their own, which stay
  // open whatever the pump lets the window do with the set meanwhile.
  std::vector<std::shared_ptr<const TQeFile>> SharedFiles(kMaxRdbFiles);
  std::deque<TPictureReading> Readings; // in the selection's order
  uint64_t BytesReading = 0;

  // The oldest reading, once it has come, goes on as the picture read here always went on: to
  // the pool to be converted, or dumped as its content, or told as failed.
  auto Continue = [&] {
    TPictureReading Reading = std::move(Readings.front());
    Readings.pop_front();
    while (Reading.Read.wait_for(50ms) != std::future_status::ready) {
      Collect(Pool.Take(0ms));
      ShowProgress();
    }
    TReadJob Read = Reading.Read.get();
    BytesReading -= Reading.Bytes;
    TJob& Job = Read.Job;
    switch (Read.Outcome) {
    case TPictureRead::Ready:
      break;
    case TPictureRead::OtherKind: {
      // A kind no decoder here reads: its file, as Dump Chunks writes it, and why.
      const int32_t FailedBefore = Outcome.Failed;
      DumpAsContent(Reading.Index, Reading.Entry);
      Host.SetStatus(NotConvertedText(*Reading.Format, Reading.FileName, Read.Why) +
                     (Outcome.Failed == FailedBefore
                          ? "; dumped as " + std::string(Reading.Format->DumpedAs)
                          : ""));
      return;
    }
    case TPictureRead::NotPicture:
      DumpAsContent(Reading.Index, Reading.Entry);
      return;
    case TPictureRead::Unreadable:
    case TPictureRead::TooLarge:
      Host.SetStatus(NotConvertedText(*Reading.Format, Reading.FileName, Read.Why));
      ++Outcome.Failed;
      return;
    }
    if (!Folder || OpenFolderName != Reading.FolderName) {
      auto Opened = std::make_shared<TQeFolder>();
      OpenFolderName.clear();
      Folder.reset();
      if (!OpenDumpFolder(Sources.HomeFolder, Reading.Entry.Ident, Reading.IdentName, *Opened,
                          Host)) {
        ++Outcome.Failed;
        return;
      }
      Folder = std::move(Opened);
      OpenFolderName = Reading.FolderName;
    }
    Job.Index = Reading.Index;
    Job.FileName = std::move(Reading.FileName);
    Job.Folder = Folder;
    Job.Path = Sources.HomeFolder + kDumpsFolderName + kPathDelimiter +
               NameOnDisk(Reading.FolderName) + kPathDelimiter + NameOnDisk(Job.FileName);
    while (Pool.Pending() >= Room || !Pool.HasRoomFor(Job.Memory)) {
      Collect(Pool.Take(50ms));
      ShowProgress();
    }
    Pool.Hand(std::move(Job));
  };

  for (int32_t j = 1; j <= Total; ++j) {
    if (Host.EscapePressed() || Host.Closing()) {
      Outcome.Aborted = true;
      break;
    }
    Position = j;
    ShowProgress();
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
      // In its place among the pictures before it, which are told first.
      while (!Readings.empty())
        Continue();
      DumpAsContent(Index, Entry); // which also tells of a missing data file
      continue;
    }

    TPictureReading Reading;
    Reading.Index = Index;
    Reading.Entry = Entry;
    Reading.Format = Format;
    Reading.IdentName = Sources.IdentName(Entry.Ident);
    Reading.FolderName = DumpFolderName(Entry.Ident, Reading.IdentName);
    Reading.FileName = PngFileName(Entry, Sources.FileNames.LookupFileName(Entry.Ident, Entry.Id));
    if (const std::string* Unsafe = !IsSafeNamePart(Reading.FolderName) ? &Reading.FolderName
                                    : !IsSafeNamePart(Reading.FileName) ? &Reading.FileName
                                                                        : nullptr) {
      Host.SetStatus(RefusedNameText(*Unsafe));
      ++Outcome.Failed;
      continue;
    }
    std::shared_ptr<const TQeFile>& Shared = SharedFiles[Entry.FileNumber];
    if (!Shared)
      Shared = Sources.Files.Share(Entry.FileNumber);
    // No more bytes read ahead than the pictures may take, nor more pictures than there is room.
    Reading.Bytes = StoredBytesReader(*DataFile, Entry).Size();
    while (!Readings.empty() &&
           (Readings.size() >= Room || BytesReading + Reading.Bytes > Options.Memory))
      Continue();
    auto ReadHere = [Entry, Format, Memory = Options.Memory](const TQeFile& File) {
      TReadJob Read;
      Read.Outcome = ReadPicture(Entry, *Format, File, Memory, Read.Job, Read.Why);
      return Read;
    };
    if (Shared) {
      Reading.Read = TWorkerPool::Shared().Run([ReadHere, Shared] { return ReadHere(*Shared); });
    } else {
      // No handle of its own to be had (the system's limit): read here.
      std::promise<TReadJob> Here;
      Here.set_value(ReadHere(*DataFile));
      Reading.Read = Here.get_future();
    }
    BytesReading += Reading.Bytes;
    Readings.push_back(std::move(Reading));
  }

  // What was read is handed over, and what was handed over is finished, also after Esc: those
  // files are written whole.
  while (!Readings.empty())
    Continue();
  while (Pool.Pending() > 0) {
    Collect(Pool.Take(50ms));
    ShowProgress();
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
      : Memory(TheMemory), Room(std::max<size_t>(4, 2 * size_t{Threads})), Pool(Memory) {}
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
