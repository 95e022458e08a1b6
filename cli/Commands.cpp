/*
 * Carries out the commands on an open session. Typed arguments become selections and sort keys,
 * selections become indices into the session's catalogue, and those indices go to the code that
 * lists, shows, dumps or exports chunks. Results go to stdout, while errors and notices go to
 * stderr, so that output can be piped. The catalogue is shared state: a command that probes
 * entries along the way saves it again before it reports. Where an interrupt guard is used, it
 * sits in a block of its own around the long operation, and the outcome is judged after that block
 * has ended.
 */
#include "cli/Commands.h"

#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkList.h"
#include "catalogue/ChunkRowsText.h"
#include "catalogue/ChunkText.h"
#include "catalogue/DataScan.h"
#include "extract/DumpCommands.h"
#include "ident/FileNameTable.h"
#include "extract/FolderExport.h"
#include "ident/IdentNames.h"
#include "catalogue/IdentSummary.h"
#include "catalogue/IndexScan.h"
#include "cli/JsonOutput.h"
#include "export/PngExport.h"
#include "catalogue/Probe.h"
#include "support/QeFile.h"
#include "support/QeFuncLib.h"
#include "support/QeIni.h"
#include "support/UserLocale.h"
#include "catalogue/RdbFolder.h"
#include "extract/SpecialExtractions.h"
#include "search/ContentSearch.h"
#include "support/WorkerPool.h"
#include "cli/TerminalBusyHost.h"
#include "support/PrintableText.h"

#include <unistd.h>

#include <charconv>
#include <iostream>

namespace {

// isatty gives 0 for a pipe, a file or a closed descriptor alike, so all of these count as no
// terminal.
bool IsTerminal(int Descriptor) {
  return isatty(Descriptor) == 1;
}

std::optional<uint32_t> ParseU32(std::string_view Text) {
  uint32_t Value = 0;
  // A sign is refused before parsing, so neither "+5" nor "-0" is a number here.
  if (Text.empty() || Text.front() == '+' || Text.front() == '-')
    return std::nullopt;
  auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // The whole text has to be digits: "12a" parses as 12 but stops at the "a" and is refused.
  // 4294967296, one more than 32 bits hold, comes back as a range error.
  if (Error != std::errc() || End != Text.data() + Text.size())
    return std::nullopt;
  return Value;
}

// Messages quote paths, arguments and names: one line each, whatever they hold.
void Fail(const std::string& Message) {
  std::cerr << "tolvane-cli: " << PrintableUtf8(Message) << '\n';
}

// A path printed alone on its line, so that "one path a line" holds and a name cannot drive
// the terminal.
void PrintPath(const std::string& Path) {
  std::cout << PrintableUtf8(Path) << '\n';
}

// Catalogue indices of the valid entries a selection names, in catalogue order.
std::vector<int32_t> EntriesOf(const TCatalogue& Catalogue, const TSelection& Selection) {
  std::vector<int32_t> Indices;
  // The valid entries are taken to be the first ValidCount() elements of ChunkEntries, so the
  // position in this loop is also the catalogue index. Entries behind that bound are not matched.
  for (size_t i = 0; i < Catalogue.ValidCount(); ++i) {
    const TChunkEntry& Entry = Catalogue.ChunkEntries[i];
    // A selection without an Id takes every chunk of the ident; with one, several entries can
    // still match if the catalogue holds the pair more than once.
    if (Entry.Ident == Selection.Ident && (!Selection.Id || Entry.Id == *Selection.Id))
      Indices.push_back(static_cast<int32_t>(i));
  }
  return Indices;
}

// The one entry IDENT:ID stands for: the first in catalogue order, as the list shows it first
// when it is not sorted.
std::optional<int32_t> EntryOf(const TCatalogue& Catalogue, const TSelection& Selection) {
  auto Indices = EntriesOf(Catalogue, Selection);
  if (Indices.empty())
    return std::nullopt;
  return Indices.front();
}

constexpr char kScanFirst[] = "the catalogue is empty: run scan-index (or scan-data) first";

// With an empty catalogue no selection can match, so the message then points to the scan that is
// needed and not to the selection.
void NoSuchChunk(const TCliSession& Session, const TSelection& Selection) {
  if (Session.Catalogue.ValidCount() == 0)
    Fail(kScanFirst);
  else
    Fail(std::string(Selection.Id ? "no chunk " : "no chunks of ident ") + Selection.Text +
         " in the catalogue");
}

// What selecting the entry's row does in the window: an entry never probed is probed, so the
// command sees its content. The catalogue is saved with the probe's result.
void SelectEntry(TCliSession& Session, int32_t Index) {
  if (Session.EnsureProbed(Index))
    SaveProbedCatalogue(Session);
}

// Only a warning: the callers go on and their exit code does not change.
void WarnAboutIdentNames(const TCliSession& Session) {
  if (!Session.IdentNamesError.empty())
    Fail(kIdentNamesFileName + std::string(": ") + Session.IdentNamesError);
}

// Status texts other than the "Saved" ones tell what went wrong with single dumps.
bool IsDumpProblem(const std::string& Status) {
  // rfind with position 0 can match only at the start, which makes it a prefix test. The progress
  // and abort texts are no problems of a single dump; DumpExitCode tells of an abort itself, so it
  // is left out here.
  return Status.rfind("Saved: ", 0) != 0 && Status != kDumpingAllChunks &&
         Status != kChunkDumpAborted;
}

// 1, with the reason on stderr, when a dump was stopped or left chunks unwritten.
int DumpExitCode(bool Aborted, int32_t Failed) {
  // An abort is told first and alone: the number of failed chunks is not added to it.
  if (Aborted) {
    Fail(kChunkDumpAborted);
    return 1;
  }
  if (Failed > 0) {
    Fail(std::to_string(Failed) + (Failed == 1 ? " chunk was" : " chunks were") + " not written");
    return 1;
  }
  return 0;
}

// Paths: the single file a dump of one entry wrote, printed already by the caller.
int DumpSummary(const TCliSession& Session, const TDumpCommandOutcome& Outcome, bool PathShown) {
  // The count is left out when the caller has printed the file's path, which keeps stdout to that
  // one path. The exit code is worked out the same way in both cases.
  if (!PathShown)
    std::cout << "Saved " << Outcome.Saved << (Outcome.Saved == 1 ? " file" : " files") << " under "
              << PrintableUtf8(Session.HomeFolder + kDumpsFolderName + kPathDelimiter) << '\n';
  return DumpExitCode(Outcome.Aborted, Outcome.Failed);
}

} // namespace

