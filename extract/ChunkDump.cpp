#include "extract/ChunkDump.h"

#include "support/BusyHost.h"
#include "ident/FileNameTable.h"
#include "support/Platform.h"
#include "support/QeFuncLib.h"
#include "extract/TextureDds.h"
#include "support/Windows1252.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Up to this size a range is read with one read into one buffer; beyond it, in pieces.
constexpr uint64_t kOneReadLimit = 64u << 20;
constexpr uint64_t kPieceSize = 4u << 20;

std::string QuotedName(std::string_view Prefix, std::string_view Name) {
  return std::string(Prefix) + '"' + std::string(Name) + '"';
}

// Opens the folder Name inside Parent, making it when it is missing; a link is refused, and
// a folder that cannot be made or opened is told with Path, the folder's path.
bool OpenSubfolder(const TQeFolder& Parent, const std::string& Name, const std::string& Path,
                   TQeFolder& Folder, TBusyHost& Host) {
  TOpenResult Result = Parent.MakeSubfolder(NameOnDisk(Name), Folder);
  if (Result == TOpenResult::IsLink)
    Host.SetStatus(RefusedLinkText(Name));
  else if (Result == TOpenResult::Failed)
    Host.SetStatus(NotWrittenText(Path, errno));
  return Result == TOpenResult::Opened;
}

} // namespace

bool IsSafeNamePart(std::string_view Name) {
  return Name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         !SystemRefusesName(Name);
}

std::string NameOnDisk(std::string_view Name) {
  // Dropped here first (Windows drops a name's trailing dots and blanks), the name said is the
  // name written.
  return Utf8FromWindows1252(NameAsSystemStores(Name));
}

std::string DumpFolderName(uint32_t Ident, std::string_view IdentName) {
  return std::to_string(Ident) + " - " + std::string(IdentName);
}

std::string DumpFileName(const TChunkEntry& Entry, std::string_view TableName, bool Raw) {
  std::string Name = std::to_string(Entry.Id) + " - $" + IntToHex(Entry.Offset, 8);
  if (!TableName.empty())
    Name += " - " + std::string(TableName);
  Name += Raw ? std::string(".raw") : "." + ExtensionText(Entry);
  return Name;
}

std::string RefusedNameText(std::string_view Name) {
  return QuotedName("Refused name: ", Name);
}

std::string RefusedLinkText(std::string_view Name) {
  return QuotedName("Refused to follow a link: ", Name);
}

bool OpenDumpFolder(const std::string& HomeFolder, uint32_t Ident, std::string_view IdentName,
                    TQeFolder& Folder, TBusyHost& Host) {
  Folder.Close();
  const std::string FolderName = DumpFolderName(Ident, IdentName);
  if (!IsSafeNamePart(FolderName)) {
    Host.SetStatus(RefusedNameText(FolderName));
    return false;
  }
  TQeFolder Home;
  TQeFolder Dumps;
  if (!Home.Open(HomeFolder)) {
    Host.SetStatus(NotWrittenText(HomeFolder, errno));
    return false;
  }
  const std::string DumpsPath = HomeFolder + kDumpsFolderName + kPathDelimiter;
  return OpenSubfolder(Home, kDumpsFolderName, DumpsPath, Dumps, Host) &&
         OpenSubfolder(Dumps, FolderName, DumpsPath + FolderName + kPathDelimiter, Folder, Host);
}

TOpenResult CreateDumpFile(const TQeFolder& Folder, const std::string& FileName, TQeFile& File,
                           TBusyHost& Host) {
  TOpenResult Result = Folder.CreateReplacement(NameOnDisk(FileName), File);
  if (Result == TOpenResult::IsLink)
    Host.SetStatus(RefusedLinkText(FileName));
  return Result;
}

bool CommitDumpFile(const TQeFolder& Folder, const std::string& FileName, TQeFile& File) {
  return Folder.CommitReplacement(File, NameOnDisk(FileName));
}

std::string NotWrittenText(const std::string& Path, int Error) {
  return SaveFailedText(Path, std::strerror(Error));
}

