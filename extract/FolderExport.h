#pragma once
// "Export To Folder...": chunks written into a folder the user chose, under the game's own
// names, on the worker threads as the dumps are. Dumps/ and its names are not touched.

#include "ChunkDump.h"
#include "ChunkEntry.h"
#include "DumpCommands.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TBusyHost;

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

struct TFolderExportOptions {
  bool IdentFolders = false; // one sub-folder per ident, named as in Dumps ("<ident> - <name>")
  unsigned Threads = 0;      // threads that write; 0: one per core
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
