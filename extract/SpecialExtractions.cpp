#include "extract/SpecialExtractions.h"

#include "catalogue/ChunkReader.h"
#include "support/BusyHost.h"
#include "extract/DumpCommands.h"
#include "ident/FileNameTable.h"
#include "catalogue/Probe.h"
#include "support/QeFile.h"
#include "support/QeFuncLib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The entry the command works on: the first selected one, when it is in the catalogue.
const TChunkEntry* FirstSelected(const TCatalogue& Catalogue,
                                 const std::vector<int32_t>& Selection) {
  if (Selection.empty() || Selection.front() < 0 ||
      static_cast<size_t>(Selection.front()) >= Catalogue.ValidCount())
    return nullptr;
  return &Catalogue.ChunkEntries[static_cast<size_t>(Selection.front())];
}

TSpecialOutcome Outcome(TSpecialResult Result) {
  TSpecialOutcome Out;
  Out.Result = Result;
  return Out;
}

// An image's path for a status text, the archive's names as they are.
std::string ImagePath(const TDumpSources& Sources, const TChunkEntry& Entry,
                      const std::string& FileName) {
  return Sources.HomeFolder + kDumpsFolderName + kPathDelimiter +
         DumpFolderName(Entry.Ident, Sources.IdentName(Entry.Ident)) + kPathDelimiter + FileName;
}

// The first JPEG start at or after From whose three bytes lie inside Bytes, else Size.
uint64_t NextJpegStart(const unsigned char* Bytes, uint64_t Size, uint64_t From) {
  if (Size < 3)
    return Size;
  const unsigned char* Last = Bytes + Size - 2; // a marker must start before here
  const unsigned char* At = Bytes + std::min(From, Size);
  while (At < Last) {
    At = static_cast<const unsigned char*>(std::memchr(At, 0xFF, static_cast<size_t>(Last - At)));
    if (!At)
      break;
    if (At[1] == kJpegStart[1] && At[2] == kJpegStart[2])
      return static_cast<uint64_t>(At - Bytes);
    ++At;
  }
  return Size;
}

} // namespace

std::string JpegImageFileName(const TChunkEntry& Entry, int32_t Number) {
  return std::to_string(Entry.Id) + " - $" + IntToHex(Entry.Offset, 8) + " - #" +
         IntToStrPad(3, '0', Number) + "." + ExtensionText(Entry);
}

TSpecialOutcome ExportFileNameChunk(const TCatalogue& Catalogue,
                                    const std::vector<int32_t>& Selection, TDumpSources& Sources,
                                    TFileNameTable& Names, TBusyHost& Host) {
  const TChunkEntry* Selected = FirstSelected(Catalogue, Selection);
  if (!Selected)
    return Outcome(TSpecialResult::NothingSelected);
  const TChunkEntry Entry = *Selected;
  if (Entry.Ident != kFileNameTableIdent)
    return Outcome(TSpecialResult::InvalidChunk);
  // A chunk whose data file is not open cannot be read: refused like a chunk of the wrong kind.
  TQeFile* DataFile = Sources.Files.FileFor(Entry.FileNumber);
  if (!DataFile)
    return Outcome(TSpecialResult::InvalidChunk);

  TBusyScope Cursor(Host, false, 0);
  TSpecialOutcome Out = Outcome(TSpecialResult::Done);
  const std::vector<unsigned char> Bytes =
      StoredBytesReader(*DataFile, Entry).Bytes().value_or(std::vector<unsigned char>());
  std::string Path = Sources.HomeFolder + kFileNameTableName;
  // Written whole or not at all, so the table is never reloaded from half a file.
  std::string Reason;
  if (SaveFileAtomically(Path, Bytes.data(), Bytes.size(), &Reason)) {
    Host.SetStatus("Wrote filename lookup: \"" + Path + "\"");
    Out.Path = Path;
  } else {
    Host.SetStatus(SaveFailedText(Path, Reason));
  }
  LoadFileNameTable(Names, Sources.HomeFolder);
  return Out;
}

TSpecialOutcome SplitJpegChunk(const TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                               TDumpSources& Sources, TBusyHost& Host) {
  const TChunkEntry* Selected = FirstSelected(Catalogue, Selection);
  if (!Selected)
    return Outcome(TSpecialResult::NothingSelected);
  const TChunkEntry Entry = *Selected;
  TQeFile* DataFile = Sources.Files.FileFor(Entry.FileNumber);
  if (!DataFile)
    return Outcome(TSpecialResult::InvalidChunk);
  unsigned char First[3] = {0, 0, 0};
  const TChunkReader Chunk = ContentBytesReader(*DataFile, Entry);
  if (Chunk.ReadAt(0, First, 3) != 3 || std::memcmp(First, kJpegStart, 3) != 0)
    return Outcome(TSpecialResult::InvalidChunk);

  TBusyScope Busy(Host, true, 100);
  TSpecialOutcome Out = Outcome(TSpecialResult::Done);
  TQeFolder Folder;
  if (!OpenDumpFolder(Sources.HomeFolder, Entry.Ident, Sources.IdentName(Entry.Ident), Folder,
                      Host))
    return Out;

  // Only the chunk's own bytes are split, and only what was read: a data file that ends early
  // gives a shorter last image.
  auto Content =
      std::make_unique_for_overwrite<unsigned char[]>(std::max<uint64_t>(Chunk.Size(), 1));
  const uint64_t Size = Chunk.ReadAt(0, Content.get(), Chunk.Size());

  uint64_t Start = 0;
  int32_t Number = 0;
  // The search starts at 1: the marker that begins the first image never makes an empty piece.
  while (Start < Size) {
    if (Host.Closing()) {
      Host.SetStatus(kChunkDumpAborted);
      break;
    }
    uint64_t End = NextJpegStart(Content.get(), Size, Start + 1);
    std::string FileName = JpegImageFileName(Entry, Number);
    TQeFile Image;
    if (!IsSafeNamePart(FileName))
      break;
    const TOpenResult Created = CreateDumpFile(Folder, FileName, Image, Host);
    if (Created == TOpenResult::Failed)
      Host.SetStatus(NotWrittenText(ImagePath(Sources, Entry, FileName), errno));
    if (Created != TOpenResult::Opened)
      break;
    errno = 0;
    if (WriteBlock(Image, static_cast<int64_t>(End - Start), Content.get() + Start) !=
        static_cast<int64_t>(End - Start)) {
      const int Error = errno != 0 ? errno : EIO;
      Folder.DiscardReplacement(Image);
      Host.SetStatus(NotWrittenText(ImagePath(Sources, Entry, FileName), Error));
      break;
    }
    if (!CommitDumpFile(Folder, FileName, Image)) {
      Host.SetStatus(NotWrittenText(ImagePath(Sources, Entry, FileName), errno));
      break;
    }
    Start = End;
    auto Percent = static_cast<int32_t>(static_cast<double>(End) * 100 / static_cast<double>(Size));
    Host.SetProgress(Percent, "Parsing JPEG Image #" + std::to_string(Number + 1));
    Host.Pump();
    ++Number;
  }
  Out.Images = Number;
  return Out;
}