std::optional<TSelection> ParseSelection(const std::string& Text) {
  TSelection Selection;
  Selection.Text = Text;
  auto Colon = Text.find(':');
  // Without a colon, Colon is npos and substr takes the whole text. "7" gives ident 7 and no Id,
  // "7:42" gives ident 7 and Id 42. "7:4:2" is split at the first colon, and "4:2" then fails as
  // an Id.
  auto Ident = ParseU32(std::string_view(Text).substr(0, Colon));
  if (!Ident)
    return std::nullopt;
  Selection.Ident = *Ident;
  if (Colon != std::string::npos) {
    Selection.Id = ParseU32(std::string_view(Text).substr(Colon + 1));
    // "7:" or "7:x" has to fail here: an empty Id means every chunk of the ident, so letting it
    // through would widen the selection.
    if (!Selection.Id)
      return std::nullopt;
  }
  return Selection;
}

std::optional<int32_t> ParseSortKey(const std::string& Text) {
  try {
    // A number is tried before the captions, so "-3" is the stored key -3 and not a descending
    // caption named "3". It is returned as it is, with no check against the number of columns.
    return TextToInt(Text);
  } catch (const EConvertError&) {
  }
  bool Descending = !Text.empty() && Text.front() == '-';
  std::string Name = Descending ? Text.substr(1) : Text;
  // Stored keys count columns from 1, because the sign carries the direction and 0 could not be
  // negated. The caption of the column at index 2 gives 3, and the same caption with "-" in front
  // gives -3.
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    if (CompareTextNoCase(Name, kChunkColumns[static_cast<size_t>(Column)].Caption) == 0)
      return Descending ? -(Column + 1) : Column + 1;
  return std::nullopt;
}

int RunInfo(TCliSession& Session, TOutputFormat Format) {
  if (Format == TOutputFormat::Json) {
    PrintInfoJson(std::cout, Session);
    return 0;
  }
  std::cout << PrintableUtf8(NativeLineEnds(RdbFilesDetailText(Session.Files, Session.Catalogue)),
                             TOutputKind::Text)
            << '\n';
  std::cout << PrintableUtf8(CatalogueStateLine(Session.CatalogueState())) << '\n';
  return 0;
}

