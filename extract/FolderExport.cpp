#include "extract/FolderExport.h"

#include "extract/BatchedWork.h"
#include "support/BusyHost.h"
#include "ident/FileNameTable.h"
#include "support/QeFuncLib.h"
#include "extract/TextureDds.h"
#include "support/WorkerPool.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace {

// As the dumps: files go to the threads in batches (TBatchedWork), and what waits in memory
// (converted textures) stays bounded. Other content is read by the thread that writes it, in
// pieces.
constexpr uint64_t kPieceSize = 4u << 20;
// A name taken this many times over is given up rather than searched further.
constexpr int kMostNumbers = 100000;

char LowerAscii(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool EndsWithNoCase(std::string_view Text, std::string_view End) {
  if (End.size() > Text.size())
    return false;
  return std::equal(End.begin(), End.end(), Text.end() - static_cast<ptrdiff_t>(End.size()),
                    [](char A, char B) { return LowerAscii(A) == LowerAscii(B); });
}

// Names compared as case-insensitive file systems compare them, the form written to disk.
std::string NameKey(const std::string& Name) {
  std::string Key = NameOnDisk(Name);
  for (char& C : Key)
    C = LowerAscii(C);
  return Key;
}

struct TExportJob {
  int32_t Index = -1;
  std::shared_ptr<const TQeFolder> Into;
  std::string FileName; // Windows-1252
  std::string Path;     // as the file system takes it, for OnWritten
  std::string Shown;    // for the status line
  const TQeFile* DataFile = nullptr;
  TFileRange Range;
  bool Converted = false;
  std::vector<unsigned char> Bytes; // a texture's DDS file
  std::string Status;               // a failure; empty once written
  std::string Note;                 // why a picture was exported as it is, told after it
  bool Written = false;
  bool Picture = false; // handed to the picture writer
};

void WriteJob(TExportJob& Job) {
  TQeFile File;
  const std::string OnDisk = NameOnDisk(Job.FileName);
  const TOpenResult Created = Job.Into->CreateReplacement(OnDisk, File);
  if (Created != TOpenResult::Opened) {
    Job.Status = Created == TOpenResult::IsLink ? RefusedLinkText(Job.FileName)
                                                : NotWrittenText(Job.Shown, errno);
    return;
  }
  int Error = 0;
  auto Put = [&](const unsigned char* Bytes, uint64_t Count) {
    errno = 0;
    if (WriteBlock(File, static_cast<int64_t>(Count), Bytes) != static_cast<int64_t>(Count))
      Error = errno != 0 ? errno : EIO;
    return Error == 0;
  };
  if (Job.Converted) {
    Put(Job.Bytes.data(), Job.Bytes.size());
  } else {
    // Only the bytes actually read are written, as the dumps stop at the first short read.
    uint64_t Left = AvailableBytes(*Job.DataFile, Job.Range.Start, Job.Range.Count);
    uint64_t Position = Job.Range.Start;
    std::vector<unsigned char> Piece(static_cast<size_t>(std::min(Left, kPieceSize)));
    while (Left > 0) {
      const uint64_t Want = std::min(Left, kPieceSize);
      const int64_t Got = Job.DataFile->ReadDirect(Position, Piece.data(), Want);
      if (Got <= 0 || !Put(Piece.data(), static_cast<uint64_t>(Got)) ||
          static_cast<uint64_t>(Got) != Want)
        break;
      Position += Want;
      Left -= Want;
    }
  }
  if (Error != 0) {
    Job.Into->DiscardReplacement(File);
    Job.Status = NotWrittenText(Job.Shown, Error);
    return;
  }
  if (!Job.Into->CommitReplacement(File, OnDisk)) {
    Job.Status = NotWrittenText(Job.Shown, errno);
    return;
  }
  Job.Written = true;
}

class TExportRun {
public:
  TExportRun(const std::string& Folder, TDumpSources& Sources, TBusyHost& Host,
             const TFolderExportOptions& Options)
      : Root(Folder), Sources(Sources), Host(Host), Options(Options),
        Batches(Options.Threads != 0 ? Options.Threads : WorkerThreadCount(), WriteJob,
                [this](TExportJob& Job) { Tell(Job); }) {
    if (!Root.empty() && Root.back() != '/' && Root.back() != '\\')
      Root += kPathDelimiter;
  }
  ~TExportRun() {
    try {
      Finish();
    } catch (...) {
      // A status that cannot be told while going away is lost; the files are written.
    }
  }

  bool OpenRoot() {
    auto Opened = std::make_shared<TQeFolder>();
    if (!Opened->Open(Root)) {
      Host.SetStatus(NotWrittenText(Root, errno));
      return false;
    }
    RootFolder = std::move(Opened);
    return true;
  }

  void Export(int32_t Index, const TChunkEntry& Entry, const std::string* NotConverted = nullptr) {
    TExportJob Job;
    Job.Index = Index;
    if (!Plan(Entry, Job, NotConverted))
      Fail(Job.Status);
    else if (Job.Picture) {
      PicturesInFlight.emplace(Index, Entry);
      TellPictures(Options.Pictures->Hand(Job.Into, Job.FileName, Job.Path));
    } else {
      Add(std::move(Job));
    }
    if (Options.Pictures && !NotConverted)
      TellPictures(Options.Pictures->Take(false));
  }

  // Every file handed is written; pictures, whose bytes are in memory already, may still be
  // converting unless Pictures.
  void Finish(bool Pictures = true) {
    for (;;) {
      Batches.Finish();
      if (!Pictures || !Options.Pictures)
        return;
      // A picture that could not be converted is exported again as it is.
      const std::vector<TFolderPictureResult> Results = Options.Pictures->Take(true);
      if (Results.empty())
        return;
      TellPictures(Results);
    }
  }

  int32_t Written = 0;
  int32_t Failed = 0;

private:
  void Fail(const std::string& Status) {
    // A failure is told in its place among the statuses of the files handed before it.
    Finish(false);
    Host.SetStatus(Status);
    ++Failed;
  }

  // NotConverted: the picture writer could not convert Entry, for that reason.
  bool Plan(const TChunkEntry& Entry, TExportJob& Job, const std::string* NotConverted) {
    Job.DataFile = Sources.Files.FileFor(Entry.FileNumber);
    if (!Job.DataFile) {
      Job.Status = kUnableToOpenRdbFile;
      return false;
    }
    std::string SubName;
    if (Options.IdentFolders) {
      SubName = DumpFolderName(Entry.Ident, Sources.IdentName(Entry.Ident));
      if (!IsSafeNamePart(SubName)) {
        Job.Status = RefusedNameText(SubName);
        return false;
      }
    }
    const std::string Name =
        ExportFileName(Entry, Sources.FileNames.LookupFileName(Entry.Ident, Entry.Id));
    if (!IsSafeNamePart(Name) || Name == "." || Name == ".." || NameOnDisk(Name).empty()) {
      Job.Status = RefusedNameText(Name);
      return false;
    }
    Job.Into = FolderFor(SubName, Job.Status);
    if (!Job.Into)
      return false;
    std::string Base = Name;
    std::string Why = NotConverted ? *NotConverted : ""; // a picture that cannot be converted
    if (Options.Pictures && !NotConverted) {
      Job.Picture = Options.Pictures->Prepare(Job.Index, Entry, *Job.DataFile, Why);
      if (Job.Picture)
        Base = WithExtension(Name, Options.Pictures->Extension());
    }
    std::set<std::string>& Taken = TakenNames[SubName];
    std::string Candidate = Base;
    for (int Number = 2;
         Taken.contains(NameKey(Candidate)) || Job.Into->HasEntry(NameOnDisk(Candidate));
         ++Number) {
      if (Number > kMostNumbers) {
        Job.Status = RefusedNameText(Base);
        return false;
      }
      Candidate = NumberedFileName(Base, Number);
    }
    Taken.insert(NameKey(Candidate));
    Job.FileName = Candidate;
    const std::string Sub = SubName.empty() ? "" : SubName + kPathDelimiter;
    Job.Shown = Root + Sub + Candidate;
    Job.Path = Root + NameOnDisk(Sub) + NameOnDisk(Candidate);
    if (Job.Picture)
      return true;
    if (!Why.empty())
      Job.Note = "Picture could not be converted (" + Why + "); exported as \"" + Candidate + "\"";

    if (SignatureText(Entry) == std::string_view(kFctxTag, 4)) {
      // Converted here: the texture's levels are read with the data file's small reads, which
      // one thread makes at a time.
      const std::optional<TTextureLayout> Layout = ReadTextureLayout(Entry, *Job.DataFile);
      if (!Layout || !ConvertTextureToDds(*Layout, *Job.DataFile, Job.Bytes)) {
        Job.Status = "Texture could not be converted: \"" + Candidate + "\"";
        return false;
      }
      Job.Converted = true;
    } else {
      Job.Range = ContentRange(Entry);
    }
    return true;
  }

  std::shared_ptr<const TQeFolder> FolderFor(const std::string& SubName, std::string& Status) {
    if (SubName.empty())
      return RootFolder;
    if (SubFolder && SubFolderName == SubName)
      return SubFolder;
    auto Opened = std::make_shared<TQeFolder>();
    SubFolder.reset();
    SubFolderName.clear();
    const TOpenResult Result = RootFolder->MakeSubfolder(NameOnDisk(SubName), *Opened);
    if (Result != TOpenResult::Opened) {
      Status = Result == TOpenResult::IsLink ? RefusedLinkText(SubName)
                                             : NotWrittenText(Root + SubName, errno);
      return nullptr;
    }
    SubFolder = std::move(Opened);
    SubFolderName = SubName;
    return SubFolder;
  }

  void Add(TExportJob Job) {
    const uint64_t Size = Job.Converted ? Job.Bytes.size() : std::min(Job.Range.Count, kPieceSize);
    Batches.Add(std::move(Job), Size);
  }

  void Tell(TExportJob& Job) {
    if (Job.Written) {
      ++Written;
      Host.SetStatus(SavedText(Job.FileName));
      if (Options.OnWritten)
        Options.OnWritten(Job.Index, Job.Path);
    } else {
      ++Failed;
      Host.SetStatus(Job.Status);
    }
    if (!Job.Note.empty())
      Host.SetStatus(Job.Note);
  }

  void TellPictures(const std::vector<TFolderPictureResult>& Results) {
    for (const TFolderPictureResult& Result : Results) {
      const auto Found = PicturesInFlight.find(Result.Index);
      if (Found == PicturesInFlight.end())
        continue; // not one of this export's
      const TChunkEntry Entry = Found->second;
      PicturesInFlight.erase(Found);
      if (Result.NotConverted) {
        Export(Result.Index, Entry, &*Result.NotConverted);
        continue;
      }
      Host.SetStatus(Result.Status);
      if (!Result.Written) {
        ++Failed;
        continue;
      }
      ++Written;
      if (Options.OnWritten)
        Options.OnWritten(Result.Index, Result.Path);
    }
  }

  std::string Root;
  TDumpSources& Sources;
  TBusyHost& Host;
  const TFolderExportOptions& Options;
  std::shared_ptr<const TQeFolder> RootFolder;
  std::shared_ptr<const TQeFolder> SubFolder;
  std::string SubFolderName;
  std::map<std::string, std::set<std::string>> TakenNames; // by sub-folder
  // Handed to Options.Pictures; a chunk selected twice is there twice.
  std::multimap<int32_t, TChunkEntry> PicturesInFlight;
  TBatchedWork<TExportJob> Batches; // last: its threads finish before the rest goes
};

} // namespace

