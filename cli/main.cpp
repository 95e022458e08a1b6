// tolvane-cli: Tolvane's core driven from a terminal, for batch work and scripts.

#include "catalogue/ChunkHashes.h"
#include "catalogue/ChunkRowsText.h"
#include "cli/ArchiveCommands.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "session/GameFolderFinder.h"
#include "session/NameTableExport.h"
#include "support/Platform.h"
#include "support/PrintableText.h"
#include "support/Utf8Path.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// Resolves a folder against the current directory and removes "." and ".." from the text alone,
// without asking the disk: in /data/work, "../rdb" becomes "/data/rdb". If the current directory
// cannot be had, the text comes back as it was given, so a caller gets a usable string either way
// and no exception.
std::string AbsoluteFolder(const std::string& Folder) {
  std::error_code Error;
  auto Absolute = std::filesystem::absolute(PathFromUtf8(Folder), Error);
  return Error ? Folder : Utf8FromPath(Absolute.lexically_normal());
}

// CLI11's own check reads the name in the system's code page on Windows; names here are UTF-8.
const CLI::Validator ExistingFolder(
    [](std::string& Text) {
      // The error_code form makes a path that cannot be examined count as no directory instead of
      // throwing. For CLI11 an empty result means accepted; any other text is the message of the
      // failed check.
      std::error_code Error;
      return std::filesystem::is_directory(PathFromUtf8(Text), Error)
                 ? std::string()
                 : "Directory does not exist: " + Text;
    },
    "DIR", "existing folder");

// Takes both forms, a whole ident or a single chunk. The dump and export branches of main
// dereference ParseSelection's result without a test, which holds only because every SELECTION has
// passed this check first.
const CLI::Validator SelectionText(
    [](std::string& Text) {
      return ParseSelection(Text) ? std::string() : "not IDENT or IDENT:ID: " + Text;
    },
    "IDENT[:ID]", "selection");

// Takes an ident alone: "1000010" passes, "1000010:5" does not, as its Id part would otherwise be
// dropped without a word by the commands that read only Ident.
const CLI::Validator IdentText(
    [](std::string& Text) {
      auto Selection = ParseSelection(Text);
      return Selection && !Selection->Id ? std::string() : "not an ident number: " + Text;
    },
    "IDENT", "ident");

// The opposite of IdentText: the Id must be there, so "1000010" alone is refused. Commands that
// work on one chunk rely on it.
const CLI::Validator ChunkText(
    [](std::string& Text) {
      auto Selection = ParseSelection(Text);
      return Selection && Selection->Id ? std::string() : "not IDENT:ID: " + Text;
    },
    "IDENT:ID", "chunk");

// Only tests the text and leaves it unchanged; main calls ParseSortKey again later to get the
// number.
const CLI::Validator SortKeyText(
    [](std::string& Text) {
      return ParseSortKey(Text) ? std::string() : "not a column name or sort number: " + Text;
    },
    "KEY", "sort key");

} // namespace

