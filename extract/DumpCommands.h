#pragma once
// The dump commands: the selected chunks, one chunk to open at once, and every chunk.
// The window and tolvane-cli call these with the selection as catalogue indices in the
// list's order; questions and boxes stay with the caller.

#include "extract/ChunkDump.h"
#include "catalogue/ChunkEntry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TBusyHost;

constexpr char kSingleItemOnly[] = "You can only use this function with a single item selected";
constexpr char kDumpAllQuestionCaption[] = "Continue?";
constexpr char kDumpAllQuestion[] =
    "Extracting all chunks within the RDB file will take a long time, a lot of diskspace, and "
    "not really recommended.\r\n\r\nAre you sure you wish to continue to extract all chunks?";
constexpr char kDumpingAllChunks[] = "Dumping all Chunks...";
constexpr char kChunkDumpAborted[] = "Chunk Dump Aborted";

// "Dumping Chunk <Number> of <Total>..."
std::string DumpingChunkText(int64_t Number, int64_t Total);

struct TDumpCommandOutcome {
  int32_t Saved = 0;           // dumps that wrote a file
  int32_t Failed = 0;          // dumps that wrote nothing
  std::vector<int32_t> Probed; // catalogue indices probed on the way, in selection order
  bool Aborted = false;
};

// Called right after an entry was probed, before any file is written: the window refreshes
// that row's "Ext", "Hdr" and "Skip" cells.
using TProbedHandler = std::function<void(int32_t EntryIndex)>;

// Probes the entries of Selection never probed whose data file is open, in place in the
// catalogue and in Selection's order, calling OnProbed after each; returns their indices.
std::vector<int32_t> ProbeSelection(TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                                    TDumpSources& Sources, const TProbedHandler& OnProbed);

// "&Dump Chunks" and "Dump Raw &Chunks" (Raw): every index of Selection in its order. Entries
// never probed whose data file is open are probed first, in place in the catalogue; then each
// is dumped. Busy mode only for more than one entry; no Esc abort.
TDumpCommandOutcome DumpChunks(TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                               bool Raw, TDumpSources& Sources, TBusyHost& Host,
                               const TProbedHandler& OnProbed = {});

// "Dump All Chunks", after the caller's question (ask only when the catalogue is not empty):
// every entry in catalogue order as it stands, nothing probed. Esc aborts.
TDumpCommandOutcome DumpAllChunks(const TCatalogue& Catalogue, TDumpSources& Sources,
                                  TBusyHost& Host);

struct TDumpAndRunOutcome {
  bool SingleItem = false; // false: the status says why nothing was done
  std::string Path;        // the file to open: the content dump's path when the dump wrote it, else
                           // empty (opening it then fails, and the caller tells so)
};

// "Dump Chunk and &Run": dumps the one selected entry as content (not probed here) and names
// the file for the caller to open.
TDumpAndRunOutcome DumpChunkAndRun(const TCatalogue& Catalogue,
                                   const std::vector<int32_t>& Selection, TDumpSources& Sources,
                                   TBusyHost& Host);
