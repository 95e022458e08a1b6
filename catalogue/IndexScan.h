#pragma once
// The index file scan: builds the catalogue from the game's le.idx (see RdbFormat.h), read a
// block at a time.

#include "support/BusyHost.h"
#include "catalogue/ChunkEntry.h"
#include "catalogue/RdbFiles.h"
#include "catalogue/RdbFormat.h"
#include "catalogue/ScanHooks.h"

constexpr char kRdbIndexScanAborted[] = "RDB Index Scan Aborted";

class TFileNameTable;

// Replaces the catalogue with the index's valid records, in index order: records whose file
// number has no open data file, or whose Offset is 0, are skipped. A missing or foreign le.idx
// changes only the status text ("Not Found or Invalid - " and the path in double quotes).
//
// Busy mode with maximum N; Esc (checked before each record) ends the walk with "RDB Index Scan
// Aborted" and keeps what was recorded. At a timer tick after a recorded entry: the entry count
// (the entries before it), the gauge at the record index and "Scanning "le.idx" Chunks (i+1 of
// N)", then a pump. At the end: ChunkCount and the table set to the n entries, the hooks'
// RebuildIdentSummary, "Scan Completed in <time>  |  <N - n> Invalid Chunks Skipped", the
// entry count, and busy mode and the cursor restored (on every path).
//
// The lists are emptied (ClearLists) as soon as busy mode is on, as the data file scan does,
// so no row refers into the table while it is rebuilt. Only the records that le.idx actually
// holds are read: a count N beyond the file's size makes the records past its end zeros, which
// are skipped without being visited and counted in N - n. The tables are read in blocks of
// under a megabyte, and the catalogue is made for the records that pass the checks above only
// (counted in a first walk over the location table), so memory follows what the index really
// holds, not what its count or its size claims.
TScanOutcome ScanIndexFile(TCatalogue& Catalogue, TRdbFileSet& Files, const TFileNameTable& Names,
                           TBusyHost& Host, const TScanOptions& Options, const TScanHooks& Hooks);

// Records of a count N whose location record starts inside an index file of FileSize bytes:
// the only ones that can hold a non-zero Offset.
uint64_t IndexRecordsHeld(uint64_t FileSize, uint32_t N);
