#pragma once
// Writing one catalogue entry to a file of its own under Dumps in the program's folder.

#include "catalogue/ChunkEntry.h"
#include "support/QeFile.h"
#include "support/QeFuncLib.h"
#include "catalogue/RdbFiles.h"
#include "extract/TextureDds.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TFileNameTable;
struct TBusyHost;

constexpr char kDumpsFolderName[] = "Dumps";

// A folder or file name from outside (idents.lst, the file-name table, the catalogue) may only
// ever name one item inside the folder it is put in: no separator of any platform and no NUL;
// on Windows also no control character and none of <>:"|?* (a ':' would write a stream of
// another file). A composed dump name starts with the ident or the id, so it is never "." or
// "..".
bool IsSafeNamePart(std::string_view Name);

// The name as the file system takes it: the archive's Windows-1252 bytes as UTF-8, so that a
// file manager shows the name the window shows.
std::string NameOnDisk(std::string_view Name);

// "<ident> - <name>", the ident's folder inside Dumps, in the archive's Windows-1252.
std::string DumpFolderName(uint32_t Ident, std::string_view IdentName);
// "<Id> - $<Offset> [- <table name>].<ext>" or ".raw" in raw mode, in Windows-1252.
std::string DumpFileName(const TChunkEntry& Entry, std::string_view TableName, bool Raw);

// Status texts of a dump that is refused before anything is written.
std::string RefusedNameText(std::string_view Name);
std::string RefusedLinkText(std::string_view Name);

// "Could not save "<Path>": <the system's words for Error>", what a dump that could not be
// written tells in the status line. Path is in the archive's Windows-1252, as status texts are.
std::string NotWrittenText(const std::string& Path, int Error);

// Opens the ident's folder inside Dumps below HomeFolder, making Dumps and the folder when they
// are missing. Nothing below the home folder is followed when it is a symbolic link. An ident
// name that could leave the Dumps tree, or a link, is refused with a status text; a folder that
// cannot be made or opened is told with NotWrittenText. False when Folder could not be opened.
bool OpenDumpFolder(const std::string& HomeFolder, uint32_t Ident, std::string_view IdentName,
                    TQeFolder& Folder, TBusyHost& Host);

// Opens a dump of FileName in Folder for writing, or refuses a link standing there with a status
// text; any other failure leaves the status to the caller, which knows the path (errno tells
// why). The dump is written to a temporary file that CommitDumpFile puts in place whole: a
// dump that fails or is killed half-way never leaves a part of a file, and a file that was there
// before stays as it was until the new one is complete.
TOpenResult CreateDumpFile(const TQeFolder& Folder, const std::string& FileName, TQeFile& File,
                           TBusyHost& Host);
// Puts the dump File, written whole, in place under FileName and closes it; false (see errno)
// when it could not be, and nothing is left of it. A dump not to be kept goes with
// Folder.DiscardReplacement(File).
bool CommitDumpFile(const TQeFolder& Folder, const std::string& FileName, TQeFile& File);

// The full path a dump of Entry goes to, as the file system takes it, without creating
// anything; none when a name part is unsafe.
std::optional<std::string> DumpFilePath(const std::string& HomeFolder, const TChunkEntry& Entry,
                                        std::string_view IdentName, std::string_view TableName,
                                        bool Raw);

// Scratch space of a copy, kept from one dump to the next by the loops.
struct TCopyBuffer {
  std::unique_ptr<unsigned char[]> Bytes;
  uint64_t Size = 0;
  unsigned char* Reserve(uint64_t Count); // at least Count bytes, contents undefined
};

// Copies Count bytes from Position of Source to Target's position, in one piece when that fits
// comfortably in memory and in pieces of a few MiB otherwise. Never asks for more than Source
// holds from Position and stops at the first short read, so only bytes actually read are
// written. Returns the number of bytes written; WriteError (when given) is set to the system's
// error number when a write fell short.
uint64_t CopyFileRange(const TQeFile& Source, uint64_t Position, uint64_t Count, TQeFile& Target,
                       TCopyBuffer& Buffer, int* WriteError = nullptr);

enum class TDumpResult {
  Saved,               // the file was written (perhaps shorter, when the data file ends early)
  NotWritten,          // no folder, an unsafe name, a link, or the file could not be created
  NoDataFile,          // the entry's FileNumber designates no open data file
  TextureNotConverted, // a texture whose header does not fit its chunk
};

struct TDumpOutcome {
  TDumpResult Result = TDumpResult::NotWritten;
  std::string Path; // the dump file's full path when one could be named
};

// What a dump reads from and where it writes to: the program's state, passed by reference.
struct TDumpSources {
  std::string HomeFolder; // ends in the separator; Dumps goes here
  TRdbFileSet& Files;
  const TFileNameTable& FileNames;
  std::function<std::string(uint32_t)> IdentNameOf; // the ident's display name or "Unknown"

  std::string IdentName(uint32_t Ident) const {
    return IdentNameOf ? IdentNameOf(Ident) : std::string("Unknown");
  }
};

// What a dump of an entry will write, found before anything is made: its data file, its names
// (both found safe), and for a texture its checked layout.
struct TDumpPlan {
  TQeFile* DataFile = nullptr;
  std::string IdentName;
  std::string FolderName;
  std::string FileName;
  std::optional<TTextureLayout> Texture; // a game texture, converted to DDS
  TFileRange Range;                      // otherwise the bytes written
};
// The checks a dump makes before anything is created. None when the dump cannot be made, with
// the status set and Outcome's result saying why; Outcome.Path is the dump's path once named.
std::optional<TDumpPlan> PlanDump(const TChunkEntry& Entry, bool Raw, TDumpSources& Sources,
                                  TBusyHost& Host, TDumpOutcome& Outcome);
// "Saved: "<FileName>"", the status of a dump written.
std::string SavedText(std::string_view FileName);
// NotWrittenText of FileName in the ident folder FolderName under HomeFolder.
std::string DumpNotWrittenText(const std::string& HomeFolder, const std::string& FolderName,
                               const std::string& FileName, int Error);

// Writes one entry: its content (a texture converted to DDS) or, in raw mode, the stored chunk.
// Content is read only from the chunk's own bytes (see ContentRange): content recorded past the
// chunk's end makes an empty file. Sets the status line to the "Saved" text, to
// kUnableToOpenRdbFile, to the texture's refusal, to the refusal of a name or a link, or to
// NotWrittenText when a folder or the file cannot be made or written (such a file is removed).
TDumpOutcome DumpChunk(const TChunkEntry& Entry, bool Raw, TDumpSources& Sources, TBusyHost& Host);

// What a loop of dumps keeps from one dump to the next: the ident folder it opened last, which
// is not opened again until a file cannot be created in it, and the copy buffer.
struct TDumpScratch {
  TQeFolder Folder;
  std::string FolderName; // of Folder, inside Dumps
  TCopyBuffer Buffer;
};
// The same dump inside a loop of dumps: the outcome is that of the call above.
TDumpOutcome DumpChunk(const TChunkEntry& Entry, bool Raw, TDumpSources& Sources, TBusyHost& Host,
                       TDumpScratch& Scratch);

// The bytes that Count bytes from Position can really give in File: what a buffer for them
// may be sized to.
uint64_t AvailableBytes(const TQeFile& File, uint64_t Position, uint64_t Count);
