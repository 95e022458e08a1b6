#pragma once
// The commands of tolvane-cli. Each runs one operation of the core on an open session and
// returns the exit code: 0 done, 1 an error or an interruption (stderr says which).

#include "cli/CliSession.h"
#include "search/ChunkQuery.h"
#include "session/GameFolderFinder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// IDENT or IDENT:ID as typed on the command line.
struct TSelection {
  uint32_t Ident = 0;
  std::optional<uint32_t> Id;
  std::string Text; // as typed, for messages
};

// Nothing when Text is neither IDENT nor IDENT:ID (unsigned decimal numbers).
std::optional<TSelection> ParseSelection(const std::string& Text);

// A sort key as "list --sort" takes it: a SortMethod number, or a column caption (any letter
// case) with "-" in front for descending. Nothing when it is neither.
std::optional<int32_t> ParseSortKey(const std::string& Text);

// How a command prints its answer: tab-separated text, or one JSON document (--json).
enum class TOutputFormat { Text, Json };

int RunInfo(TCliSession& Session, TOutputFormat Format = TOutputFormat::Text);
int RunScan(TCliSession& Session, bool DataFiles, bool Probe);
int RunIdents(TCliSession& Session, TOutputFormat Format = TOutputFormat::Text);
int RunList(TCliSession& Session, uint32_t Ident, std::optional<int32_t> SortKey,
            TOutputFormat Format = TOutputFormat::Text);
// The rows of every ident that Query finds, as "list" prints them with the ident in front.
// A query with content filters reads the chunks; 1 when some could not be read or Ctrl+C
// stopped the search (the rows found so far are printed).
int RunFind(TCliSession& Session, const TChunkQuery& Query, std::optional<int32_t> SortKey,
            TOutputFormat Format = TOutputFormat::Text);
// The same rows with a Match column last: the offset in the chunk of its first match (0 for a
// query without content filters); Count prints only how many rows there are.
int RunGrep(TCliSession& Session, const TChunkQuery& Query, std::optional<int32_t> SortKey,
            TOutputFormat Format = TOutputFormat::Text, bool Count = false);

struct TShowOptions {
  bool IncludeHeader = false;
  bool PreserveFormat = false;
  bool Bytes = false; // the single-byte text as it is, not decoded as Windows-1252 into UTF-8
};
int RunShow(TCliSession& Session, const TSelection& Selection, const TShowOptions& Options);

// True, with the reason on stderr, when the catalogue no longer matches its data files and
// AllowStale does not say to dump anyway.
bool RefuseStaleDump(const TCliSession& Session, bool AllowStale);
int RunDump(TCliSession& Session, const std::vector<TSelection>& Selections, bool Raw);
// The same for catalogue indices chosen otherwise.
int RunDumpEntries(TCliSession& Session, const std::vector<int32_t>& Indices, bool Raw);
int RunDumpAll(TCliSession& Session);
// dump --png: the pictures of the selection (of the whole catalogue with All) as PNG files, the
// other chunks as their content; every file written printed as it is written.
int RunDumpPng(TCliSession& Session, const std::vector<TSelection>& Selections, bool All);
// The chunks (or every chunk) written into Folder under the game's own names (see
// ExportToFolder); every file printed as it is written, then the summary.
int RunExport(TCliSession& Session, const std::vector<TSelection>& Selections, bool All,
              const std::string& Folder, bool IdentFolders, bool Png = false);
int RunExportNames(TCliSession& Session, const std::optional<TSelection>& Selection);
int RunSplitJpeg(TCliSession& Session, const TSelection& Selection);

// The game's RDB folders found for the user of UserHome (see FindGameFolders), one a line;
// 1 when none is found. Save writes the first to RdbFolder in HomeFolder's config.ini, as the
// window saves it, the file's other lines kept.
int RunFindGame(const std::string& HomeFolder, const std::string& UserHome,
                const TEnvironmentLookup& Environment, bool Save);
