#pragma once
// "Export To Folder...": chunks written into a folder the user chose, under the game's own
// names, on the worker threads as the dumps are. Dumps/ and its names are not touched.

#include "extract/ChunkDump.h"
#include "catalogue/ChunkEntry.h"
#include "extract/DumpCommands.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TBusyHost;
class TQeFolder;
class TQeFile;

// The name a chunk is exported under, in the archive's Windows-1252: the last part of its
// table name (a table name's folders are dropped, so every file lands in the chosen folder or
// its ident's sub-folder), with "." and the recognised extension added unless it ends so
// already, in any case ("sky_0001.dds" stays). A chunk without a table name, or whose name
// ends in a separator, is "<ident>_<id>.<ext>".
std::string ExportFileName(const TChunkEntry& Entry, std::string_view TableName);

// Name with " (Number)" before its last extension: "sky.dds" becomes "sky (2).dds"; a name
// without one (or only a leading dot) takes it at its end.
std::string NumberedFileName(const std::string& Name, int Number);

// "Exported <n> files to "<Folder>"", with the files not written when there were any, or the
// same after "Export stopped: " when Esc stopped it.
std::string ExportSummaryText(int32_t Written, int32_t Failed, const std::string& Folder,
                              bool Aborted);
// "Exporting Chunk <Number> of <Total>..."
std::string ExportingChunkText(int64_t Number, int64_t Total);

// What a picture writer made of one picture it was handed.
struct TFolderPictureResult {
  int32_t Index = -1;
  bool Written = false;
  std::string Path;
  std::string Status; // "Saved: ..." or why nothing was written
  // Set when the picture could not be converted, with why: the export then writes it as it
  // would without the writer, and Status is not told.
  std::optional<std::string> NotConverted;
};

// Takes the pictures of an export over and writes them in its own form (export/ has the one
// that writes PNG files); extract/ knows only this, so the conversion stays where it is.
class TFolderPictureWriter {
public:
  virtual ~TFolderPictureWriter() = default;
  // The extension the pictures it writes get, without the dot ("png").
  virtual std::string Extension() const = 0;
  // Reads and checks Entry's picture on the calling thread. False: Entry is no picture it
  // writes (Why empty) or one it cannot convert (Why says why); the export then writes it as
  // it would without the writer.
  virtual bool Prepare(int32_t Index, const TChunkEntry& Entry, const TQeFile& DataFile,
                       std::string& Why) = 0;
  // Hands the picture prepared last to be written as FileName (Windows-1252) in Into; Path is
  // told back in its result. May wait for room, returning what finished meanwhile.
  virtual std::vector<TFolderPictureResult> Hand(std::shared_ptr<const TQeFolder> Into,
                                                 const std::string& FileName,
                                                 const std::string& Path) = 0;
  // The results finished so far; Wait: every picture handed finished first.
  virtual std::vector<TFolderPictureResult> Take(bool Wait) = 0;
};

// Name with its last extension made Extension ("sky_0001.dds" becomes "sky_0001.png"); a name
// without one (or only a leading dot) takes it at its end.
std::string WithExtension(const std::string& Name, const std::string& Extension);

struct TFolderExportOptions {
  bool IdentFolders = false; // one sub-folder per ident, named as in Dumps ("<ident> - <name>")
  // Set: the pictures go to it, named with its extension, and are told as they finish.
  TFolderPictureWriter* Pictures = nullptr;
  unsigned Threads = 0; // threads that write; 0: one per core
  // Told on the calling thread of every file written: its catalogue index and its path.
  std::function<void(int32_t EntryIndex, const std::string& Path)> OnWritten;
  TProbedHandler OnProbed; // as DumpChunks has it
};

struct TFolderExportOutcome {
  int32_t Written = 0;
  int32_t Failed = 0;
  std::vector<int32_t> Probed;
  bool Aborted = false;
  bool FolderOpened = false; // false: the chosen folder could not be opened, nothing was done
};

// Every index of Selection in its order, probed first where never probed (the extension is
// part of the name). Folder must exist; a link there is followed, since the user chose it,
// but nothing inside it is: a link at a file's or sub-folder's name is refused, as the dumps
// refuse theirs. A name already taken, by a file there before or by an earlier chunk of the
// same export (in any case, as Windows and macOS compare names), takes " (2)", " (3)", ...
// Content as "Dump Chunks" writes it (textures as DDS), each file through a temporary file
// renamed over its name once whole. Esc stops the export; what was written stays. The status
// line tells each failure as it comes, then ExportSummaryText.
TFolderExportOutcome ExportToFolder(TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                                    const std::string& Folder, TDumpSources& Sources,
                                    TBusyHost& Host, const TFolderExportOptions& Options = {});