int RunScan(TCliSession& Session, bool DataFiles, bool Probe) {
  // Tested for both kinds of scan before anything starts, so the saved catalogue stays as it is
  // when no data file is open.
  if (Session.Files.Count() == 0) {
    Fail("Unable to find the RDB Files. Please select your RDB directory first. (Looked in " +
         Session.Files.RdbFolder + "; give another one with --rdb-folder DIR.)");
    return 1;
  }
  TScanOptions Options;
  Options.ScanHeaders = Probe;
  Options.ThousandsSeparator = UserThousandsSeparator();
  TScanHooks Hooks;
  Hooks.ReportLargeChunk = [](uint32_t Ident) {
    Fail("a chunk of ident " + std::to_string(Ident) + " is larger than 30 MiB");
  };
  TTerminalBusyHost Host(IsTerminal(STDERR_FILENO));
  // Declared outside the block so that it outlives the guard, which covers the scan alone. The
  // checks and the save below run after the guard is gone.
  TSessionScanOutcome Outcome;
  {
    TInterruptGuard Interrupts;
    // A part of the archive is no catalogue: Ctrl+C leaves the one saved before as it was.
    Outcome = Session.Scan(DataFiles ? TScanKind::DataFiles : TScanKind::IndexFile, Host, Options,
                           Hooks, TScanAbort::KeepBefore);
  }
  // SaveCatalogue is reached only when the scan did not fail, did run and was not aborted; keep
  // these three tests ahead of it. A failure is thrown to the caller, while the other two are told
  // here and return 1.
  if (Outcome.Failure)
    throw ECliError(*Outcome.Failure);
  if (!Outcome.Ran) {
    Fail(Host.LastStatus());
    return 1;
  }
  if (Outcome.Aborted) {
    Fail(std::string(DataFiles ? kRdbScanAborted : kRdbIndexScanAborted) + " (" +
         Session.HomeFolder + kChunkCacheName + " was not changed)");
    return 1;
  }
  SaveCatalogue(Session);
  std::cout << PrintableUtf8(Host.LastStatus()) << '\n'
            << EntryCountText(Session.Catalogue.ChunkCount) << '\n';
  return 0;
}

int RunIdents(TCliSession& Session, TOutputFormat Format) {
  WarnAboutIdentNames(Session);
  if (Session.Catalogue.ValidCount() == 0)
    Fail(kScanFirst); // an empty table is an answer too, but rarely the one a user expects
  // The summary is built even for an empty catalogue, so that scripts still get a well-formed,
  // empty answer and exit code 0.
  const std::vector<TIdentSummary> Summaries = BuildIdentSummary(Session.Catalogue);
  if (Format == TOutputFormat::Json) {
    PrintIdentsJson(std::cout, Session, Summaries);
    return 0;
  }
  for (const TIdentSummary& Summary : Summaries)
    std::cout << Summary.Ident << '\t'
              << Utf8ForOutput(Session.IdentNames.LookupIdentName(Summary.Ident),
                               TOutputKind::Field)
              << '\t' << Summary.Count << '\t' << Summary.TotalSize << '\n';
  return 0;
}

namespace {

// One line per row, tab-separated, as "list" prints them; WithIdent puts the bare ident first,
// Matches (by catalogue index) a Match column last.
void PrintRows(const TCliSession& Session, const std::vector<TChunkRow>& Rows, bool WithIdent,
               const std::vector<uint64_t>* Matches = nullptr) {
  const std::string Separator = UserThousandsSeparator();
  const std::vector<int> Columns = PrintedChunkColumns(WithIdent);
  std::string Line;
  for (const TChunkRow& Row : Rows) {
    // AppendChunkRowLine adds to the text it is given, so the shared buffer has to be emptied for
    // each row.
    Line.clear();
    AppendChunkRowLine(Line, Session.Catalogue, Row.EntryIndex, Columns, Session.FileNames,
                       Separator);
    if (Matches) {
      // The row ends in its line break: the Match column goes before it.
      if (!Line.empty() && Line.back() == '\n')
        Line.pop_back();
      // Matches is indexed by the entry's place in the catalogue and not by the row's place in
      // Rows, so it stays right after the rows are sorted. A match at offset 16 is printed as
      // $00000010.
      const uint64_t Match = (*Matches)[static_cast<size_t>(Row.EntryIndex)];
      Line += "\t$" + IntToHex(static_cast<uint32_t>(Match), 8) + '\n';
    }
    std::cout << Line;
  }
}

} // namespace