// Runs in four steps: declare the options, parse them, make the checks CLI11 cannot express, then
// open a session and hand over to the one command given. The options are bound to locals of main,
// which the parser fills in, so they must be declared before the parse and stay alive after it.
// Exit code 2 means a wrong command line and 1 a failure while working or a refused stale
// catalogue; otherwise the command's own code is returned.
int main(int argc, char** argv) {
  PrepareConsole(); // output is UTF-8, bytes as written, on every system
  CLI::App App{"Browse and extract the RDB archive of Age of Conan from the command line.\n"
               "Start with scan-index (or scan-data), then idents, list, show and dump.",
               "tolvane-cli"};
  App.footer("Output is UTF-8, the same on a terminal and in a pipe. Control characters in names,\n"
             "paths, chunk text and messages are written as their Unicode control pictures\n"
             "(U+2400 to U+241F, DEL as U+2421); in tables, paths and messages tab, line feed\n"
             "and carriage return too, so every row and every path is one line. --json output\n"
             "keeps names exact.");
  App.set_version_flag("--version", std::string("tolvane-cli ") + TOLVANE_VERSION);
  // Exactly one command has to be given, so the chain of tests at the end of main can stop at the
  // first match.
  App.require_subcommand(1);
  // A query such as /^textures/ is a regular expression, never a "/option" (CLI11's Windows
  // default).
  App.allow_windows_style_options(false);
  // An option that a subcommand does not know is passed up to App, so --home and --rdb-folder may
  // also stand after the command, as in "list 1000010 --home DIR".
  App.fallthrough();

  std::string Home;
  std::string RdbFolder;
  App.add_option("--home", Home,
                 "Folder holding config.ini, chunks.dat, 1000010.dat, idents.lst and Dumps "
                 "(default: TOLVANE_HOME, else the folder of tolvane-cli, or the user's data "
                 "folder when installed or when that folder cannot be written)")
      ->check(ExistingFolder);
  // Kept as a pointer because main asks later whether the option was given at all, not what its
  // text is. Unlike --home it has no check for an existing folder here.
  auto* RdbOption = App.add_option(
      "--rdb-folder", RdbFolder,
      "Folder of the game's NN.rdbdata and le.idx files (default: RdbFolder in config.ini)");

  // One variable serves the --json flag of several commands. That works because only one command
  // runs per call; Probe and ScanHash are shared by the two scans in the same way.
  bool Json = false;
  const char* JsonHelp = "One JSON document instead of text (names in UTF-8)";
  auto* Info = App.add_subcommand(
      "info", "Number of data files found, their paths and the catalogue's entry count");
  Info->add_flag("--json", Json, JsonHelp);

  bool Probe = false;
  auto* ScanIndex = App.add_subcommand(
      "scan-index", "Build the catalogue from le.idx (fast) and save it to chunks.dat");
  ScanIndex->add_flag("--probe", Probe, "Recognise every chunk's content while scanning (slow)");
  auto* ScanData = App.add_subcommand(
      "scan-data", "Build the catalogue by walking the data files (slow) and save it");
  ScanData->add_flag("--probe", Probe, "Recognise every chunk's content while scanning (slow)");
  bool ScanHash = false;
  for (CLI::App* Scan : {ScanIndex, ScanData})
    Scan->add_flag("--hash", ScanHash, "Then hash every chunk, as the hash command does");

  auto* Idents = App.add_subcommand(
      "idents", "One line per ident of the catalogue: ident, name, chunk count, total size");
  Idents->add_flag("--json", Json, JsonHelp);

  std::string ListIdent;
  std::string SortKey;
  const std::string Columns = ChunkColumnCaptions();
  auto* List = App.add_subcommand("list", "The chunks of one ident, one line each: " + Columns);
  List->add_option("IDENT", ListIdent, "The ident")->required()->check(IdentText);
  List->add_option("--sort", SortKey,
                   "Column to sort by (" + Columns +
                       "; --sort=-Size for descending) or a SortMethod number (0: catalogue "
                       "order); default: SortMethod in config.ini")
      ->check(SortKeyText);
  List->add_flag("--json", Json, JsonHelp);

  // The query arrives as a list of words, since the shell splits it at blanks; main joins them
  // again before parsing, so quoted and unquoted forms give the same query.
  std::vector<std::string> FindWords;
  std::string FindSort;
  auto* Find = App.add_subcommand(
      "find", "The chunks of every ident that a query finds, as list prints them with the ident "
              "in front. QUERY: words of the file name (any case, all of them), ext:dds, "
              "sig:OggS, ident:N, id:N, file:N, size:>1M (k, M; > >= < <= =), /regex/; and in "
              "the chunks' bytes has:text, has16:text (UTF-16), hex:4F676753, content:/regex/");
  Find->add_option("QUERY", FindWords,
                   "The query; its words may be given apart or in one "
                   "quoted argument")
      ->required();
  Find->add_option("--sort", FindSort, "As list has it")->check(SortKeyText);
  Find->add_flag("--json", Json, JsonHelp);

  std::vector<std::string> GrepWords;
  std::string GrepSort;
  bool GrepCount = false;
  auto* Grep = App.add_subcommand(
      "grep", "The chunks whose bytes hold has:text (any case), has16:text (UTF-16LE), "
              "hex:4F676753 or content:/regex/ (RE2 over the bytes), read on every core, as find "
              "prints them with a Match column last: where in the chunk the first match is");
  Grep->add_option("QUERY", GrepWords,
                   "The query, in find's language; its other parts choose the chunks to read")
      ->required();
  Grep->add_option("--sort", GrepSort, "As list has it")->check(SortKeyText);
  Grep->add_flag("--json", Json, JsonHelp);
  // Looks up --json by its name among grep's options, so that flag has to be added before this
  // line; CLI11 throws for a name it does not know, and no try block is active yet.
  Grep->add_flag("--count", GrepCount, "Only the number of chunks found")->excludes("--json");

  std::string ShowChunk;
  TShowOptions ShowOptions;
  auto* Show = App.add_subcommand(
      "show", "A chunk's bytes as text, as the viewer shows them (at most 65535 bytes)");
  Show->add_option("IDENT:ID", ShowChunk, "The chunk")->required()->check(ChunkText);
  Show->add_flag("--include-header", ShowOptions.IncludeHeader,
                 "All stored bytes, not only the recognised content");
  Show->add_flag("--preserve-format", ShowOptions.PreserveFormat,
                 "Tabs and line breaks as such, not as dots");
  Show->add_flag("--bytes", ShowOptions.Bytes,
                 "The text's bytes as they are (default: read as Windows-1252, written as UTF-8, "
                 "control characters other than tab and line breaks as control pictures)");

  std::vector<std::string> DumpSelections;
  bool Raw = false;
  bool All = false;
  auto* Dump = App.add_subcommand(
      "dump", "Write chunks to files under Dumps in the home folder (textures as DDS)");
  // Not marked as required, because --all or --changed-since can take its place. The case where
  // none of the three is given is caught by hand after the parse.
  auto* DumpWhat = Dump->add_option("SELECTION", DumpSelections,
                                    "IDENT (all its chunks) or IDENT:ID, as many as you like")
                       ->check(SelectionText);
  Dump->add_flag("--raw", Raw, "The stored chunks as they are (.raw), not their content");
  bool Png = false;
  Dump->add_flag("--png", Png,
                 "Pictures (textures, PNG and JPEG images) as PNG files named as their content "
                 "dump with .png for its last extension, converted on every core; other chunks "
                 "as their content");
  auto* DumpAll = Dump->add_flag("--all", All, "Every chunk of the catalogue, as it stands");
  bool AllowStale = false;
  Dump->add_flag("--allow-stale", AllowStale,
                 "Dump even when the catalogue no longer matches its data files");
  std::string ChangedSince;
  auto* DumpChanged = Dump->add_option(
      "--changed-since", ChangedSince,
      "The chunks added or changed since the snapshot SNAPSHOT (see snapshot list)");
  // Selections, --all and --changed-since each say what to dump, so each pair of them is ruled
  // out; CLI11 applies an exclusion in both directions. The form of the output is limited too:
  // --changed-since goes with --raw but not --png, --all with --png but not --raw, and --png never
  // with --raw. The dump branch below counts on this, as it calls functions that have no parameter
  // for the combinations refused here.
  DumpChanged->excludes(DumpWhat);
  DumpChanged->excludes(DumpAll);
  DumpChanged->excludes(Dump->get_option("--png"));
  DumpAll->excludes(DumpWhat);
  DumpAll->excludes(Dump->get_option("--raw"));
  Dump->get_option("--png")->excludes(Dump->get_option("--raw"));

  std::vector<std::string> ExportSelections;
  std::string ExportTo;
  bool ExportAll = false;
  bool ExportIdentFolders = false;
  bool ExportPng = false;
  bool ExportAllowStale = false;
  auto* Export = App.add_subcommand(
      "export", "Write chunks into a folder of your choice under the game's own names (the "
                "file-name table's last part, e.g. sky_0001.dds; unnamed: IDENT_ID.EXT); a name "
                "taken gets \" (2)\", \" (3)\"...");
  auto* ExportWhat = Export
                         ->add_option("SELECTION", ExportSelections,
                                      "IDENT (all its chunks) or IDENT:ID, as many as you like")
                         ->check(SelectionText);
  // Required and checked while parsing, so export stops with a usage error before any session is
  // opened when the folder is not there.
  Export->add_option("--to", ExportTo, "The folder to write into (it must exist)")
      ->required()
      ->check(ExistingFolder);
  auto* ExportEvery = Export->add_flag("--all", ExportAll, "Every chunk of the catalogue");
  Export->add_flag("--ident-folders", ExportIdentFolders,
                   "One sub-folder per ident, named as in Dumps (IDENT - NAME)");
  Export->add_flag("--png", ExportPng,
                   "Pictures (textures, PNG and JPEG images) as PNG files, sky_0001.dds as "
                   "sky_0001.png; one that cannot be converted as without it, with why");
  Export->add_flag("--allow-stale", ExportAllowStale,
                   "Export even when the catalogue no longer matches its data files");
  // The same rule as for dump: either everything or a selection. That one of them is given at all
  // is tested after the parse.
  ExportEvery->excludes(ExportWhat);

  std::string ExportChunk;
  auto* ExportNames = App.add_subcommand(
      "export-names", "Write the game's file-name chunk to 1000010.dat in the home folder");
  ExportNames
      ->add_option("IDENT:ID", ExportChunk, "The chunk (default: the first chunk of 1000010)")
      ->check(ChunkText);
  // Stays empty when --format is not given, and main uses just that to choose between printing the
  // name table and writing the chunk to a file.
  std::string ExportFormat;
  ExportNames
      ->add_option("--format", ExportFormat,
                   "Print the loaded name table instead, one record per name: ident, id, name "
                   "(UTF-8) and in_catalogue, as csv (RFC 4180; a name beginning with =, +, -, "
                   "@, tab or CR gets a ' in front, so that a spreadsheet never runs it as a "
                   "formula) or json (names exact)")
      ->check(CLI::IsMember({"csv", "json"}));

  std::string SplitChunk;
  auto* SplitJpeg = App.add_subcommand(
      "split-jpeg", "Split a chunk of several JPEG images into one file per image under Dumps");
  SplitJpeg->add_option("IDENT:ID", SplitChunk, "The chunk")->required()->check(ChunkText);

  bool HashMissing = false;
  auto* Hash = App.add_subcommand(
      "hash", std::string("Hash every chunk's stored bytes (XXH3-64) on every core into ") +
                  kChunkHashesName + " beside chunks.dat; Ctrl+C keeps the hashes done");
  Hash->add_flag("--missing", HashMissing, "Only the chunks that have no hash yet");

  auto* Snapshot = App.add_subcommand(
      "snapshot", "Copies of the catalogue (chunks.dat, chunks.ini, chunks.hash, 1000010.dat) "
                  "in Snapshots in the home folder; a scan that replaces a catalogue whose data "
                  "files have changed keeps one of the old one itself (the newest ten of those "
                  "are kept)");
  // A bare "snapshot" is refused while parsing. The dispatch therefore tests only list, keep and
  // delete, never Snapshot itself.
  Snapshot->require_subcommand(1);
  auto* SnapshotList =
      Snapshot->add_subcommand("list", "One line per snapshot, oldest first: name, kind "
                                       "(kept, automatic or damaged), entries, RDB folder");
  SnapshotList->add_flag("--json", Json, JsonHelp);
  std::string SnapshotLabel;
  auto* SnapshotKeep = Snapshot->add_subcommand(
      "keep", "Keep a snapshot of the catalogue as it is now, until it is deleted");
  SnapshotKeep->add_option("--label", SnapshotLabel, "A few words for its name");
  std::string SnapshotName;
  auto* SnapshotDelete = Snapshot->add_subcommand("delete", "Delete a snapshot");
  SnapshotDelete->add_option("NAME", SnapshotName, "As snapshot list prints it")->required();

  // Empty stands for "not given" in all three; main turns an empty text into an empty optional
  // before it calls RunDiff.
  std::string DiffFrom;
  std::string DiffTo;
  std::string DiffIdent;
  bool DiffCsv = false;
  auto* Diff = App.add_subcommand(
      "diff", "What changed between two catalogues, by ident and id: added, removed, changed "
              "(by content hash, else by size), moved (same bytes elsewhere), renamed");
  Diff->add_option("--from", DiffFrom, "A snapshot (default: the newest)");
  Diff->add_option("--to", DiffTo, "A snapshot (default: the current catalogue)");
  Diff->add_option("--ident", DiffIdent, "Only the chunks of this ident")->check(IdentText);
  auto* DiffJson = Diff->add_flag("--json", Json, JsonHelp);
  // With both flags ruled out together, the choice of format in the diff branch never has to weigh
  // one against the other.
  Diff->add_flag("--csv", DiffCsv, "CSV with a header row instead of text")->excludes(DiffJson);

  // These defaults are used when the options are missing. Both have to be among the IsMember
  // values below, since RunManifest gets the strings as they are.
  std::string ManifestFormat = "csv";
  std::string ManifestSort = "key";
  auto* Manifest = App.add_subcommand(
      "manifest", "One record per chunk: ident, id, rdb, offset, size, ext, signature, name, "
                  "hash; the same bytes for the same catalogue, so a diff of two manifests "
                  "shows what changed");
  Manifest->add_option("--format", ManifestFormat, "csv or json (default csv)")
      ->check(CLI::IsMember({"csv", "json"}));
  Manifest
      ->add_option("--sort", ManifestSort,
                   "key (ident, id; default), catalogue (chunks.dat order) or file (data "
                   "file, offset)")
      ->check(CLI::IsMember({"key", "catalogue", "file"}));

  bool SaveFound = false;
  auto* FindGame = App.add_subcommand(
      "find-game", std::string("The game's RDB folders found (") + kGameFolderPlaces +
                       "), one a line; exit code 1 when there is none");
  FindGame->add_flag("--save", SaveFound, "Write the first to RdbFolder in config.ini");

  // This block covers the parse alone and the later one the work, so that a usage error and a
  // runtime failure end with different exit codes.
  try {
    std::vector<std::string> Arguments = Utf8Arguments(argc, argv);
    // CLI11 wants an argv-style array, so this one points into the strings of Arguments. That
    // vector must not grow or change until the parse is done, and the loop has to take each string
    // by reference: pointers into a copy would dangle after each turn.
    std::vector<char*> Pointers;
    for (std::string& Argument : Arguments)
      Pointers.push_back(Argument.data());
    // In this form of parse the first entry is taken as the program's name, not as an argument.
    App.parse(static_cast<int>(Pointers.size()), Pointers.data());
  } catch (const CLI::ParseError& Error) {
    // Its messages quote the arguments, its help the option texts.
    std::ostringstream Out;
    std::ostringstream Err;
    // Help and version requests also arrive here as a ParseError, with code 0. Writing to string
    // streams first lets the whole text go through PrintableUtf8 before it reaches the terminal.
    const int Code = App.exit(Error, Out, Err);
    std::cout << PrintableUtf8(Out.str(), TOutputKind::Text);
    std::cerr << PrintableUtf8(Err.str(), TOutputKind::Text);
    // CLI11 has a different non-zero code for each kind of error; scripts get the single value 2
    // for all of them.
    return Code == 0 ? 0 : 2;
  }
  // Parsed before any session is opened, so a mistake in the query is reported at once with code
  // 2. Past this block, Query is set whenever find or grep was given, which their branches rely on
  // when they dereference it.
  std::optional<TChunkQuery> Query;
  if (*Find || *Grep) {
    std::string Text;
    // Joins with one blank between words: "ext:dds" and "size:>1M" become "ext:dds size:>1M".
    for (const std::string& Word : *Find ? FindWords : GrepWords)
      Text += (Text.empty() ? "" : " ") + Word;
    std::string Error;
    Query = TChunkQuery::ParseUtf8(Text, &Error);
    if (!Query) {
      std::cerr << (*Find ? "find: " : "grep: ") << PrintableUtf8(Error) << "\n";
      return 2;
    }
    // The window's comparison gives change: its meaning; here "diff" lists the changes.
    if (Query->HasChangeParts()) {
      std::cerr << (*Find ? "find: " : "grep: ")
                << "change: filters need a comparison, which only the window opens (Scan > "
                   "Compare With...); \"tolvane-cli diff\" lists what changed\n";
      return 2;
    }
  }
  // The exclusions above stop too many choices; this stops none at all. An empty text after
  // --changed-since counts as not given, here and in the dump branch.
  if (*Dump && !All && DumpSelections.empty() && ChangedSince.empty()) {
    std::cerr << "dump: give the chunks to dump (SELECTION...) or --all\n"
                 "Run with --help for more information.\n";
    return 2;
  }

  // Export has no --changed-since, so only --all or a selection will do.
  if (*Export && !ExportAll && ExportSelections.empty()) {
    std::cerr << "export: give the chunks to export (SELECTION...) or --all\n"
                 "Run with --help for more information.\n";
    return 2;
  }

  // What the session and the commands throw as std::exception ends below as one message on stderr
  // and code 1. The message is made printable first, like the other texts written here.
  try {
    TCliSession Session;
    // Opens no session: it looks for the folder a session would open, and saves it into the
    // config.ini the other commands read.
    if (*FindGame)
      return RunFindGame(PrepareHome(Session, Home), UserHomeFolder(), ProcessEnvironment(),
                         SaveFound);
    std::optional<std::string> Override;
    // Asks whether the option was given, not whether its text is empty. Without it Override stays
    // empty and the folder comes from config.ini.
    if (*RdbOption)
      Override = AbsoluteFolder(RdbFolder);
    OpenSession(Session, PrepareHome(Session, Home), Override);
    const TOutputFormat Format = Json ? TOutputFormat::Json : TOutputFormat::Text;
    if (*Info)
      return RunInfo(Session, Format);
    if (*ScanIndex || *ScanData) {
      // One of the two scans was given, so asking ScanData alone is enough to tell the slow walk
      // from the fast one.
      const int Code = RunScan(Session, ScanData->parsed(), Probe);
      // Hashing follows only a scan that returned 0, and its result then becomes the exit code.
      // The false asks for every chunk, not just those without a hash, as the plain hash command
      // does.
      return Code == 0 && ScanHash ? RunHash(Session, false) : Code;
    }
    if (*Idents)
      return RunIdents(Session, Format);
    if (*List) {
      // Empty means no --sort, which is not the same as key 0: that one asks for catalogue order,
      // while no key leaves the choice to SortMethod in config.ini. Find and grep do the same.
      std::optional<int32_t> Key;
      if (!SortKey.empty())
        Key = ParseSortKey(SortKey);
      // Dereferenced without a test: IDENT is required and has passed IdentText.
      return RunList(Session, ParseSelection(ListIdent)->Ident, Key, Format);
    }
    if (*Find) {
      std::optional<int32_t> Key;
      if (!FindSort.empty())
        Key = ParseSortKey(FindSort);
      return RunFind(Session, *Query, Key, Format);
    }
    if (*Grep) {
      std::optional<int32_t> Key;
      if (!GrepSort.empty())
        Key = ParseSortKey(GrepSort);
      return RunGrep(Session, *Query, Key, Format, GrepCount);
    }
    if (*Show)
      return RunShow(Session, *ParseSelection(ShowChunk), ShowOptions);
    if (*Dump) {
      // Comes before every kind of dump, so none of them writes a file from a stale catalogue
      // unless --allow-stale was given.
      if (RefuseStaleDump(Session, AllowStale))
        return 1;
      // Tested first because this kind takes its chunks from the comparison with the snapshot, not
      // from selections. Raw is passed on, as the two may be combined.
      if (!ChangedSince.empty())
        return RunDumpChangedSince(Session, ChangedSince, Raw);
      std::vector<TSelection> Selections;
      for (const std::string& Text : DumpSelections)
        Selections.push_back(*ParseSelection(Text));
      // Has to come before the test of All: "--all --png" is allowed and both reach RunDumpPng,
      // while in the other order the pictures would be dumped without conversion.
      if (Png)
        return RunDumpPng(Session, Selections, All);
      // Needs no Raw, since --all and --raw cannot be given together.
      if (All)
        return RunDumpAll(Session);
      return RunDump(Session, Selections, Raw);
    }
    if (*Export) {
      if (RefuseStaleDump(Session, ExportAllowStale))
        return 1;
      // Stays empty with --all, where ExportAll tells RunExport to take the whole catalogue.
      std::vector<TSelection> Selections;
      for (const std::string& Text : ExportSelections)
        Selections.push_back(*ParseSelection(Text));
      // The target folder is made absolute, so it no longer depends on the directory the program
      // was started in.
      return RunExport(Session, Selections, ExportAll, AbsoluteFolder(ExportTo), ExportIdentFolders,
                       ExportPng);
    }
    // Has to stand before the plain export-names branch, which would otherwise match first and
    // write the file instead of printing the table.
    if (*ExportNames && !ExportFormat.empty()) {
      WriteNameTable(std::cout, Session.FileNames, Session.Catalogue,
                     ExportFormat == "json" ? TNameTableFormat::Json : TNameTableFormat::Csv);
      return 0;
    }
    if (*ExportNames) {
      // Left empty when no chunk is named, which stands for the first chunk of 1000010.
      std::optional<TSelection> Chosen;
      if (!ExportChunk.empty())
        Chosen = ParseSelection(ExportChunk);
      return RunExportNames(Session, Chosen);
    }
    if (*SplitJpeg)
      return RunSplitJpeg(Session, *ParseSelection(SplitChunk));
    if (*Hash)
      return RunHash(Session, HashMissing);
    if (*SnapshotList)
      return RunSnapshotList(Session, Format);
    if (*SnapshotKeep)
      return RunSnapshotKeep(Session, SnapshotLabel);
    if (*SnapshotDelete)
      return RunSnapshotDelete(Session, SnapshotName);
    if (*Diff) {
      // Empty optionals carry the defaults: the newest snapshot for From, the current catalogue
      // for To, every ident for Only.
      std::optional<std::string> From;
      std::optional<std::string> To;
      std::optional<uint32_t> Only;
      if (!DiffFrom.empty())
        From = DiffFrom;
      if (!DiffTo.empty())
        To = DiffTo;
      if (!DiffIdent.empty())
        Only = ParseSelection(DiffIdent)->Ident;
      return RunDiff(Session, From, To, Only,
                     Json      ? TDiffFormat::Json
                     : DiffCsv ? TDiffFormat::Csv
                               : TDiffFormat::Text);
    }
    if (*Manifest)
      return RunManifest(Session, ManifestFormat, ManifestSort);
  } catch (const std::exception& Error) {
    std::cerr << "tolvane-cli: " << PrintableUtf8(Error.what()) << '\n';
    return 1;
  }
  // Every command declared above returns from its own branch, so this is reached only if one is
  // added without a branch here; it then ends as a usage error.
  return 2;
}
