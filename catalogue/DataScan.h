#pragma once
// The data file scan: builds the catalogue by walking every open data file header by header
// (see RdbFormat.h).

#include "support/BusyHost.h"
#include "catalogue/ChunkEntry.h"
#include "catalogue/RdbFiles.h"
#include "catalogue/ScanHooks.h"

constexpr char kRdbScanAborted[] = "RDB Scan Aborted";

class TFileNameTable;

constexpr size_t kDataScanInitialEntries = 353016; // a full installation, so the table rarely grows
constexpr size_t kDataScanGrowth = 10000;
constexpr uint32_t kLargeChunkSize = 31457280; // 30 MiB: larger chunks are reported
constexpr int32_t kDataScanGaugeMaximum = 10000;

// Replaces the catalogue with every chunk of every open data file, files in number order and
// chunks in position order. Needs at least one open data file; without one it does nothing.
//
// Busy mode with maximum 10000, "Scanning <count> Files, Please Wait...", the lists emptied
// (ClearLists), the table reset to 353016 zeroed entries (growing by 10000 when full). Per
// header: Esc first ("RDB Scan Aborted" ends the whole walk, the entries so far stay), the
// header read, a chunk above 30 MiB reported (ReportLargeChunk) and still recorded, a Size of 0
// ending the file's walk, then at a timer tick the entry count (this entry included), the
// gauge at the file's share and "Scanning: "NN.rdbdata"  @  <position grouped by thousands>",
// then a pump. At the end: ChunkCount and the table set to the entries found, the hooks'
// RebuildIdentSummary, "Scan Completed in <time>", the entry count, and busy mode and the
// cursor restored (on every path).
//
// Positions are 64-bit: a damaged Length carries the next header position forward past the end
// of the file, which ends that file's walk; it can neither wrap nor go back, so the walk always
// ends. Headers are read while their data would start within the first 4 GiB of the file (the
// furthest a 32-bit Offset reaches).
TScanOutcome ScanDataFiles(TCatalogue& Catalogue, TRdbFileSet& Files, const TFileNameTable& Names,
                           TBusyHost& Host, const TScanOptions& Options, const TScanHooks& Hooks);