int RunList(TCliSession& Session, uint32_t Ident, std::optional<int32_t> SortKey,
            TOutputFormat Format) {
  int32_t Count = 0;
  // Count stays 0 when the summary has no line for the ident, which is how an unknown ident is
  // noticed. Otherwise it is the number of chunks that FillChunkList is told to expect.
  for (const TIdentSummary& Summary : BuildIdentSummary(Session.Catalogue))
    if (Summary.Ident == Ident)
      Count = Summary.Count;
  if (Count == 0) {
    // The dereference holds for every Ident: the decimal digits of a 32-bit number always parse as
    // a selection.
    NoSuchChunk(Session, *ParseSelection(std::to_string(Ident)));
    return 1;
  }
  TChunkList List;
  // Without --sort, the list follows the sort method stored in the session.
  List.SortKey = TSortKey::FromStored(SortKey.value_or(Session.SortMethod));
  TTerminalBusyHost Host(IsTerminal(STDERR_FILENO));
  bool Completed;
  {
    TInterruptGuard Interrupts;
    Completed = FillChunkList(List, Session.Catalogue, Session.FileNames, Ident, Count, Host);
  }
  if (Format == TOutputFormat::Json)
    PrintRowsJson(std::cout, Session, List.Rows);
  else
    PrintRows(Session, List.Rows, false);
  // Tested after printing, so a list that was cut short still shows its rows, and the exit code
  // tells a script that they are not all.
  if (!Completed) {
    Fail(Host.LastStatus());
    return 1;
  }
  return 0;
}

namespace {

// The rows Query finds in catalogue order; a query with content filters reads the chunks the
// other parts let through, on every core, Ctrl+C keeping the rows found so far.
struct TFoundRows {
  std::vector<TChunkRow> Rows;
  std::vector<uint64_t> Matches; // by catalogue index, for a query with content filters
  bool Complete = true;          // every chunk read that had to be
};

TFoundRows FindRows(const TCliSession& Session, const TChunkQuery& Query) {
  if (Session.Catalogue.ValidCount() == 0)
    Fail(kScanFirst); // no rows is an answer too, but rarely the one a user expects
  TFoundRows Found;
  FindChunks(Query, Session.Catalogue, Session.FileNames, Found.Rows);
  // Matches is left empty on this path; RunGrep fills it with zeros before printing.
  if (!Query.HasContentParts())
    return Found;
  TTerminalBusyHost Host(IsTerminal(STDERR_FILENO));
  TWorkerPool& Pool = TWorkerPool::Shared();
  TContentSearchOptions Options;
  Options.Threads = WorkerThreadCount();
  bool Busy = false;
  // The result tells the search whether to go on: it turns false once the host reports Escape.
  // Host and Busy are captured by reference, so both have to live until SearchChunkContents
  // returns.
  Options.OnProgress = [&](const TContentProgress& Progress) {
    // The busy display starts with the first report, when the total is known. A search that never
    // reports never starts it, and Busy makes sure that EndBusy is called only for a display that
    // was begun.
    if (!Busy) {
      Host.BeginBusy(static_cast<int32_t>(Progress.TotalChunks));
      Busy = true;
    }
    // The status text is built only when the host's timer has ticked, not at every report, while
    // the Escape test below runs each time.
    if (Host.TimerTicked()) {
      // The shift by 20 bits turns bytes into whole MiB, rounded down: 3670016 bytes, which is 3.5
      // MiB, shows as 3.
      const auto Chunks = static_cast<int32_t>(Progress.Chunks.load());
      Host.SetProgress(Chunks, "Searching chunks...  (" + std::to_string(Chunks) + " of " +
                                   std::to_string(Progress.TotalChunks.load()) + ", " +
                                   std::to_string(Progress.Bytes.load() >> 20) + " of " +
                                   std::to_string(Progress.TotalBytes.load() >> 20) + " MiB)");
      Host.Pump();
    }
    return !Host.EscapePressed();
  };
  TContentSearchOutcome Outcome;
  {
    TInterruptGuard Interrupts;
    const TRdbFileBytes Bytes(Session.Files);
    Outcome = SearchChunkContents(Query.ContentParts(), Session.Catalogue, Found.Rows, Bytes, Pool,
                                  Options);
  }
  if (Busy)
    Host.EndBusy();
  // Missing files and a cancelled search can both occur in one run. Each is told on its own, and
  // either one makes the result incomplete without dropping the hits found.
  if (!Outcome.MissingFiles.empty()) {
    std::string Numbers;
    for (uint8_t File : Outcome.MissingFiles)
      Numbers += (Numbers.empty() ? "" : ", ") + RdbFileName(File);
    Fail("not searched: the chunks of " + Numbers + ", which " +
         (Outcome.MissingFiles.size() == 1 ? "is" : "are") + " not open");
    Found.Complete = false;
  }
  if (Outcome.Cancelled) {
    Fail("Chunk search stopped: the rows found so far");
    Found.Complete = false;
  }
  // Until here Rows held the candidates that the other filters let through, and the search read
  // them from it. Only now may they be replaced by the hits.
  Found.Rows.clear();
  // One slot for each valid entry, so that any hit's EntryIndex can be used directly; entries
  // without a hit keep 0.
  Found.Matches.assign(Session.Catalogue.ValidCount(), 0);
  for (const TContentHit& Hit : Outcome.Found) {
    Found.Rows.push_back(TChunkRow{Hit.EntryIndex});
    Found.Matches[static_cast<size_t>(Hit.EntryIndex)] = Hit.Match;
  }
  return Found;
}

} // namespace