std::string ExportFileName(const TChunkEntry& Entry, std::string_view TableName) {
  const std::string Extension = ExtensionText(Entry);
  const size_t Slash = TableName.find_last_of("/\\");
  std::string_view Last = Slash == std::string_view::npos ? TableName : TableName.substr(Slash + 1);
  std::string Name = Last.empty() ? std::to_string(Entry.Ident) + "_" + std::to_string(Entry.Id)
                                  : std::string(Last);
  if (!Extension.empty() && !EndsWithNoCase(Name, "." + Extension))
    Name += "." + Extension;
  return Name;
}

std::string WithExtension(const std::string& Name, const std::string& Extension) {
  const size_t Dot = Name.find_last_of('.');
  const size_t At = Dot == std::string::npos || Dot == 0 ? Name.size() : Dot;
  return Name.substr(0, At) + "." + Extension;
}

std::string NumberedFileName(const std::string& Name, int Number) {
  const size_t Dot = Name.find_last_of('.');
  const size_t At = Dot == std::string::npos || Dot == 0 ? Name.size() : Dot;
  return Name.substr(0, At) + " (" + std::to_string(Number) + ")" + Name.substr(At);
}

std::string ExportSummaryText(int32_t Written, int32_t Failed, const std::string& Folder,
                              bool Aborted) {
  std::string Text = Aborted ? "Export stopped: " : "";
  Text += "Exported " + std::to_string(Written) + (Written == 1 ? " file" : " files") + " to \"" +
          Folder + "\"";
  if (Failed > 0)
    Text += ", " + std::to_string(Failed) + " not written";
  return Text;
}

