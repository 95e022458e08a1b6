#pragma once
// tolvane-cli's --json output: one JSON document per command, for scripts. The archive's
// texts (names, the Hdr characters) are decoded from Windows-1252 to UTF-8; numbers are numbers.

#include "catalogue/ChunkList.h"
#include "cli/CliSession.h"
#include "catalogue/IdentSummary.h"

#include <ostream>
#include <vector>

// {"rdb_folder": ..., "data_files": [...], "entries": N, "valid_entries": N,
//  "catalogue": "up to date" | "out of date" | "unknown", "catalogue_reason": ...}
void PrintInfoJson(std::ostream& Out, const TCliSession& Session);
// [{"ident": N, "name": ..., "chunks": N, "total_size": N}, ...]
void PrintIdentsJson(std::ostream& Out, const TCliSession& Session,
                     const std::vector<TIdentSummary>& Summaries);
// [{"ident": N, "rdb": N, ...}, ...]: one object a row, the columns' keys from kChunkColumns,
// "Ident" first; numbers as numbers, texts decoded to UTF-8. Written as they come, so that a
// list of every entry needs no document in memory.
// Matches (by catalogue index) adds "match": the offset of the row's first match.
void PrintRowsJson(std::ostream& Out, const TCliSession& Session,
                   const std::vector<TChunkRow>& Rows,
                   const std::vector<uint64_t>* Matches = nullptr);