int RunFind(TCliSession& Session, const TChunkQuery& Query, std::optional<int32_t> SortKey,
            TOutputFormat Format) {
  TFoundRows Found = FindRows(Session, Query);
  SortChunkRows(Found.Rows, Session.Catalogue, Session.FileNames,
                TSortKey::FromStored(SortKey.value_or(Session.SortMethod)));
  if (Format == TOutputFormat::Json)
    PrintRowsJson(std::cout, Session, Found.Rows);
  else
    PrintRows(Session, Found.Rows, true);
  // Rows from an incomplete search have been printed by now; the 1 only marks them as partial.
  return Found.Complete ? 0 : 1;
}

int RunGrep(TCliSession& Session, const TChunkQuery& Query, std::optional<int32_t> SortKey,
            TOutputFormat Format, bool Count) {
  TFoundRows Found = FindRows(Session, Query);
  // Needed for more than the printed value: the printing below looks up Matches by catalogue index
  // and would read past the end of an empty vector.
  if (!Query.HasContentParts()) // every row a match at its first byte
    Found.Matches.assign(Session.Catalogue.ValidCount(), 0);
  // Counting comes before sorting because the order does not change the number. The bare number is
  // printed for either format.
  if (Count) {
    std::cout << Found.Rows.size() << '\n';
    return Found.Complete ? 0 : 1;
  }
  SortChunkRows(Found.Rows, Session.Catalogue, Session.FileNames,
                TSortKey::FromStored(SortKey.value_or(Session.SortMethod)));
  if (Format == TOutputFormat::Json)
    PrintRowsJson(std::cout, Session, Found.Rows, &Found.Matches);
  else
    PrintRows(Session, Found.Rows, true, &Found.Matches);
  return Found.Complete ? 0 : 1;
}

int RunShow(TCliSession& Session, const TSelection& Selection, const TShowOptions& Options) {
  auto Index = EntryOf(Session.Catalogue, Selection);
  if (!Index) {
    NoSuchChunk(Session, Selection);
    return 1;
  }
  // A reference and not a copy, so that what the probe below changes in the entry is seen when its
  // text is made.
  const TChunkEntry& Entry = Session.Catalogue.ChunkEntries[static_cast<size_t>(*Index)];
  // Checked before SelectEntry, so that no probe is tried on an entry whose data file is not open.
  if (Session.Files.FileFor(Entry.FileNumber) == nullptr) {
    Fail(kUnableToOpenRdbFile + std::string(" (data file ") +
         IntToStrPad(2, '0', Entry.FileNumber) + " of " + Selection.Text + " is not open)");
    return 1;
  }
  // Has to come before ChunkViewerText, which would otherwise work from an entry that was never
  // probed.
  SelectEntry(Session, *Index);
  TViewerOptions Viewer;
  Viewer.IncludeHeader = Options.IncludeHeader;
  Viewer.PreserveTextFormatting = Options.PreserveFormat;
  const bool Terminal = IsTerminal(STDOUT_FILENO);
  std::string Text = ChunkViewerText(Entry, Session.Files, Viewer);
  std::cout << (Options.Bytes ? Text : Utf8ForOutput(Text, TOutputKind::Text));
  if (Terminal && !Text.empty() && Text.back() != '\n')
    std::cout << '\n'; // the prompt on a line of its own; a pipe gets the text alone
  return 0;
}