std::string ExportingChunkText(int64_t Number, int64_t Total) {
  return "Exporting Chunk " + std::to_string(Number) + " of " + std::to_string(Total) + "...";
}

TFolderExportOutcome ExportToFolder(TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                                    const std::string& Folder, TDumpSources& Sources,
                                    TBusyHost& Host, const TFolderExportOptions& Options) {
  TFolderExportOutcome Outcome;
  auto Total = static_cast<int32_t>(Selection.size());
  TBusyScope Busy(Host, Total > 1, Total);
  TExportRun Run(Folder, Sources, Host, Options);
  if (!Run.OpenRoot())
    return Outcome;
  Outcome.FolderOpened = true;
  Outcome.Probed = ProbeSelection(Catalogue, Selection, Sources, Options.OnProbed);
  for (int32_t j = 1; j <= Total; ++j) {
    if (Host.EscapePressed() || Host.Closing()) {
      Outcome.Aborted = true;
      break;
    }
    if (Host.TimerTicked()) {
      // The data files stay open until the next pump: every file handed is written before it.
      Run.Finish(false);
      Host.SetProgress(j, ExportingChunkText(j, Total));
      Host.Pump();
    }
    // The pump may have run other commands: the index is checked against the catalogue now.
    const int32_t Index = Selection[static_cast<size_t>(j - 1)];
    if (Index < 0 || static_cast<size_t>(Index) >= Catalogue.ValidCount()) {
      ++Outcome.Failed;
      continue;
    }
    const TChunkEntry Entry = Catalogue.ChunkEntries[static_cast<size_t>(Index)];
    Run.Export(Index, Entry);
  }
  Run.Finish();
  Outcome.Written = Run.Written;
  Outcome.Failed += Run.Failed;
  Host.SetStatus(ExportSummaryText(Outcome.Written, Outcome.Failed, Folder, Outcome.Aborted));
  return Outcome;
}