namespace {

// The path of FileName in the ident folder FolderName, both names already found safe: as the
// file system takes it, or with the archive's names as they are, for a status text.
std::string DumpPathOf(const std::string& HomeFolder, const std::string& FolderName,
                       const std::string& FileName, bool OnDisk = true) {
  return HomeFolder + kDumpsFolderName + kPathDelimiter +
         (OnDisk ? NameOnDisk(FolderName) : FolderName) + kPathDelimiter +
         (OnDisk ? NameOnDisk(FileName) : FileName);
}

} // namespace

std::optional<std::string> DumpFilePath(const std::string& HomeFolder, const TChunkEntry& Entry,
                                        std::string_view IdentName, std::string_view TableName,
                                        bool Raw) {
  std::string FolderName = DumpFolderName(Entry.Ident, IdentName);
  std::string FileName = DumpFileName(Entry, TableName, Raw);
  if (!IsSafeNamePart(FolderName) || !IsSafeNamePart(FileName))
    return std::nullopt;
  return DumpPathOf(HomeFolder, FolderName, FileName);
}

uint64_t AvailableBytes(const TQeFile& File, uint64_t Position, uint64_t Count) {
  int64_t Size = File.Size();
  if (Size < 0 || Position >= static_cast<uint64_t>(Size))
    return 0;
  return std::min(Count, static_cast<uint64_t>(Size) - Position);
}

unsigned char* TCopyBuffer::Reserve(uint64_t Count) {
  if (Count > Size || !Bytes) {
    Bytes = std::make_unique_for_overwrite<unsigned char[]>(std::max<uint64_t>(Count, 1));
    Size = std::max<uint64_t>(Count, 1);
  }
  return Bytes.get();
}

uint64_t CopyFileRange(const TQeFile& Source, uint64_t Position, uint64_t Count, TQeFile& Target,
                       TCopyBuffer& Buffer, int* WriteError) {
  uint64_t Left = AvailableBytes(Source, Position, Count);
  if (Left == 0)
    return 0;
  uint64_t PieceSize = Left <= kOneReadLimit ? Left : kPieceSize;
  unsigned char* Bytes = Buffer.Reserve(PieceSize);
  uint64_t Written = 0;
  while (Left > 0) {
    uint64_t Piece = std::min(Left, PieceSize);
    int64_t Got = Source.ReadAt(Position, Bytes, Piece);
    if (Got <= 0)
      break;
    errno = 0;
    int64_t Put = WriteBlock(Target, Got, Bytes);
    Written += static_cast<uint64_t>(std::max<int64_t>(Put, 0));
    if (Put != Got) {
      // A write that stops short without a word from the system is still a failed write.
      if (WriteError)
        *WriteError = errno != 0 ? errno : EIO;
      break;
    }
    if (static_cast<uint64_t>(Got) != Piece)
      break;
    Position += Piece;
    Left -= Piece;
  }
  return Written;
}

TDumpOutcome DumpChunk(const TChunkEntry& Entry, bool Raw, TDumpSources& Sources, TBusyHost& Host) {
  TDumpScratch Scratch;
  return DumpChunk(Entry, Raw, Sources, Host, Scratch);
}

namespace {

// Creates the dump file in the ident's folder, opened once for a loop of dumps into it; when the
// file cannot be created there, the folder is opened (and made) again before the dump gives up.
bool CreateInIdentFolder(const std::string& HomeFolder, uint32_t Ident,
                         const std::string& IdentName, const std::string& FolderName,
                         const std::string& FileName, TQeFile& Output, TDumpScratch& Scratch,
                         TBusyHost& Host) {
  if (Scratch.Folder.IsOpen() && Scratch.FolderName == FolderName) {
    TOpenResult Result = CreateDumpFile(Scratch.Folder, FileName, Output, Host);
    if (Result != TOpenResult::Failed)
      return Result == TOpenResult::Opened;
  }
  Scratch.FolderName.clear();
  if (!OpenDumpFolder(HomeFolder, Ident, IdentName, Scratch.Folder, Host))
    return false;
  Scratch.FolderName = FolderName;
  TOpenResult Result = CreateDumpFile(Scratch.Folder, FileName, Output, Host);
  if (Result == TOpenResult::Failed)
    Host.SetStatus(NotWrittenText(DumpPathOf(HomeFolder, FolderName, FileName, false), errno));
  return Result == TOpenResult::Opened;
}

} // namespace