bool RefuseStaleDump(const TCliSession& Session, bool AllowStale) {
  const TCatalogueState State = Session.CatalogueState();
  // Only a catalogue known to be stale is refused. One whose state cannot be told passes, as a
  // fresh one does.
  if (State.Freshness != TFreshness::Stale || AllowStale)
    return false;
  Fail(CatalogueStateLine(State) + " (--allow-stale dumps anyway)");
  return true;
}

namespace {

// The catalogue indices Selections name, each once, in the order given; none (and the reason
// on stderr) when a selection names no chunk.
std::optional<std::vector<int32_t>> SelectedIndices(const TCliSession& Session,
                                                    const std::vector<TSelection>& Selections) {
  std::vector<int32_t> Indices;
  // One flag for each valid entry, which covers every index EntriesOf can return. Selecting 7:2
  // and then 7 puts the entries of 7:2 first, then adds the remaining chunks of ident 7 without
  // repeating them.
  std::vector<bool> Chosen(Session.Catalogue.ValidCount(), false);
  for (const TSelection& Selection : Selections) {
    auto Found = EntriesOf(Session.Catalogue, Selection);
    // One selection without a match gives up the whole list, so a mistyped argument stops the
    // command before any file is written.
    if (Found.empty()) {
      NoSuchChunk(Session, Selection);
      return std::nullopt;
    }
    for (int32_t Index : Found)
      if (!Chosen[static_cast<size_t>(Index)]) { // each entry once, as a list selection holds it
        Chosen[static_cast<size_t>(Index)] = true;
        Indices.push_back(Index);
      }
  }
  return Indices;
}

} // namespace

int RunDump(TCliSession& Session, const std::vector<TSelection>& Selections, bool Raw) {
  const std::optional<std::vector<int32_t>> Selected = SelectedIndices(Session, Selections);
  if (!Selected)
    return 1;
  return RunDumpEntries(Session, *Selected, Raw);
}

int RunDumpEntries(TCliSession& Session, const std::vector<int32_t>& Indices, bool Raw) {
  WarnAboutIdentNames(Session);
  TDumpSources Sources = Session.DumpSources();
  TTerminalBusyHost Host(IsTerminal(STDERR_FILENO));
  Host.IsProblem = IsDumpProblem; // told on stderr as they happen
  TDumpCommandOutcome Outcome = DumpChunks(Session.Catalogue, Indices, Raw, Sources, Host);
  // Saved whether or not the dump succeeded: what probing found out stays useful when a file could
  // not be written.
  if (!Outcome.Probed.empty())
    SaveProbedCatalogue(Session);
  bool PathShown = false;
  // One path can stand for the result only if one entry was asked for and one file was saved. The
  // path is worked out after the dump, from the entry as it is by then; if none comes back, the
  // count line is printed instead.
  if (Indices.size() == 1 && Outcome.Saved == 1) {
    const TChunkEntry& Entry = Session.Catalogue.ChunkEntries[static_cast<size_t>(Indices[0])];
    if (auto Path = DumpFilePath(Session.HomeFolder, Entry, Sources.IdentName(Entry.Ident),
                                 Session.FileNames.LookupFileName(Entry.Ident, Entry.Id), Raw)) {
      PrintPath(*Path);
      PathShown = true;
    }
  }
  return DumpSummary(Session, Outcome, PathShown);
}

int RunDumpAll(TCliSession& Session) {
  // Here an empty catalogue is an error with exit code 1, unlike in RunIdents, where an empty
  // table is still an answer.
  if (Session.Catalogue.ValidCount() == 0) {
    Fail(kScanFirst);
    return 1;
  }
  WarnAboutIdentNames(Session);
  TDumpSources Sources = Session.DumpSources();
  TTerminalBusyHost Host(IsTerminal(STDERR_FILENO));
  Host.IsProblem = IsDumpProblem; // told on stderr as they happen
  TDumpCommandOutcome Outcome;
  {
    TInterruptGuard Interrupts;
    Outcome = DumpAllChunks(Session.Catalogue, Sources, Host);
  }
  return DumpSummary(Session, Outcome, false);
}

