#pragma once
// Writing one catalogue entry to a file of its own under Dumps in the program's folder.

#include "ChunkEntry.h"
#include "RdbFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TFileNameTable;
struct TBusyHost;

#ifdef _WIN32
constexpr char kPathDelimiter = '\\';
#else
constexpr char kPathDelimiter = '/';
#endif

constexpr char kDumpsFolderName[] = "Dumps";
constexpr char kUnableToOpenRdbFile[] = "Unable to open RDB File";

// A folder or file name from outside (idents.lst, the file-name table, the catalogue) may only
// ever name one item inside the folder it is put in: no separator of any platform, not "." or
// "..". Anything else could lead a dump out of the Dumps tree.
bool IsSafeNamePart(std::string_view Name);

// "<ident> - <name>", the ident's folder inside Dumps.
std::string DumpFolderName(uint32_t Ident, std::string_view IdentName);
// "<Id> - $<Offset> [- <table name>].<ext>" or ".raw" in raw mode.
std::string DumpFileName(const TChunkEntry& Entry, std::string_view TableName, bool Raw);

// Creates Dumps and the ident's folder below HomeFolder (existing ones are fine) and returns
// the ident's folder, ending in the separator. An ident name that could leave the Dumps tree
// creates nothing and gives no folder: every dump into it then writes nothing, as if the
// folder could not be made.
std::optional<std::string> MakeDumpFolder(const std::string& HomeFolder, uint32_t Ident,
                                          std::string_view IdentName);

// The full path a dump of Entry goes to, without creating anything; none when a name part is
// unsafe.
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
// written. Returns the number of bytes written.
uint64_t CopyFileRange(const TQeFile& Source, uint64_t Position, uint64_t Count, TQeFile& Target,
                       TCopyBuffer& Buffer);

enum class TDumpResult {
  Saved,               // the file was written (perhaps shorter, when the data file ends early)
  NotWritten,          // no folder, an unsafe name, or the file could not be created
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

// Writes one entry: its content (a texture converted to DDS) or, in raw mode, the stored chunk.
// Sets the status line to the "Saved" text, to kUnableToOpenRdbFile, or to the texture's
// refusal; a file that cannot be created leaves the status as it was.
TDumpOutcome DumpChunk(const TChunkEntry& Entry, bool Raw, TDumpSources& Sources, TBusyHost& Host);

// What a loop of dumps keeps from one dump to the next: the folder it made last, which is not
// made again until a file cannot be created in it, and the copy buffer.
struct TDumpScratch {
  std::string MadeFolder;
  TCopyBuffer Buffer;
};
// The same dump inside a loop of dumps: the outcome is that of the call above.
TDumpOutcome DumpChunk(const TChunkEntry& Entry, bool Raw, TDumpSources& Sources, TBusyHost& Host,
                       TDumpScratch& Scratch);

// The bytes that Count bytes from Position can really give in File: what a buffer for them
// may be sized to.
uint64_t AvailableBytes(const TQeFile& File, uint64_t Position, uint64_t Count);
