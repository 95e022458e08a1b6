#include "ChunkDump.h"

#include "BusyHost.h"
#include "FileNameTable.h"
#include "QeFuncLib.h"
#include "TextureDds.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Up to this size a range is read with one read into one buffer; beyond it, in pieces.
constexpr uint64_t kOneReadLimit = 64u << 20;
constexpr uint64_t kPieceSize = 4u << 20;

// An existing folder is fine; any other failure shows when the dump file cannot be created.
void CreateFolder(const std::string& Path) {
#ifdef _WIN32
  std::error_code Ignored;
  std::filesystem::create_directory(Path, Ignored);
#else
  ::mkdir(Path.c_str(), 0777); // one call: a dump-all makes this call for every chunk
#endif
}

std::string QuotedName(std::string_view Prefix, const std::string& Name) {
  return std::string(Prefix) + '"' + Name + '"';
}

} // namespace

bool IsSafeNamePart(std::string_view Name) {
  return Name.find_first_of("/\\") == std::string_view::npos && Name != "." && Name != "..";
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

std::optional<std::string> MakeDumpFolder(const std::string& HomeFolder, uint32_t Ident,
                                          std::string_view IdentName) {
  if (!IsSafeNamePart(IdentName))
    return std::nullopt;
  std::string Dumps = HomeFolder + kDumpsFolderName + kPathDelimiter;
  std::string Folder = Dumps + DumpFolderName(Ident, IdentName) + kPathDelimiter;
  CreateFolder(Dumps);
  CreateFolder(Folder);
  return Folder;
}

std::optional<std::string> DumpFilePath(const std::string& HomeFolder, const TChunkEntry& Entry,
                                        std::string_view IdentName, std::string_view TableName,
                                        bool Raw) {
  std::string FileName = DumpFileName(Entry, TableName, Raw);
  // The table name is checked on its own too: "." or ".." is refused even where the composed
  // name would be harmless, so that the rule is the same wherever a name is used.
  if (!IsSafeNamePart(IdentName) || !IsSafeNamePart(TableName) || !IsSafeNamePart(FileName))
    return std::nullopt;
  return HomeFolder + kDumpsFolderName + kPathDelimiter + DumpFolderName(Entry.Ident, IdentName) +
         kPathDelimiter + FileName;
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
                       TCopyBuffer& Buffer) {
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
    int64_t Put = WriteBlock(Target, Got, Bytes);
    Written += static_cast<uint64_t>(std::max<int64_t>(Put, 0));
    if (Put != Got || static_cast<uint64_t>(Got) != Piece)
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

TDumpOutcome DumpChunk(const TChunkEntry& EntryToDump, bool Raw, TDumpSources& Sources,
                       TBusyHost& Host, TDumpScratch& Scratch) {
  const TChunkEntry Entry = EntryToDump; // the catalogue may change while the host pumps
  TDumpOutcome Outcome;
  TQeFile* DataFile = Sources.Files.FileFor(Entry.FileNumber);
  if (!DataFile) {
    // Checked before anything is created: no folder, no empty file for a chunk never read.
    Host.SetStatus(kUnableToOpenRdbFile);
    Outcome.Result = TDumpResult::NoDataFile;
    return Outcome;
  }
  std::string IdentName = Sources.IdentName(Entry.Ident);
  std::string TableName = Sources.FileNames.LookupFileName(Entry.Ident, Entry.Id);
  auto Path = DumpFilePath(Sources.HomeFolder, Entry, IdentName, TableName, Raw);
  if (!Path)
    return Outcome;
  Outcome.Path = *Path;
  std::string FileName = DumpFileName(Entry, TableName, Raw);

  // A texture is checked before its file is created, so a broken one leaves no file behind.
  std::optional<TTextureLayout> Texture;
  bool IsTexture = !Raw && SignatureText(Entry) == std::string_view(kFctxTag, 4);
  if (IsTexture) {
    Texture = ReadTextureLayout(Entry, *DataFile);
    if (!Texture) {
      Host.SetStatus(QuotedName("Texture could not be converted: ", FileName));
      Outcome.Result = TDumpResult::TextureNotConverted;
      return Outcome;
    }
  }

  // The folder the last dump made is taken to be there still; if the file cannot be created,
  // the folders are made again before the dump gives up, as a dump on its own would.
  const size_t FolderLength = Path->size() - FileName.size();
  const bool FolderKnown = Scratch.MadeFolder.size() == FolderLength &&
                           Path->compare(0, FolderLength, Scratch.MadeFolder) == 0;
  TQeFile Output;
  auto Open = [&] { return OpenFileForWrite(*Path, Output, true, fmOpenWrite | fmShareDenyWrite); };
  bool Opened = FolderKnown && Open();
  if (!Opened) {
    auto Folder = MakeDumpFolder(Sources.HomeFolder, Entry.Ident, IdentName);
    if (!Folder)
      return Outcome;
    Scratch.MadeFolder = *Folder;
    if (!Open())
      return Outcome;
  }

  if (IsTexture) {
    if (!ConvertTextureToDds(*Texture, *DataFile, Output)) {
      Output.Close();
      std::error_code Ignored;
      std::filesystem::remove(*Path, Ignored);
      Host.SetStatus(QuotedName("Texture could not be converted: ", FileName));
      Outcome.Result = TDumpResult::TextureNotConverted;
      return Outcome;
    }
  } else {
    uint64_t Start = Raw ? Entry.Offset : Entry.ContentOffset;
    uint64_t Count = Raw ? Entry.Size : Entry.ContentSize;
    CopyFileRange(*DataFile, Start, Count, Output, Scratch.Buffer);
  }
  Output.Close();
  Host.SetStatus(QuotedName("Saved: ", FileName));
  Outcome.Result = TDumpResult::Saved;
  return Outcome;
}