namespace {

// The catalogue indices a command works on: every entry with --all, else the selections'; none,
// with the reason told, when there is nothing to work on.
std::optional<std::vector<int32_t>>
ChosenIndices(const TCliSession& Session, const std::vector<TSelection>& Selections, bool All) {
  // Without --all, an empty Selections gives an empty list and not nullopt, so callers go on with
  // no entries to work on.
  if (!All)
    return SelectedIndices(Session, Selections);
  if (Session.Catalogue.ValidCount() == 0) {
    Fail(kScanFirst);
    return std::nullopt;
  }
  // Catalogue order: each element holds its own position, from 0 to ValidCount() - 1.
  std::vector<int32_t> Indices(Session.Catalogue.ValidCount());
  for (size_t i = 0; i < Indices.size(); ++i)
    Indices[i] = static_cast<int32_t>(i);
  return Indices;
}

} // namespace

int RunDumpPng(TCliSession& Session, const std::vector<TSelection>& Selections, bool All) {
  const std::optional<std::vector<int32_t>> Chosen = ChosenIndices(Session, Selections, All);
  if (!Chosen)
    return 1;
  const std::vector<int32_t>& Indices = *Chosen;
  WarnAboutIdentNames(Session);
  TDumpSources Sources = Session.DumpSources();
  TTerminalBusyHost Host(IsTerminal(STDERR_FILENO));
  Host.IsProblem = IsDumpProblem; // told on stderr as they happen
  TPngExportOptions Options;
  // Paths are printed as the files are written, so after an interruption stdout still names those
  // already on disk.
  Options.OnWritten = [](int32_t, const std::string& Path) { PrintPath(Path); };
  Options.ThousandsSeparator = UserThousandsSeparator(); // as list groups its sizes
  TPngExportOutcome Outcome;
  {
    TInterruptGuard Interrupts;
    Outcome = ExportAsPng(Session.Catalogue, Indices, Sources, Host, Options);
  }
  // Done before the summary and the exit code, so that probe results are kept after an aborted or
  // partly failed export too.
  if (!Outcome.Probed.empty())
    SaveProbedCatalogue(Session);
  std::cout << PngSummaryText(Outcome.Pictures, Outcome.Others, Outcome.Failed,
                              Options.ThousandsSeparator)
            << '\n';
  return DumpExitCode(Outcome.Aborted, Outcome.Failed);
}

int RunExport(TCliSession& Session, const std::vector<TSelection>& Selections, bool All,
              const std::string& Folder, bool IdentFolders, bool Png) {
  const std::optional<std::vector<int32_t>> Chosen = ChosenIndices(Session, Selections, All);
  if (!Chosen)
    return 1;
  const std::vector<int32_t>& Indices = *Chosen;
  WarnAboutIdentNames(Session);
  TDumpSources Sources = Session.DumpSources();
  TTerminalBusyHost Host(IsTerminal(STDERR_FILENO));
  // The summary goes to stdout at the end; the rest but the "Saved" texts are problems.
  Host.IsProblem = [](const std::string& Status) {
    return IsDumpProblem(Status) && Status.rfind("Exported ", 0) != 0 &&
           Status.rfind("Export stopped: ", 0) != 0;
  };
  TFolderExportOptions Options;
  Options.IdentFolders = IdentFolders;
  Options.OnWritten = [](int32_t, const std::string& Path) { PrintPath(Path); };
  // Options keeps only a pointer to the writer, so the optional is declared out here to outlive
  // the export. Without Png it stays empty and Options.Pictures is left at its default.
  std::optional<TPngFolderWriter> Pictures;
  if (Png)
    Options.Pictures = &Pictures.emplace();
  TFolderExportOutcome Outcome;
  {
    TInterruptGuard Interrupts;
    Outcome = ExportToFolder(Session.Catalogue, Indices, Folder, Sources, Host, Options);
  }
  if (!Outcome.Probed.empty())
    SaveProbedCatalogue(Session);
  // Tested after the probe results are saved and before the summary, which would have nothing to
  // count.
  if (!Outcome.FolderOpened)
    return 1; // told on stderr
  std::cout << PrintableUtf8(
                   ExportSummaryText(Outcome.Written, Outcome.Failed, Folder, Outcome.Aborted))
            << '\n';
  return DumpExitCode(Outcome.Aborted, Outcome.Failed);
}