std::optional<TDumpPlan> PlanDump(const TChunkEntry& Entry, bool Raw, TDumpSources& Sources,
                                  TBusyHost& Host, TDumpOutcome& Outcome) {
  TDumpPlan Plan;
  Plan.DataFile = Sources.Files.FileFor(Entry.FileNumber);
  if (!Plan.DataFile) {
    // Checked before anything is created: no folder, no empty file for a chunk never read.
    Host.SetStatus(kUnableToOpenRdbFile);
    Outcome.Result = TDumpResult::NoDataFile;
    return std::nullopt;
  }
  Plan.IdentName = Sources.IdentName(Entry.Ident);
  const std::string TableName = Sources.FileNames.LookupFileName(Entry.Ident, Entry.Id);
  Plan.FolderName = DumpFolderName(Entry.Ident, Plan.IdentName);
  Plan.FileName = DumpFileName(Entry, TableName, Raw);
  for (const std::string* Name : {&Plan.FolderName, &Plan.FileName})
    if (!IsSafeNamePart(*Name)) {
      Host.SetStatus(RefusedNameText(*Name));
      Outcome.Result = TDumpResult::NotWritten;
      return std::nullopt;
    }
  Outcome.Path = DumpPathOf(Sources.HomeFolder, Plan.FolderName, Plan.FileName);

  // A texture is checked before its file is created, so a broken one leaves no file behind.
  if (!Raw && SignatureText(Entry) == std::string_view(kFctxTag, 4)) {
    Plan.Texture = ReadTextureLayout(Entry, *Plan.DataFile);
    if (!Plan.Texture) {
      Host.SetStatus(QuotedName("Texture could not be converted: ", Plan.FileName));
      Outcome.Result = TDumpResult::TextureNotConverted;
      return std::nullopt;
    }
  } else {
    Plan.Range = Raw ? StoredRange(Entry) : ContentRange(Entry);
  }
  return Plan;
}

std::string SavedText(std::string_view FileName) {
  return QuotedName("Saved: ", FileName);
}

std::string DumpNotWrittenText(const std::string& HomeFolder, const std::string& FolderName,
                               const std::string& FileName, int Error) {
  return NotWrittenText(DumpPathOf(HomeFolder, FolderName, FileName, false), Error);
}

TDumpOutcome DumpChunk(const TChunkEntry& EntryToDump, bool Raw, TDumpSources& Sources,
                       TBusyHost& Host, TDumpScratch& Scratch) {
  const TChunkEntry Entry = EntryToDump; // the catalogue may change while the host pumps
  TDumpOutcome Outcome;
  const std::optional<TDumpPlan> Plan = PlanDump(Entry, Raw, Sources, Host, Outcome);
  if (!Plan)
    return Outcome;
  const std::string& FileName = Plan->FileName;

  TQeFile Output;
  if (!CreateInIdentFolder(Sources.HomeFolder, Entry.Ident, Plan->IdentName, Plan->FolderName,
                           FileName, Output, Scratch, Host))
    return Outcome;

  if (Plan->Texture) {
    if (!ConvertTextureToDds(*Plan->Texture, *Plan->DataFile, Output)) {
      Scratch.Folder.DiscardReplacement(Output);
      Host.SetStatus(QuotedName("Texture could not be converted: ", FileName));
      Outcome.Result = TDumpResult::TextureNotConverted;
      return Outcome;
    }
  } else {
    int WriteError = 0;
    CopyFileRange(*Plan->DataFile, Plan->Range.Start, Plan->Range.Count, Output, Scratch.Buffer,
                  &WriteError);
    if (WriteError != 0) {
      // What was written is no dump: a part of a file is not left to pass for the whole.
      Scratch.Folder.DiscardReplacement(Output);
      Host.SetStatus(
          DumpNotWrittenText(Sources.HomeFolder, Plan->FolderName, FileName, WriteError));
      return Outcome;
    }
  }
  if (!CommitDumpFile(Scratch.Folder, FileName, Output)) {
    Host.SetStatus(DumpNotWrittenText(Sources.HomeFolder, Plan->FolderName, FileName, errno));
    return Outcome;
  }
  Host.SetStatus(SavedText(FileName));
  Outcome.Result = TDumpResult::Saved;
  return Outcome;
}