int RunExportNames(TCliSession& Session, const std::optional<TSelection>& Selection) {
  // Without an argument the selection is the file name table's ident with no Id, so EntryOf picks
  // the first such chunk. The default is built even when a selection is given, which does no harm
  // because digits always parse.
  TSelection Chosen = Selection.value_or(*ParseSelection(std::to_string(kFileNameTableIdent)));
  auto Index = EntryOf(Session.Catalogue, Chosen);
  if (!Index) {
    NoSuchChunk(Session, Chosen);
    return 1;
  }
  SelectEntry(Session, *Index);
  TDumpSources Sources = Session.DumpSources();
  // Created as if stderr were no terminal. Its last status is still read below, as the answer on
  // success and as the reason on failure.
  TTerminalBusyHost Host(false);
  TSpecialOutcome Outcome =
      ExportFileNameChunk(Session.Catalogue, {*Index}, Sources, Session.FileNames, Host);
  if (Outcome.Result == TSpecialResult::InvalidChunk) {
    Fail(kInvalidChunkText);
    return 1;
  }
  // A valid chunk can still end without a file; the empty path shows that, and the host's last
  // status says why.
  if (Outcome.Path.empty()) {
    Fail(Host.LastStatus());
    return 1;
  }
  std::cout << PrintableUtf8(Host.LastStatus()) << '\n';
  return 0;
}

int RunSplitJpeg(TCliSession& Session, const TSelection& Selection) {
  auto Index = EntryOf(Session.Catalogue, Selection);
  if (!Index) {
    NoSuchChunk(Session, Selection);
    return 1;
  }
  SelectEntry(Session, *Index);
  WarnAboutIdentNames(Session);
  TDumpSources Sources = Session.DumpSources();
  TTerminalBusyHost Host(IsTerminal(STDERR_FILENO));
  Host.IsProblem = [](const std::string&) { return true; }; // the split tells only refusals
  TSpecialOutcome Outcome = SplitJpegChunk(Session.Catalogue, {*Index}, Sources, Host);
  if (Outcome.Result == TSpecialResult::InvalidChunk) {
    Fail(kInvalidChunkText);
    return 1;
  }
  const TChunkEntry& Entry = Session.Catalogue.ChunkEntries[static_cast<size_t>(*Index)];
  // The outcome gives only a number of images, so the folder is put together again here from the
  // same ident name the split was given through Sources.
  const std::string Folder =
      Session.HomeFolder + kDumpsFolderName + kPathDelimiter +
      NameOnDisk(DumpFolderName(Entry.Ident, Sources.IdentName(Entry.Ident))) + kPathDelimiter;
  // Relies on the images being numbered from 0 without gaps: with Images at 3, the names for 0, 1
  // and 2 are printed.
  for (int32_t Number = 0; Number < Outcome.Images; ++Number)
    PrintPath(Folder + NameOnDisk(JpegImageFileName(Entry, Number)));
  if (Outcome.Images == 0) {
    Fail("no image could be written into " + Folder);
    return 1;
  }
  return 0;
}

int RunFindGame(const std::string& HomeFolder, const std::string& UserHome,
                const TEnvironmentLookup& Environment, bool Save) {
  const std::vector<TGameFolder> Found = FindGameFolders(UserHome, Environment);
  // Every folder found is printed, also with Save, although only the first one is stored.
  for (const TGameFolder& Folder : Found)
    PrintPath(Folder.Folder);
  if (Found.empty()) {
    Fail(std::string("no RDB folder of Age of Conan found (") + kGameFolderPlaces + ")");
    return 1;
  }
  if (!Save)
    return 0;
  const std::string Path = WithTrailingSeparator(HomeFolder) + kConfigFileName;
  // The callback returns a reason to give up, or nullopt when the change is made. That reason and
  // the ones EditConfigFile finds itself arrive in the same Failure. Found.front() exists because
  // an empty result has returned above.
  if (const std::optional<std::string> Failure =
          EditConfigFile(Path, [&Found](TIniDocument& Ini) -> std::optional<std::string> {
            if (!Ini.SetValue(kGeneralSection, kRdbFolderKey, Found.front().Folder))
              return "the folder's name cannot be written as one line";
            return std::nullopt;
          })) {
    Fail(*Failure);
    return 1;
  }
  // On stderr, so that stdout holds nothing but the folders, one a line.
  std::cerr << PrintableUtf8("RdbFolder set to \"" + Found.front().Folder + "\" in " + Path)
            << '\n';
  return 0;
}
