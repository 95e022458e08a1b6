// tolvane-cli run as a user runs it: arguments in, exit code, stdout and stderr out.

#include "tests/builder/ArchiveBuilder.h"
#include "catalogue/ChunkHashes.h"
#include "export/PictureCodec.h"
#include "session/Manifest.h"
#include "support/ContentHash.h"
#include "support/QeDialogs.h"
#include "support/QeFuncLib.h"
#include "preview/TexturePixels.h"
#include "support/Utf8Path.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#ifndef _WIN32
// Starts the command-line program as a child process and checks its exit code, its two output
// streams and the files it leaves. RunCli sends both streams to files in the test's temporary
// folder and reads them back into a TRun once the child has ended; the interrupted scan spawns its
// child itself, since it must act while the child runs. The fixture builds an archive and a home
// folder for each test, and Cli names that home ahead of the command. Commands that read the
// catalogue need chunks.dat first, from WriteCatalogue or from a scan. Many expected counts and
// rows follow from the chunks SetUp adds.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

struct TRun {
  // The -1 also stays when the child could not be started at all, so a check for a particular exit
  // code fails then too.
  int Code = -1; // the exit code, or minus the signal that ended the program
  std::string Out;
  std::string Err;
};

// A path written with '/' as the program writes it: with the system's separator.
std::string Native(std::string Path) {
  std::replace(Path.begin(), Path.end(), '/', kPathDelimiter);
  return Path;
}

// The bytes are taken over unchanged, line ends and zero bytes included, so the tests compare
// exactly what the program wrote.
std::string TextOf(const TBytes& Bytes) {
  return std::string(Bytes.begin(), Bytes.end());
}

#ifdef _WIN32
// Going through u8string makes the path read Text as UTF-8; from a plain std::string it would be
// read in the system's code page.
std::wstring Wide(const std::string& Text) {
  return fs::path(std::u8string(Text.begin(), Text.end())).wstring();
}

// A file for the child's standard handle: inherited, opened for Access.
HANDLE InheritedFile(const std::string& Path, DWORD Access, DWORD Disposition) {
  // The TRUE marks the handle as inheritable. CreateProcessW passes on just such handles, so
  // without it the child would have no working standard streams.
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(Wide(Path).c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                       Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs tolvane-cli (Program, when another copy) with Args, stdin empty, stdout and stderr
// caught in files of Temp. Environment's "NAME=value" entries replace the variables so named
// for the child, and a bare "NAME=" removes one.
TRun RunCli(const TTempFolder& Temp, const std::vector<std::string>& Args,
            const std::string& Program = TOLVANE_CLI_PATH,
            const std::vector<std::string>& Environment = {}) {
  const std::string OutPath = Temp.File("stdout.txt");
  const std::string ErrPath = Temp.File("stderr.txt");
  std::wstring Line;
  // Windows takes one command line rather than a list, so each argument is quoted and appended in
  // turn. The program comes first, because CreateProcessW gets no separate application name and
  // finds the program in the line.
  AppendWindowsArgument(Line, Wide(Program));
  for (const std::string& Arg : Args)
    AppendWindowsArgument(Line, Wide(Arg));
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = InheritedFile("NUL", GENERIC_READ, OPEN_EXISTING);
  Startup.hStdOutput = InheritedFile(OutPath, GENERIC_WRITE, CREATE_ALWAYS);
  Startup.hStdError = InheritedFile(ErrPath, GENERIC_WRITE, CREATE_ALWAYS);
  // The child inherits this process's variables: set for the run, then put back.
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> Saved;
  // Each entry is split at its first '=', so a value may itself hold one. "TOLVANE_HOME=" gives
  // the name and an empty value, and the null pointer passed for an empty value deletes the
  // variable.
  for (const std::string& Entry : Environment) {
    const std::wstring Name = Wide(Entry.substr(0, Entry.find('=')));
    const std::wstring Value = Wide(Entry.substr(Entry.find('=') + 1));
    // Windows limits a variable to 32,767 characters, so with its final zero the longest value
    // fits.
    wchar_t Old[32768];
    const DWORD Length = ::GetEnvironmentVariableW(Name.c_str(), Old, 32768);
    // An empty optional records that there was no value to put back; the loop after the run then
    // removes the variable again.
    Saved.emplace_back(Name, Length > 0 ? std::optional<std::wstring>(Old) : std::nullopt);
    ::SetEnvironmentVariableW(Name.c_str(), Value.empty() ? nullptr : Value.c_str());
  }
  PROCESS_INFORMATION Process{};
  TRun Run;
  // CreateProcessW may write into the command line it is given, hence data() of a string of our
  // own. The TRUE lets the child inherit the three standard handles.
  if (::CreateProcessW(nullptr, Line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup,
                       &Process)) {
    ::WaitForSingleObject(Process.hProcess, INFINITE);
    DWORD Code = 0;
    if (::GetExitCodeProcess(Process.hProcess, &Code))
      Run.Code = static_cast<int>(Code);
    ::CloseHandle(Process.hThread);
    ::CloseHandle(Process.hProcess);
  }
  // These are this process's own copies of the handles. They are closed once the child is done,
  // before the two files are read.
  for (HANDLE Handle : {Startup.hStdInput, Startup.hStdOutput, Startup.hStdError})
    ::CloseHandle(Handle);
  for (const auto& [Name, Old] : Saved)
    ::SetEnvironmentVariableW(Name.c_str(), Old ? Old->c_str() : nullptr);
  // The child has ended by now, so the files hold all it wrote.
  Run.Out = TextOf(ReadFileBytes(OutPath));
  Run.Err = TextOf(ReadFileBytes(ErrPath));
  return Run;
}
#else
// Runs tolvane-cli (Program, when another copy) with Args, stdin empty, stdout and stderr
// caught in files of Temp. Environment's "NAME=value" entries replace the variables so named,
// and a bare "NAME=" removes one.
TRun RunCli(const TTempFolder& Temp, const std::vector<std::string>& Args,
            const std::string& Program = TOLVANE_CLI_PATH,
            const std::vector<std::string>& Environment = {}) {
  const std::string OutPath = Temp.File("stdout.txt");
  const std::string ErrPath = Temp.File("stderr.txt");
  // The actions run in the child before the program starts: they open descriptors 0, 1 and 2, so
  // nothing changes in the test's own streams. O_TRUNC matters because several runs of one test
  // share the same two files.
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> Line{Program};
  Line.insert(Line.end(), Args.begin(), Args.end());
  // Argv holds pointers into the strings of Line, so Line must stay unchanged until the spawn. The
  // null pointer added at the end is how the child finds the end of its arguments.
  std::vector<char*> Argv;
  for (std::string& Arg : Line)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  // The C locale: sizes are then grouped with the comma, whatever the machine's language.
  std::vector<std::string> Given{"LC_ALL=C"};
  // The caller's entries join the locale in one list, so both displace what the test process has
  // under the same names.
  Given.insert(Given.end(), Environment.begin(), Environment.end());
  // The name is compared together with its '=': "HOME=/tmp/x" gives "HOME=", which matches an
  // inherited "HOME=/root" but not "HOMEPAGE=y".
  auto IsGiven = [&Given](std::string_view Variable) {
    return std::any_of(Given.begin(), Given.end(), [Variable](const std::string& Entry) {
      return Variable.starts_with(Entry.substr(0, Entry.find('=') + 1));
    });
  };
  // An entry ending in '=' is left out here and yet still hides the inherited variable below,
  // which is how a bare "NAME=" removes it from the child.
  std::vector<std::string> Variables;
  for (const std::string& Entry : Given)
    if (!Entry.ends_with('='))
      Variables.push_back(Entry);
  // The inherited environment is an array of "NAME=value" strings closed by a null pointer.
  // Copying it leaves the test's own environment as it was, so nothing needs putting back after
  // the run.
  for (char** Variable = environ; *Variable != nullptr; ++Variable)
    if (!IsGiven(*Variable))
      Variables.emplace_back(*Variable);
  std::vector<char*> Envp;
  for (std::string& Variable : Variables)
    Envp.push_back(Variable.data());
  Envp.push_back(nullptr);
  pid_t Child = 0;
  TRun Run;
  // The return value is 0 on success and an error number otherwise. Program is used as a path,
  // with no search through PATH.
  if (posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), Envp.data()) == 0) {
    int Status = 0;
    waitpid(Child, &Status, 0);
    // An exit with 2 gives 2, while an end by signal 11 gives -11, so a crash cannot be taken for
    // an exit code the program chose.
    Run.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : -WTERMSIG(Status);
  }
  posix_spawn_file_actions_destroy(&Actions);
  Run.Out = TextOf(ReadFileBytes(OutPath));
  Run.Err = TextOf(ReadFileBytes(ErrPath));
  return Run;
}
#endif

// Gives offsets the form the program prints: a dollar sign and eight upper-case digits, so that 20
// becomes "$00000014". That needs 11 characters with the final zero.
std::string Hex8(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "$%08X", Value);
  return Text;
}

bool Contains(const std::string& Text, const std::string& Piece) {
  return Text.find(Piece) != std::string::npos;
}

// An installation: the RDB folder with two data files and le.idx, the home folder with
// config.ini, idents.lst, 1000010.dat and, once written, chunks.dat.
class CliTest : public ::testing::Test {
protected:
  // Members are initialised in the order they are declared, so Temp must stay ahead of Home and
  // Rdb, which are folders made inside it.
  TTempFolder Temp{"cli"};
  std::string Home = Temp.SubFolder("home");
  std::string Rdb = Temp.SubFolder("rdb");
  TArchiveBuilder Archive;
  // Ident 7 has names for ids 3 and 2 and none for id 1. Tests use the nameless 7:1 to see how an
  // empty name is listed and sorted.
  std::vector<TNameGroup> Names{{7, {{3, "notes.txt"}, {2, "sound.ogg"}}}};

  // Six chunks go in, and their order and sizes are expected by many tests. Ident 7 has three,
  // added with ids 3, 1, 2, so that catalogue order differs from every sorted order, and spread
  // over both data files.
  void SetUp() override {
    Archive.AddChunk(0, 1000010, 1, FileNameTableBytes(Names));
    // These are 15 bytes with four control characters among them, which the show test expects back
    // as dots or, with the format preserved, partly as they are.
    Archive.AddChunk(0, 7, 3, Bytes("hello\r\nworld\t!\v"));
    Archive.AddChunk(0, 7, 1, TBytes(1500, 'x'));
    Archive.AddChunk(1, 7, 2, Bytes("OggS and some more of it"));
    // Two JPEG beginnings of five bytes each, FF D8 FF E0 and FF D8 FF E1 with one byte after
    // them, too little for a picture. The final true puts a 12-byte embedded header before them,
    // so the chunk is 22 bytes in all.
    Archive.AddChunk(1, 1010013, 5,
                     TBytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0xFF, 0xD8, 0xFF, 0xE1, 0x01}, true);
    Archive.AddChunk(1, 9, 1, Bytes("<?xml version=\"1.0\"?><a/>"));
    // An index record with no chunk behind it. The index scan is expected to skip it and count it
    // as invalid, leaving six entries.
    Archive.AddIndexRecord({.Ident = 4, .Id = 4, .FileWord = 0, .Offset = 0, .Size = 4});
    Archive.WriteRdbFolder(Rdb);
    // The folder without its trailing separator: the program adds one.
    WriteConfigIni(Home + "config.ini", {{"General", "RdbFolder", Rdb.substr(0, Rdb.size() - 1)},
                                         {"General", "SortMethod", "-3"}});
    WriteIdentsList(Home + "idents.lst", {{7, "Seven"}, {1010013, "Loading Screens"}});
    WriteFileNameTable(Home + "1000010.dat", Names);
  }

  // Writes the entries as the index scan would find them, but without the record of what they were
  // built from that a scan leaves. That is why info calls such a catalogue "unknown", while
  // commands still work from it.
  void WriteCatalogue() { WriteChunkCache(Home + "chunks.dat", Archive.IndexScanEntries()); }
  // Reads chunks.dat back as fixed-size records. The loop condition admits whole records only, so
  // an empty file gives an empty table and trailing bytes short of a record are passed over.
  TChunkEntryTable SavedCatalogue() {
    TBytes Bytes = ReadFileBytes(Home + "chunks.dat");
    TChunkEntryTable Entries;
    for (size_t At = 0; At + kChunkEntrySize <= Bytes.size(); At += kChunkEntrySize)
      Entries.push_back(DecodeChunkEntry(
          std::span<const unsigned char, kChunkEntrySize>(&Bytes[At], kChunkEntrySize)));
    return Entries;
  }
  // The home option goes in front, before the command and its own arguments.
  TRun Cli(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {"--home", Home});
    return RunCli(Temp, Args);
  }
  // Gives the chunk as the builder placed it, so that tests can use its real offset, size and
  // payload. Asking for a chunk the fixture lacks throws, which fails the test at once.
  const TBuiltChunk& Chunk(uint32_t Ident, uint32_t Id) {
    for (const TBuiltChunk& C : Archive.Chunks())
      if (C.Ident == Ident && C.Id == Id)
        return C;
    throw std::runtime_error("no such chunk in the fixture");
  }
};

TEST_F(CliTest, InfoListsTheDataFilesAndTheEntryCount) {
  WriteCatalogue();
  TRun Run = Cli({"info"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "Number of RDB Files Found: 2\n\n" + Rdb + "00.rdbdata\n" + Rdb +
                         "01.rdbdata\n\n\n6\n"
                         "Catalogue: unknown (no record of what it was built from)\n");
  EXPECT_EQ(Run.Err, "");
}

// The config.ini of the home names a folder with two data files, so a count of 0 shows that the
// option was used instead. The entry count is 0 because no chunks.dat was written.
TEST_F(CliTest, RdbFolderOptionOverridesConfig) {
  std::string Empty = Temp.SubFolder("empty");
  TRun Run = Cli({"--rdb-folder", Empty, "info"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "Number of RDB Files Found: 0\n\n\n\n0\n"
                     "Catalogue: unknown (no record of what it was built from)\n");
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  // These go through RunCli and not Cli, as an added home option would make the empty argument
  // list no longer empty. Exit code 2 is kept for arguments that make no sense; a command that was
  // understood but failed gives 1.
  const std::vector<std::vector<std::string>> Cases = {
      {},
      {"frobnicate"},
      {"list"},
      {"list", "abc"},
      {"list", "7:3"},
      {"list", "7", "--sort", "Colour"},
      {"show", "7"},
      {"show", "7:x"},
      {"show", "-1:2"},
      {"dump"},
      {"dump", "--all", "7"},
      {"dump", "--all", "--raw"},
      {"dump", "--png", "--raw", "7"},
      {"dump", "7:"},
      {"split-jpeg"},
      {"export-names", "1000010"},
      {"--home", Temp.File("missing"), "info"},
      {"idents", "extra"},
  };
  for (const auto& Args : Cases) {
    TRun Run = RunCli(Temp, Args);
    std::string Shown;
    for (const auto& Arg : Args)
      Shown += Arg + " ";
    EXPECT_EQ(Run.Code, 2) << Shown << Run.Err;
    EXPECT_EQ(Run.Out, "") << Shown;
    EXPECT_NE(Run.Err, "") << Shown;
  }
  // Help that was asked for is a success and goes to stdout, unlike the complaints above.
  TRun Help = RunCli(Temp, {"--help"});
  EXPECT_EQ(Help.Code, 0);
  EXPECT_TRUE(Contains(Help.Out, "scan-index")) << Help.Out;
}

TEST_F(CliTest, VersionIsTheProjects) {
  const TRun Run = RunCli(Temp, {"--version"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out, std::string("tolvane-cli ") + TOLVANE_VERSION + "\n");
}

// A copy laid out as installed (bin/ beside share/tolvane/) keeps its home in the user's data
// folder, made on first use, and reads the shipped idents.lst; TOLVANE_HOME and --home still
// choose another home.
TEST_F(CliTest, AnInstalledCopyKeepsItsHomeInTheUsersDataFolder) {
#ifdef _WIN32
  const std::string UserDataVariable = "APPDATA=", Executable = ".exe";
#else
  const std::string UserDataVariable = "XDG_DATA_HOME=", Executable;
#endif
  // The program is copied because it goes by where it lies: the copy in usr/bin finds
  // usr/share/tolvane beside it, which the built program in its own folder would not.
  const std::string Bin = Temp.SubFolder("usr/bin"), Share = Temp.SubFolder("usr/share/tolvane");
  const std::string Program = Bin + "tolvane-cli" + Executable;
  fs::copy_file(TOLVANE_CLI_PATH, Program);
  WriteIdentsList(Share + "idents.lst", {{7, "Shipped Seven"}});
  const std::string UserData = Temp.Path() + Native("xdg/tolvane/");
  // The bare "TOLVANE_HOME=" removes a value the machine running the test may have, which would
  // otherwise choose the home.
  const std::vector<std::string> Environment{UserDataVariable + Temp.Path() + "xdg",
                                             "TOLVANE_HOME="};

  TRun Scan = RunCli(Temp, {"--rdb-folder", Rdb, "scan-index"}, Program, Environment);
  EXPECT_EQ(Scan.Code, 0) << Scan.Err;
  EXPECT_TRUE(fs::exists(UserData + "chunks.dat"));
  // The folder of an installed program must stay untouched, so a catalogue beside the executable
  // would be wrong.
  EXPECT_FALSE(fs::exists(Bin + "chunks.dat"));
  TRun Idents = RunCli(Temp, {"--rdb-folder", Rdb, "idents"}, Program, Environment);
  EXPECT_EQ(Idents.Code, 0) << Idents.Err;
  EXPECT_TRUE(Contains(Idents.Out, "7\tShipped Seven\t")) << Idents.Out;

  // The variable and the option name the home as they did before.
  TRun Given = RunCli(Temp, {"scan-index"}, Program,
                      {UserDataVariable + Temp.Path() + "xdg", "TOLVANE_HOME=" + Home});
  EXPECT_EQ(Given.Code, 0) << Given.Err;
  EXPECT_TRUE(fs::exists(Home + "chunks.dat"));
  // The shipped list calls ident 7 "Shipped Seven" and the home's own calls it "Seven", so the
  // name printed tells which file was read.
  TRun Idents2 = RunCli(Temp, {"--home", Home, "idents"}, Program, Environment);
  EXPECT_TRUE(Contains(Idents2.Out, "7\tSeven\t")) << "the home's own idents.lst first";

  // A user data folder that cannot be made is told, with the reason.
  WriteFileText(Temp.Path() + "blocked", "a file");
  // A plain file stands where the user data folder should be, so making a folder below it fails
  // with ENOTDIR, whatever rights the test runs with. The scan itself succeeds, but the exit code
  // is 1 as its result could not be kept.
  TRun Blocked = RunCli(Temp, {"--rdb-folder", Rdb, "scan-index"}, Program,
                        {UserDataVariable + Temp.Path() + "blocked", "TOLVANE_HOME="});
  EXPECT_EQ(Blocked.Code, 1);
  const std::string Refused = Temp.Path() + Native("blocked/tolvane/");
  EXPECT_TRUE(Contains(Blocked.Err, "tolvane-cli: Could not make the home folder \"" + Refused +
                                        "\": " + std::strerror(ENOTDIR) + "\n"))
      << Blocked.Err;
  EXPECT_TRUE(Contains(Blocked.Err, "Could not save \"" + Refused + "chunks.dat\"")) << Blocked.Err;
}

// Names outside ASCII reach the program as they are (on Windows from the wide command line,
// not the system's code page) and name the files read and made: a home and an RDB folder named
// inside Windows-1252, outside it (Greek) and outside every single-byte code page (Japanese).
TEST_F(CliTest, FoldersNamedOutsideAsciiAreTheFoldersUsed) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"h\xC3\xA9ll\xC3\xB8", "r\xC3\xA9s"},                                    // héllø, rés
      {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xCE\xB1\xCF\x81\xCF\x87"}, // Ωμέγα, αρχ
      {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE5\xA4\xA7\xE9\x98\xAA \xCE\xA9"},        // 東京, 大阪 Ω
  };
  for (const auto& [HomeName, RdbName] : Cases) {
    SCOPED_TRACE(HomeName + " / " + RdbName);
    const std::string Named = Temp.SubFolder(HomeName);
    const std::string NamedRdb = Temp.SubFolder(RdbName);
    Archive.WriteRdbFolder(NamedRdb);
    WriteIdentsList(Named + "idents.lst", {{7, "Seven"}});
    WriteFileNameTable(Named + "1000010.dat", Names);
    TRun Run = RunCli(Temp, {"--home", Named, "--rdb-folder", NamedRdb, "scan-index"});
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    EXPECT_TRUE(fs::exists(PathFromUtf8(Named + "chunks.dat")));
    // From here on the home's config.ini names the folder; the home is named by the variable
    // too, which Windows gives in its code page unless read wide.
    WriteConfigIni(Named + "config.ini", {{"General", "RdbFolder", NamedRdb}});
    Run = RunCli(Temp, {"info"}, TOLVANE_CLI_PATH, {"TOLVANE_HOME=" + Named});
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    EXPECT_TRUE(Run.Out.starts_with("Number of RDB Files Found: 2\n\n" + NamedRdb + "00.rdbdata\n" +
                                    NamedRdb + "01.rdbdata\n"))
        << Run.Out;
    EXPECT_TRUE(Contains(Run.Out, "\n\n\n6\nCatalogue: up to date\n")) << Run.Out;
    Run = RunCli(Temp, {"--home", Named, "dump", "7:3"});
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    const std::string Dumped =
        Named + Native("Dumps/7 - Seven/3 - ") + Hex8(Chunk(7, 3).Offset) + " - notes.txt.txt";
    EXPECT_EQ(Run.Out, Dumped + "\n");
    EXPECT_EQ(ReadFileBytes(Dumped), Chunk(7, 3).Payload);
  }
}

TEST_F(CliTest, ScanIndexSavesTheCatalogue) {
  TRun Run = Cli({"scan-index"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_TRUE(Run.Out.starts_with("Scan Completed in ")) << Run.Out;
  // The time taken differs from run to run, so the beginning and the end of the output are checked
  // and the time between them is not.
  EXPECT_TRUE(Run.Out.ends_with("  |  1 Invalid Chunks Skipped\n6 Entries\n")) << Run.Out;
  EXPECT_EQ(ReadFileBytes(Home + "chunks.dat"), ChunkCacheBytes(Archive.IndexScanEntries()));
}

TEST_F(CliTest, ScanIndexWithoutIndexFileChangesNothing) {
  WriteCatalogue();
  const TBytes Before = ReadFileBytes(Home + "chunks.dat");
  // With the index gone the scan cannot begin, and the catalogue must come out byte for byte as it
  // was, neither emptied nor cut short.
  fs::remove(Rdb + "le.idx");
  TRun Run = Cli({"scan-index"});
  EXPECT_EQ(Run.Code, 1);
  EXPECT_TRUE(Contains(Run.Err, "Not Found or Invalid - \"" + Rdb + "le.idx\"")) << Run.Err;
  EXPECT_EQ(ReadFileBytes(Home + "chunks.dat"), Before);
}

// Ctrl+C during a scan: the catalogue saved before is kept whole. The scan is caught at a known
// point: stderr is a terminal whose buffer is full, so the first progress line blocks the
// scan once it has begun; the interruption then comes while it is running.
TEST_F(CliTest, AnInterruptedScanKeepsTheCatalogueThatWasThere) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX terminal whose buffer fills, and SIGINT sent to the program";
#else
  WriteCatalogue();
  const TBytes Before = ReadFileBytes(Home + "chunks.dat");
  // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal. Master is the
  // reading side; the child's stderr will be the other.
  int Master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(Master, 0);
  ASSERT_EQ(::grantpt(Master), 0);
  ASSERT_EQ(::unlockpt(Master), 0);
  // ptsname gives a pointer into storage it may use again, so the name is copied at once.
  const std::string Slave = ::ptsname(Master);
  // Fill what the terminal holds for its reader, which is never read until the scan is stopped.
  int Filler = ::open(Slave.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(Filler, 0);
  // The terminal moves what it holds along in the background: full is when, after a pause,
  // it still takes no byte.
  const auto Fill = [Filler] {
    // Three rounds in a row must pass without a byte being taken, each followed by 20 ms. One byte
    // that still gets in sets the count back to 0. Filler was opened non-blocking, so a full
    // terminal ends the inner loop instead of stopping the test.
    for (int QuietRounds = 0; QuietRounds < 3;) {
      bool Took = false;
      while (::write(Filler, "f", 1) == 1)
        Took = true;
      QuietRounds = Took ? 0 : QuietRounds + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  Fill();
  for (const char* Command : {"scan-index", "scan-data"}) {
    SCOPED_TRACE(Command);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    // The child opens the terminal anew, without O_NONBLOCK. The flag belongs to each opening, so
    // the child's write blocks although Filler's does not.
    posix_spawn_file_actions_addopen(&Actions, 2, Slave.c_str(), O_WRONLY | O_NOCTTY, 0);
    std::vector<std::string> Line{TOLVANE_CLI_PATH, "--home", Home, Command};
    std::vector<char*> Argv;
    for (std::string& Arg : Line)
      Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    ASSERT_EQ(posix_spawn(&Child, TOLVANE_CLI_PATH, &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    // Blocked in the write of its first progress line, within the scan.
    const std::string SyscallFile = "/proc/" + std::to_string(Child) + "/syscall";
    // Linux shows here the number of the system call a blocked process is in, followed by its
    // arguments. The space after the number is part of the comparison: without it, write's 1 on
    // x86-64 would also match 16 or 100.
    std::string Syscall;
    // Looks every 5 ms, up to 2000 times, so for at least ten seconds before giving up.
    for (int Wait = 0; Wait < 2000 && !Syscall.starts_with(std::to_string(SYS_write) + " ");
         ++Wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::getline(std::ifstream(SyscallFile), Syscall);
    }
    // Checked before the signal is sent: an interruption outside the blocked write would not test
    // a scan under way.
    ASSERT_TRUE(Syscall.starts_with(std::to_string(SYS_write) + " ")) << Syscall;
    ::kill(Child, SIGINT);
    // The terminal is read from now on, so that what the program says can get out.
    const int Flags = ::fcntl(Master, F_GETFL);
    ::fcntl(Master, F_SETFL, Flags | O_NONBLOCK);
    int Status = 0;
    std::string Said;
    char Buffer[4096];
    bool Running = true;
    // Goes on until the child has ended and the terminal is empty, since its last words may still
    // lie there after its exit. Reading does not block, so one loop can watch both. Once waitpid
    // has reported the end, Running keeps it from being called again for a child that is gone.
    for (ssize_t Got = 0; Running || Got > 0;) {
      Running = Running && ::waitpid(Child, &Status, WNOHANG) == 0;
      Got = ::read(Master, Buffer, sizeof Buffer);
      if (Got > 0)
        Said.append(Buffer, static_cast<size_t>(Got));
      else if (Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::fcntl(Master, F_SETFL, Flags);
    // The program has to catch SIGINT and end by itself with code 1; dying from the signal would
    // leave no chance for its message.
    ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 1);
    EXPECT_TRUE(Contains(Said, "Aborted (" + Home + "chunks.dat was not changed)")) << Said;
    EXPECT_EQ(ReadFileBytes(Home + "chunks.dat"), Before);
    // Reading emptied the terminal, so it is filled again for the next command to block on.
    Fill();
  }
  ::close(Filler);
  ::close(Master);
#endif
}

TEST_F(CliTest, ScanDataWithAndWithoutProbing) {
  TRun Run = Cli({"scan-data"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_TRUE(Run.Out.starts_with("Scan Completed in ")) << Run.Out;
  // A data scan goes through the files one by one, so the expected entries come from
  // DataScanEntries, which differ in order or content from the index scan's.
  EXPECT_EQ(ReadFileBytes(Home + "chunks.dat"), ChunkCacheBytes(Archive.DataScanEntries()));

  Run = Cli({"scan-data", "--probe"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  auto Entries = SavedCatalogue();
  ASSERT_EQ(Entries.size(), 6u);
  // With --probe no entry may be left unprobed, whatever its content, the texts without a known
  // signature included.
  for (const TChunkEntry& Entry : Entries)
    EXPECT_TRUE(IsProbed(Entry)) << Entry.Ident << ":" << Entry.Id;
}

TEST_F(CliTest, AScanWithHashHashesTheCatalogueItSaved) {
  for (const char* Command : {"scan-index", "scan-data"}) {
    SCOPED_TRACE(Command);
    TRun Run = Cli({Command, "--hash"});
    ASSERT_EQ(Run.Code, 0) << Run.Err;
    EXPECT_TRUE(Run.Out.starts_with("Scan Completed in ")) << Run.Out;
    EXPECT_TRUE(Contains(Run.Out, "\nHashed 6 Chunks\n")) << Run.Out;
    const auto Stamp = ChunkCacheStamp(Home);
    ASSERT_TRUE(Stamp);
    std::string Why;
    const auto Hashes = LoadChunkHashes(Home, *Stamp, &Why);
    ASSERT_TRUE(Hashes) << Why;
    EXPECT_EQ(Hashes->KnownCount(), 6u);
  }
}

TEST_F(CliTest, ScansNeedDataFiles) {
  for (const char* Command : {"scan-data", "scan-index"}) {
    // This folder option comes after the home, and overrides the folder in that home's config.ini.
    // Both scans must stop before they write a catalogue.
    TRun Run = Cli({"--rdb-folder", Temp.SubFolder("nothing"), Command});
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Contains(Run.Err, "Unable to find the RDB Files.")) << Run.Err;
    EXPECT_FALSE(fs::exists(Home + "chunks.dat"));
  }
}

TEST_F(CliTest, IdentsOneRowPerIdentInCatalogueOrder) {
  WriteCatalogue();
  TRun Run = Cli({"idents"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  const std::string TableSize = std::to_string(Chunk(1000010, 1).DataSize());
  // The three chunks of ident 7 are added up: 15 + 1500 + 24 makes 1539 bytes. The sum is printed
  // without a comma, unlike the sizes in list.
  const uint32_t SevenSize =
      Chunk(7, 3).DataSize() + Chunk(7, 1).DataSize() + Chunk(7, 2).DataSize();
  EXPECT_EQ(Run.Out, "1000010\tUnknown\t1\t" + TableSize + "\n" +             //
                         "7\tSeven\t3\t" + std::to_string(SevenSize) + "\n" + //
                         "1010013\tLoading Screens\t1\t" +
                         std::to_string(Chunk(1010013, 5).DataSize()) + "\n" + //
                         "9\tUnknown\t1\t" + std::to_string(Chunk(9, 1).DataSize()) + "\n");
}

TEST_F(CliTest, ListRowsSortedByTheSavedOrTheGivenKey) {
  WriteCatalogue();
  auto Row = [&](uint32_t Id, const std::string& Size, const std::string& Name) {
    const TBuiltChunk& C = Chunk(7, Id);
    return "0" + std::to_string(C.FileNumber) + "\t" + Hex8(C.Offset) + "\t" + std::to_string(Id) +
           "\t" + Size + "\t\t\t0\t" + Name + "\n"; // the name without the cell's space
  };
  const std::string One = Row(1, "1,500", ""), Two = Row(2, "24", "sound.ogg"),
                    Three = Row(3, "15", "notes.txt");
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  };
  const Case Cases[] = {
      {{"list", "7"}, Three + Two + One}, // SortMethod -3 of config.ini: ids descending
      {{"list", "7", "--sort", "0"}, Three + One + Two},
      {{"list", "7", "--sort=-size"}, One + Two + Three},
      {{"list", "7", "--sort", "Size"}, Three + Two + One},
      {{"list", "7", "--sort", "-8"}, Two + Three + One},
      {{"list", "7", "--sort", "FILENAME"}, One + Three + Two},
  };
  for (const Case& C : Cases) {
    TRun Run = Cli(C.Args);
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out) << C.Args.back();
  }
  TRun Missing = Cli({"list", "8"});
  EXPECT_EQ(Missing.Code, 1);
  EXPECT_EQ(Missing.Out, "");
  EXPECT_TRUE(Contains(Missing.Err, "8")) << Missing.Err;
}

TEST_F(CliTest, FindPrintsRowsOfEveryIdentWithTheIdentFirst) {
  WriteCatalogue();
  auto Row = [&](uint32_t Ident, uint32_t Id, const std::string& Size, const std::string& Name) {
    const TBuiltChunk& C = Chunk(Ident, Id);
    return std::to_string(Ident) + "\t0" + std::to_string(C.FileNumber) + "\t" + Hex8(C.Offset) +
           "\t" + std::to_string(Id) + "\t" + Size + "\t\t\t0\t" + Name + "\n";
  };
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  };
  const Case Cases[] = {
      {{"find", "O"}, Row(7, 3, "15", "notes.txt") + Row(7, 2, "24", "sound.ogg")}, // -3: by id
      {{"find", "o", "T"}, Row(7, 3, "15", "notes.txt")},                           // both words
      {{"find", "/^S.*G$/"}, Row(7, 2, "24", "sound.ogg")},
      {{"find", "size:>20", "--sort", "Size"},
       Row(1010013, 5, "22", "") + Row(7, 2, "24", "sound.ogg") + Row(9, 1, "25", "") +
           Row(1000010, 1, "58", "") + Row(7, 1, "1,500", "")},
      {{"find", "ident:7 id:$1"}, Row(7, 1, "1,500", "")},
      {{"find", "zebra"}, ""}, // nothing found is an answer
  };
  for (const Case& C : Cases) {
    TRun Run = Cli(C.Args);
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out) << C.Args[1];
  }
  for (const char* Bad : {"/(/", "size:>1.5M", "colour:red", "/z\xC4\x89/"}) { // U+0109
    TRun Run = Cli({"find", Bad});
    EXPECT_EQ(Run.Code, 2) << Bad;
    EXPECT_EQ(Run.Out, "");
    EXPECT_TRUE(Run.Err.starts_with("find: ")) << Run.Err;
  }
  // change: parses, but only the window has a comparison to give it a meaning.
  for (const char* Verb : {"find", "grep"}) {
    TRun Run = Cli({Verb, "change:added"});
    EXPECT_EQ(Run.Code, 2) << Verb;
    EXPECT_EQ(Run.Out, "");
    EXPECT_NE(Run.Err.find("change: filters need a comparison"), std::string::npos) << Run.Err;
  }
}

// grep reads the chunks that the query's other parts choose and tells where the first match
// is; find takes the same filters and prints the rows alone.
TEST_F(CliTest, GrepPrintsTheRowsWhoseBytesMatchWithTheFirstMatchLast) {
  WriteCatalogue();
  auto Row = [&](uint32_t Ident, uint32_t Id, const std::string& Name) {
    const TBuiltChunk& C = Chunk(Ident, Id);
    return std::to_string(Ident) + "\t0" + std::to_string(C.FileNumber) + "\t" + Hex8(C.Offset) +
           "\t" + std::to_string(Id) + "\t" + std::to_string(C.DataSize()) + "\t\t\t0\t" + Name;
  };
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  };
  const Case Cases[] = {
      {{"grep", "has:WORLD"}, Row(7, 3, "notes.txt") + "\t$00000007\n"},
      {{"grep", "has:\"some more\""}, Row(7, 2, "sound.ogg") + "\t$00000009\n"},
      {{"grep", "hex:FFD8FFE1"}, Row(1010013, 5, "") + "\t$00000011\n"}, // past the header
      {{"grep", "content:/v[a-z]+=/"}, Row(9, 1, "") + "\t$00000006\n"},
      {{"grep", "has:o", "ident:7"},
       Row(7, 3, "notes.txt") + "\t$00000004\n" + Row(7, 2, "sound.ogg") + "\t$00000000\n"},
      {{"grep", "has:o", "/ogg/"}, Row(7, 2, "sound.ogg") + "\t$00000000\n"},
      {{"grep", "has16:o"}, ""}, // nothing found is an answer
      {{"grep", "has:o", "--count"}, "4\n"},
      {{"grep", "ident:9", "--count"}, "1\n"},
      {{"find", "has:world"}, Row(7, 3, "notes.txt") + "\n"},
  };
  for (const Case& C : Cases) {
    TRun Run = Cli(C.Args);
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out) << C.Args[1];
    EXPECT_EQ(Run.Err, "") << C.Args[1];
  }
  const TRun Json = Cli({"grep", "has:world", "--json"});
  ASSERT_EQ(Json.Code, 0) << Json.Err;
  const nlohmann::json Doc = nlohmann::json::parse(Json.Out);
  ASSERT_EQ(Doc.size(), 1u);
  EXPECT_EQ(Doc[0]["index"], 3);
  EXPECT_EQ(Doc[0]["match"], 7);
  for (const char* Bad : {"has:\"open", "hex:F", "content:x", "has:\xC4\x89"}) {
    TRun Run = Cli({"grep", Bad});
    EXPECT_EQ(Run.Code, 2) << Bad;
    EXPECT_EQ(Run.Out, "");
    EXPECT_TRUE(Run.Err.starts_with("grep: ")) << Run.Err;
    EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Run.Err;
  }
  // Without 01.rdbdata its chunks cannot be read: said once, the others' rows printed, exit 1.
  fs::remove(Rdb + "01.rdbdata");
  const TRun Missing = Cli({"grep", "has:o", "ident:7"});
  EXPECT_EQ(Missing.Code, 1);
  EXPECT_EQ(Missing.Out, Row(7, 3, "notes.txt") + "\t$00000004\n");
  EXPECT_EQ(Missing.Err,
            "tolvane-cli: not searched: the chunks of 01.rdbdata, which is not open\n");
}

TEST_F(CliTest, ExportNamesPrintsTheLoadedTableAsCsvOrJson) {
  WriteCatalogue();
  const TRun Csv = Cli({"export-names", "--format", "csv"});
  ASSERT_EQ(Csv.Code, 0) << Csv.Err;
  // The rows keep the order of the name table, id 3 before id 2, and end in CR LF on every system.
  EXPECT_EQ(Csv.Out, "ident,id,name,in_catalogue\r\n7,3,notes.txt,true\r\n7,2,sound.ogg,true\r\n");
  const TRun Json = Cli({"export-names", "--format", "json"});
  ASSERT_EQ(Json.Code, 0) << Json.Err;
  EXPECT_EQ(nlohmann::json::parse(Json.Out).size(), 2u);
  EXPECT_EQ(Cli({"export-names", "--format", "xml"}).Code, 2);
  EXPECT_FALSE(fs::exists(Home + "1000010.dat.tmp"));
}

// A scan records what it was built from; a data file that changes afterwards makes the
// catalogue stale: info says so and dump refuses unless told to go on.
TEST_F(CliTest, AStaleCatalogueIsReportedAndNotDumpedFromUnlessAllowed) {
  ASSERT_EQ(Cli({"scan-index"}).Code, 0);
  EXPECT_TRUE(Contains(Cli({"info"}).Out, "\nCatalogue: up to date\n"));
  {
    std::ofstream Grow(Rdb + "01.rdbdata", std::ios::binary | std::ios::app);
    Grow << "more bytes from a game update";
  }
  const TRun Info = Cli({"info"});
  EXPECT_TRUE(Contains(Info.Out, "\nCatalogue: out of date: 01.rdbdata has changed since it "
                                 "was built; run scan-index or scan-data\n"))
      << Info.Out;
  const TRun Refused = Cli({"dump", "7:3"});
  EXPECT_EQ(Refused.Code, 1);
  EXPECT_TRUE(Contains(Refused.Err, "out of date")) << Refused.Err;
  EXPECT_FALSE(fs::exists(Home + "Dumps"));
  EXPECT_EQ(Cli({"dump", "7:3", "--allow-stale"}).Code, 0);
  EXPECT_TRUE(fs::exists(Home + "Dumps"));
  // Scanning again makes it current.
  ASSERT_EQ(Cli({"scan-index"}).Code, 0);
  EXPECT_TRUE(Contains(Cli({"info"}).Out, "\nCatalogue: up to date\n"));
  // A record that cannot be written fails the scan: the new catalogue must not pass for
  // another one's (the old record names the old chunks.dat, so it now reads as unknown).
  const std::string Record = Home + "chunks.ini";
  fs::remove(Record);
  fs::create_directory(Record);
  const TRun NoRecord = Cli({"scan-data"});
  EXPECT_EQ(NoRecord.Code, 1);
  EXPECT_TRUE(Contains(NoRecord.Err, "Could not save \"" + Record + "\"")) << NoRecord.Err;
  EXPECT_TRUE(Contains(Cli({"info"}).Out, "\nCatalogue: unknown")) << Cli({"info"}).Out;
}

// --json gives one document a command, numbers as numbers and names decoded to UTF-8, holding
// what the text output holds.
TEST_F(CliTest, JsonOutputIsOneDocumentWithTheTextsFacts) {
  // Replaces the table SetUp wrote. The byte E9 is é in a single-byte encoding and no valid UTF-8
  // by itself, so the JSON is right only if the name was decoded.
  WriteFileNameTable(Home + "1000010.dat", {{7, {{3, "caf\xE9\ttab.txt"}, {2, "sound.ogg"}}}});
  WriteCatalogue();
  using nlohmann::json;
  const TRun Info = Cli({"info", "--json"});
  ASSERT_EQ(Info.Code, 0) << Info.Err;
  const json InfoDoc = json::parse(Info.Out);
  EXPECT_EQ(InfoDoc["data_files"].size(), 2u);
  EXPECT_EQ(InfoDoc["valid_entries"], Archive.IndexScanEntries().size());

  const TRun Idents = Cli({"idents", "--json"});
  ASSERT_EQ(Idents.Code, 0) << Idents.Err;
  const json IdentsDoc = json::parse(Idents.Out);
  const auto Seven = std::find_if(IdentsDoc.begin(), IdentsDoc.end(),
                                  [](const json& Item) { return Item["ident"] == 7; });
  ASSERT_NE(Seven, IdentsDoc.end());
  EXPECT_EQ((*Seven)["name"], "Seven");
  EXPECT_EQ((*Seven)["chunks"], 3);

  // Sorting by Index puts ids 1, 2, 3 in that order, so the last item is 7:3 with the special name
  // and the first is 7:1, which has none. Both commands must give the same fields.
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"list", "7", "--json", "--sort", "Index"},
        std::vector<std::string>{"find", "ident:7", "--json", "--sort", "Index"}}) {
    const TRun Rows = Cli(Args);
    ASSERT_EQ(Rows.Code, 0) << Rows.Err;
    const json Doc = json::parse(Rows.Out);
    ASSERT_EQ(Doc.size(), 3u) << Args[0];
    const TBuiltChunk& Three = Chunk(7, 3);
    EXPECT_EQ(Doc[2]["ident"], 7);
    EXPECT_EQ(Doc[2]["index"], 3);
    EXPECT_EQ(Doc[2]["offset"], Three.Offset);
    EXPECT_EQ(Doc[2]["size"], 15);
    EXPECT_EQ(Doc[2]["filename"], "caf\u00e9\ttab.txt"); // decoded, the tab kept as such
    EXPECT_EQ(Doc[0]["filename"], "");
  }
  const TRun Nothing = Cli({"find", "zebra", "--json"});
  EXPECT_EQ(Nothing.Code, 0);
  EXPECT_EQ(json::parse(Nothing.Out), json::array());
}

// The rows' JSON as scripts read it, to the byte: one object a line, "ident" first, the keys
// in the list's column order, numbers bare, the name exact. And the help names the columns as
// the list heads them.
TEST_F(CliTest, JsonRowsAndColumnHelpAreWrittenExactly) {
  WriteFileNameTable(Home + "1000010.dat", {{7, {{3, "caf\xE9\ttab.txt"}, {2, "sound.ogg"}}}});
  WriteCatalogue();
  std::string Expected = "[";
  for (uint32_t Id : {1u, 2u, 3u}) {
    const TBuiltChunk& Built = Chunk(7, Id);
    const char* Name = Id == 1 ? "" : Id == 2 ? "sound.ogg" : "caf\xC3\xA9\\ttab.txt";
    Expected += std::string(Id == 1 ? "\n  " : ",\n  ") + "{\"ident\":7,\"rdb\":" +
                std::to_string(Built.FileNumber) + ",\"offset\":" + std::to_string(Built.Offset) +
                ",\"index\":" + std::to_string(Id) +
                ",\"size\":" + std::to_string(Built.Size.value_or(Built.Payload.size())) +
                ",\"ext\":\"\",\"hdr\":\"\",\"skip\":0,\"filename\":\"" + Name + "\"}";
  }
  Expected += "\n]\n";
  for (const char* Command : {"list", "find"}) {
    const TRun Rows = Cli({Command, Command == std::string("list") ? "7" : "ident:7", "--json",
                           "--sort", "Index"});
    ASSERT_EQ(Rows.Code, 0) << Rows.Err;
    EXPECT_EQ(Rows.Out, Expected) << Command;
  }
  EXPECT_EQ(Cli({"find", "zebra", "--json"}).Out, "[]\n");

  const TRun Help = Cli({"list", "--help"});
  EXPECT_EQ(Help.Code, 0);
  const std::string Columns = "RDB, Offset, Index, Size, Ext, Hdr, Skip, Filename";
  EXPECT_TRUE(Contains(Help.Out, "The chunks of one ident, one line each: " + Columns + "\n"))
      << Help.Out;
  EXPECT_TRUE(Contains(Help.Out, "Column to sort by (" + Columns +
                                     "; --sort=-Size for descending) or a SortMethod number (0: "
                                     "catalogue order); default: SortMethod in config.ini"))
      << Help.Out;
}

// Names are the archive's: a tab or a line break in one must not add a cell or a row.
TEST_F(CliTest, ListAndIdentsKeepOneRowPerLineWhatEverTheNames) {
  WriteFileNameTable(Home + "1000010.dat", {{7, {{3, "tab\there\nnew\x1Bline"}}}});
  WriteIdentsList(Home + "idents.lst", {{7, "Se\tven"}});
  WriteCatalogue();
  TRun List = Cli({"list", "7", "--sort=Index"});
  EXPECT_EQ(List.Code, 0) << List.Err;
  const std::string Row = List.Out.substr(List.Out.rfind('\n', List.Out.size() - 2) + 1);
  EXPECT_TRUE(Row.ends_with("\ttab\xE2\x90\x89here\xE2\x90\x8Anew\xE2\x90\x9Bline\n")) << Row;
  EXPECT_EQ(std::count(List.Out.begin(), List.Out.end(), '\n'), 3);
  EXPECT_EQ(std::count(Row.begin(), Row.end(), '\t'), 7);
  TRun Idents = Cli({"idents"});
  EXPECT_TRUE(Contains(Idents.Out, "\n7\tSe\xE2\x90\x89ven\t3\t")) << Idents.Out;
}

TEST_F(CliTest, ShowPrintsTheViewersTextAndKeepsTheProbe) {
  WriteCatalogue();
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  };
  // The viewer's text gives a dot for each control character of 7:3, while --preserve-format keeps
  // CR, LF and tab and still replaces \v. With --bytes the JPEG bytes go out unconverted, except
  // that 00 is a dot. The included header begins with the ident: 1010013 is 0x0F695D, stored as 5D
  // 69 0F 00 and so shown as "]i", 0F and a dot, then the id 5 and zeros.
  const Case Cases[] = {
      {{"show", "7:3"}, "hello..world.!."},
      {{"show", "7:3", "--preserve-format"}, "hello\r\nworld\t!."},
      {{"show", "1010013:5", "--bytes"}, "\xFF\xD8\xFF\xE0.\xFF\xD8\xFF\xE1\x01"},
      {{"show", "1010013:5"}, // a pipe gets control characters as pictures, as a terminal does
       "\xC3\xBF\xC3\x98\xC3\xBF\xC3\xA0.\xC3\xBF\xC3\x98\xC3\xBF\xC3\xA1\xE2\x90\x81"},
      {{"show", "1010013:5", "--include-header", "--bytes"},
       "]i\x0F.\x05.......\xFF\xD8\xFF\xE0.\xFF\xD8\xFF\xE1\x01"},
  };
  for (const Case& C : Cases) {
    TRun Run = Cli(C.Args);
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out) << C.Args[1];
  }
  // Showing a chunk probes it once, as selecting its row does, and the catalogue keeps that.
  auto Entries = SavedCatalogue();
  ASSERT_EQ(Entries.size(), 6u);
  EXPECT_TRUE(IsProbed(Entries[1]));                     // 7:3
  EXPECT_EQ(Entries[4].HeaderSize, kEmbeddedHeaderSize); // 1010013:5
  EXPECT_FALSE(IsProbed(Entries[2]));                    // 7:1 was not shown

  TRun Missing = Cli({"show", "7:4"});
  EXPECT_EQ(Missing.Code, 1);
  EXPECT_EQ(Missing.Out, "");
}

TEST_F(CliTest, ShowOfAnEntryInNoOpenDataFile) {
  // The entry claims data file 5, while the folder holds files 0 and 1. The chunk is thus found in
  // the catalogue, and the failure comes from reading it.
  TChunkEntry Stray = UnprobedEntry(20, 7, 3, 10, 5);
  WriteChunkCache(Home + "chunks.dat", {Stray});
  TRun Run = Cli({"show", "7:3"});
  EXPECT_EQ(Run.Code, 1);
  EXPECT_EQ(Run.Out, "");
  EXPECT_TRUE(Contains(Run.Err, "Unable to open RDB File")) << Run.Err;
}

TEST_F(CliTest, DumpOneChunkPrintsItsPath) {
  WriteCatalogue();
  TRun Run = Cli({"dump", "7:3"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  // The path ends in an extension that depends on the probe, so the fixed part up to the last dot
  // is compared and the rest is taken from the output.
  const std::string Prefix =
      Home + Native("Dumps/7 - Seven/3 - ") + Hex8(Chunk(7, 3).Offset) + " - notes.txt.";
  ASSERT_TRUE(Run.Out.starts_with(Prefix)) << Run.Out;
  ASSERT_TRUE(Run.Out.ends_with("\n"));
  // Without its final line break the output is exactly the path, which a script could open just as
  // this line does.
  EXPECT_EQ(ReadFileBytes(Run.Out.substr(0, Run.Out.size() - 1)), Chunk(7, 3).Payload);
  EXPECT_TRUE(IsProbed(SavedCatalogue()[1])); // probed before dumping, and saved
}

TEST_F(CliTest, DumpSelectionsRawAndAll) {
  WriteCatalogue();
  TRun Run = Cli({"dump", "7", "9:1", "7:2"}); // 7:2 is among 7's already: dumped once
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "Saved 4 files under " + Home + Native("Dumps/\n"));

  Run = Cli({"dump", "--raw", "1010013:5"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  const std::string Raw = Home + Native("Dumps/1010013 - Loading Screens/5 - ") +
                          Hex8(Chunk(1010013, 5).Offset) + ".raw";
  EXPECT_EQ(Run.Out, Raw + "\n");
  // A raw dump holds the whole chunk, embedded header included: 22 bytes here, not the 10 of the
  // payload.
  EXPECT_EQ(ReadFileBytes(Raw).size(), Chunk(1010013, 5).DataSize());

  // The earlier dumps are removed so that the count of files below covers this run alone.
  fs::remove_all(Home + "Dumps");
  Run = Cli({"dump", "--all"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "Saved 6 files under " + Home + Native("Dumps/\n"));
  size_t Files = 0;
  for (const auto& Item : fs::recursive_directory_iterator(Home + "Dumps"))
    Files += Item.is_regular_file() ? 1 : 0;
  EXPECT_EQ(Files, 6u);
}

TEST_F(CliTest, AReadOnlyCatalogueCostsOnlyTheProbesResults) {
  WriteCatalogue();
  const std::string Cache = Home + "chunks.dat";
  const TBytes Before = ReadFileBytes(Cache);
  // The program must respect the read-only mark when it saves. The dump succeeds all the same,
  // since losing the probe's results costs no more than probing again.
  fs::permissions(Cache, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TRun Run = Cli({"dump", "7:3"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_TRUE(Contains(Run.Err, "Could not save \"" + Cache + "\": Permission denied")) << Run.Err;
  EXPECT_TRUE(fs::exists(Run.Out.substr(0, Run.Out.size() - 1))) << Run.Out;
  EXPECT_EQ(ReadFileBytes(Cache), Before);

  Run = Cli({"scan-index"}); // a scan whose result cannot be kept has failed
  EXPECT_EQ(Run.Code, 1);
  EXPECT_TRUE(Contains(Run.Err, "Could not save \"" + Cache + "\": Permission denied")) << Run.Err;
  EXPECT_EQ(ReadFileBytes(Cache), Before);
}

TEST_F(CliTest, DumpWritesNothingWhenASelectionIsMissing) {
  WriteCatalogue();
  // 7:3 exists and 8:1 does not. All selections are looked up before anything is written, so the
  // valid one leaves no file either.
  TRun Run = Cli({"dump", "7:3", "8:1"});
  EXPECT_EQ(Run.Code, 1);
  EXPECT_TRUE(Contains(Run.Err, "8:1")) << Run.Err;
  EXPECT_FALSE(fs::exists(Home + "Dumps"));
}

TEST_F(CliTest, DumpReportsEntriesItCouldNotWrite) {
  TChunkEntryTable Entries = Archive.IndexScanEntries();
  Entries.push_back(UnprobedEntry(20, 7, 8, 10, 5)); // its data file is not open
  WriteChunkCache(Home + "chunks.dat", Entries);
  TRun Run = Cli({"dump", "7"});
  EXPECT_EQ(Run.Code, 1);
  // One bad entry does not stop the others: the three chunks of SetUp are written and counted, and
  // the exit code still tells of the fourth.
  EXPECT_EQ(Run.Out, "Saved 3 files under " + Home + Native("Dumps/\n"));
  EXPECT_TRUE(Contains(Run.Err, "Unable to open RDB File")) << Run.Err;
  EXPECT_TRUE(Contains(Run.Err, "1 chunk was not written")) << Run.Err;
}

// dump --png: the texture as the PNG of its pixels, the other chunks as their content, every
// file's path as it is written; the chunk of two broken JPEG images fails the run.
TEST_F(CliTest, DumpAsPng) {
  const TBytes Dds = TestPayload(kPayloadDxt5);
  // SetUp has already written the archive, so it is written again with the added texture, and the
  // catalogue is made after that to include the new entry.
  Archive.AddChunk(1, 7, 9, FctxFromDds(Dds));
  Archive.WriteRdbFolder(Rdb);
  WriteCatalogue();
  TRun Run = Cli({"dump", "--png", "7:9"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  const std::string Png = Home + Native("Dumps/7 - Seven/9 - ") + Hex8(Chunk(7, 9).Offset) + ".png";
  EXPECT_EQ(Run.Out, Png + "\nSaved: 1 PNG file\n");
  // The expected file is made from the texture's largest level with the project's own decoder and
  // encoder, so the test checks that the command joins them properly, not the pixels themselves.
  EXPECT_EQ(ReadFileBytes(Png), EncodePng(*TDdsTexture::Read(Dds)->DecodeLevel(0)));

  fs::remove_all(Home + "Dumps");
  Run = Cli({"dump", "--png", "7", "1010013:5"});
  EXPECT_EQ(Run.Code, 1);
  // Ident 7 now has four chunks: 7:9 becomes the PNG and the other three are dumped as they are.
  // The chunk 1010013:5 is the one not written.
  EXPECT_TRUE(Run.Out.ends_with("\nSaved: 1 PNG file, 3 other dumps, 1 not written\n")) << Run.Out;
  EXPECT_TRUE(Contains(Run.Out, Png + "\n")) << Run.Out;
  EXPECT_TRUE(Contains(Run.Out, Native("/Dumps/7 - Seven/2 - ") + Hex8(Chunk(7, 2).Offset) +
                                    " - sound.ogg.ogg\n"))
      << Run.Out;
  // Four paths and the line with the totals; the failed chunk adds no path.
  EXPECT_EQ(std::count(Run.Out.begin(), Run.Out.end(), '\n'), 5);
  EXPECT_TRUE(Contains(Run.Err, "Picture could not be converted: \"5 - " +
                                    Hex8(Chunk(1010013, 5).Offset) + ".png\""))
      << Run.Err;
  EXPECT_TRUE(Contains(Run.Err, "1 chunk was not written")) << Run.Err;
  EXPECT_FALSE(fs::exists(Home + "Dumps/1010013 - Loading Screens/5 - " +
                          Hex8(Chunk(1010013, 5).Offset) + ".png"));

  Run = Cli({"dump", "--png", "--all"});
  EXPECT_EQ(Run.Code, 1);
  // All seven entries are accounted for: 1 + 5 + 1.
  EXPECT_TRUE(Run.Out.ends_with("\nSaved: 1 PNG file, 5 other dumps, 1 not written\n")) << Run.Out;
}

TEST_F(CliTest, ExportNamesWritesTheFileNameChunk) {
  WriteCatalogue();
  // SetUp put a copy of this table in the home. It is removed so that the file compared below can
  // have come from the archive's chunk alone.
  fs::remove(Home + "1000010.dat");
  TRun Run = Cli({"export-names"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "Wrote filename lookup: \"" + Home + "1000010.dat\"\n");
  EXPECT_EQ(ReadFileBytes(Home + "1000010.dat"), Chunk(1000010, 1).Payload);

  Run = Cli({"export-names", "7:3"});
  EXPECT_EQ(Run.Code, 1);
  EXPECT_EQ(Run.Out, "");
  EXPECT_TRUE(Contains(Run.Err, "This entry is not a valid chunk for this extraction.")) << Run.Err;
}

TEST_F(CliTest, ExportNamesWithoutAFileNameChunk) {
  // A catalogue with one entry and no chunk of ident 1000010, so there is no table to export and
  // the message names the ident that was looked for.
  WriteChunkCache(Home + "chunks.dat", {UnprobedEntry(20, 7, 3, 10, 0)});
  TRun Run = Cli({"export-names"});
  EXPECT_EQ(Run.Code, 1);
  EXPECT_TRUE(Contains(Run.Err, "1000010")) << Run.Err;
}

TEST_F(CliTest, SplitJpegWritesOneFilePerImage) {
  WriteCatalogue();
  TRun Run = Cli({"split-jpeg", "1010013:5"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  const std::string Folder = Home + Native("Dumps/1010013 - Loading Screens/");
  const std::string Stem = "5 - " + Hex8(Chunk(1010013, 5).Offset) + " - #";
  EXPECT_EQ(Run.Out, Folder + Stem + "000.jpg\n" + Folder + Stem + "001.jpg\n");
  // The payload is cut where the next FF D8 FF begins: bytes 0 to 4 make the first image and 5 to
  // 9 the second. The embedded header belongs to neither.
  EXPECT_EQ(ReadFileBytes(Folder + Stem + "000.jpg"), (TBytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00}));
  EXPECT_EQ(ReadFileBytes(Folder + Stem + "001.jpg"), (TBytes{0xFF, 0xD8, 0xFF, 0xE1, 0x01}));

  Run = Cli({"split-jpeg", "9:1"});
  EXPECT_EQ(Run.Code, 1);
  EXPECT_TRUE(Contains(Run.Err, "This entry is not a valid chunk for this extraction.")) << Run.Err;
}

// A user's home with the game in two places, each an archive of its own, of two and of one
// data file: on Linux under Wine and under Bottles, on Windows under the two Program Files.
struct TGameHome {
  explicit TGameHome(const TTempFolder& Temp) : User(Temp.SubFolder("user")) {
#ifdef _WIN32
    First = WriteGame(User + "pf/Funcom/Age of Conan/RDB/", 2);
    Second = WriteGame(User + "pf86/Age of Conan/RDB/", 1);
#else
    First = WriteGame(User + ".wine/drive_c/Program Files/Funcom/Age of Conan/RDB/", 2);
    Second = WriteGame(User + ".local/share/bottles/bottles/AoC/drive_c/Program Files (x86)/"
                              "Funcom/Age of Conan/RDB/",
                       1);
#endif
  }
  static std::string WriteGame(const std::string& Folder, int DataFiles) {
    fs::create_directories(Folder);
    TArchiveBuilder Game;
    // Each data file gets one chunk, so the number of files found later tells the two games apart.
    for (int File = 0; File < DataFiles; ++File)
      Game.AddChunk(static_cast<uint8_t>(File), 7, static_cast<uint32_t>(File + 1), Bytes("x"));
    Game.WriteRdbFolder(Folder);
    // The program is expected to print resolved paths, and the temporary folder may lie behind a
    // symbolic link. canonical needs the folder to exist and gives no separator at the end, so one
    // is added.
    return fs::canonical(Folder).string() + kPathDelimiter;
  }
  // The variables the look reads: this home, and none of the test's own.
  std::vector<std::string> Variables() const {
#ifdef _WIN32
    return {"ProgramFiles=" + User + "pf", "ProgramFiles(x86)=" + User + "pf86", "ProgramW6432="};
#else
    // Variables that could lead to a real game on the machine are removed. Without XDG_DATA_HOME
    // the user's data folder is .local/share under HOME, where the second game lies.
    return {"HOME=" + User, "WINEPREFIX=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME="};
#endif
  }
  std::string User;
  std::string First;
  std::string Second;
};

TEST_F(CliTest, FindGamePrintsEveryFolderFoundAndSavesTheFirstWhenTold) {
  TGameHome Game(Temp);
  const std::string Config = TextOf(ReadFileBytes(Home + "config.ini"));
  TRun Run = RunCli(Temp, {"--home", Home, "find-game"}, TOLVANE_CLI_PATH, Game.Variables());
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out, Game.First + "\n" + Game.Second + "\n");
  EXPECT_EQ(TextOf(ReadFileBytes(Home + "config.ini")), Config); // only --save writes

  Run = RunCli(Temp, {"--home", Home, "find-game", "--save"}, TOLVANE_CLI_PATH, Game.Variables());
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out, Game.First + "\n" + Game.Second + "\n");
  // The key the window writes, the other settings kept; the next command opens the game.
  Run = Cli({"info"});
  // Two data files and the first game's path show that --save chose the first folder printed; the
  // second game has one file.
  EXPECT_TRUE(Run.Out.starts_with("Number of RDB Files Found: 2\n\n" + Game.First + "00.rdbdata\n"))
      << Run.Out;
  const std::string Saved = TextOf(ReadFileBytes(Home + "config.ini"));
  EXPECT_TRUE(Contains(Saved, "RdbFolder=" + Game.First)) << Saved;
  EXPECT_TRUE(Contains(Saved, "SortMethod=-3")) << Saved;
}

TEST_F(CliTest, FindGameWithoutTheGameExitsWithOneAndSavesNothing) {
  const std::string User = Temp.SubFolder("nobody");
  // Only le.idx: no game.
  fs::create_directories(User + ".wine/drive_c/Program Files/Funcom/Age of Conan/RDB");
  WriteFileText(User + ".wine/drive_c/Program Files/Funcom/Age of Conan/RDB/le.idx", "x");
  const std::string Config = TextOf(ReadFileBytes(Home + "config.ini"));
  // With --save there is likewise nothing to keep, so the run must fail in the same way and leave
  // config.ini as it was, not store an empty folder.
  for (bool Save : {false, true}) {
    std::vector<std::string> Args{"--home", Home, "find-game"};
    if (Save)
      Args.push_back("--save");
    TRun Run =
        RunCli(Temp, Args, TOLVANE_CLI_PATH, {"HOME=" + User, "WINEPREFIX=", "XDG_DATA_HOME="});
    EXPECT_EQ(Run.Code, 1) << Save;
    EXPECT_EQ(Run.Out, "");
    EXPECT_TRUE(Contains(Run.Err, "no RDB folder")) << Run.Err;
    EXPECT_EQ(TextOf(ReadFileBytes(Home + "config.ini")), Config);
  }
}

TEST_F(CliTest, FindGameSaveThatCannotWriteExitsWithOne) {
  TGameHome Game(Temp);
  // A folder where config.ini would be: nothing can replace it.
  const std::string Other = Temp.SubFolder("other");
  // The game itself is found, so the exit code of 1 can come from the failed save alone.
  fs::create_directory(Other + "config.ini");
  TRun Run =
      RunCli(Temp, {"--home", Other, "find-game", "--save"}, TOLVANE_CLI_PATH, Game.Variables());
  EXPECT_EQ(Run.Code, 1);
  EXPECT_TRUE(Contains(Run.Err, Other + "config.ini")) << Run.Err;
  EXPECT_TRUE(fs::is_directory(Other + "config.ini"));
}

// find-game --save writes the config.ini the other commands read: the home of the same rule,
// not the program's folder (an installed copy's is no place for it).
TEST_F(CliTest, FindGameSavesIntoTheHomeTheOtherCommandsRead) {
  TGameHome Game(Temp);
#ifdef _WIN32
  const std::string UserDataVariable = "APPDATA=", Executable = ".exe";
#else
  const std::string UserDataVariable = "XDG_DATA_HOME=", Executable;
#endif
  const std::string Bin = Temp.SubFolder("usr/bin");
  Temp.SubFolder("usr/share/tolvane");
  const std::string Program = Bin + "tolvane-cli" + Executable;
  fs::copy_file(TOLVANE_CLI_PATH, Program);
  const std::string UserData = Temp.Path() + Native("xdg/tolvane/");
  const struct {
    const char* Name;
    std::string HomeVariable;
    std::string Config; // where the folder is saved
  } Cases[] = {
      {"installed", "TOLVANE_HOME=", UserData + "config.ini"},
      {"TOLVANE_HOME", "TOLVANE_HOME=" + Home, Home + "config.ini"},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Environment = Game.Variables();
    std::erase_if(Environment, [](const std::string& Entry) {
      return Entry.starts_with("XDG_DATA_HOME=") || Entry.starts_with("APPDATA=");
    });
    Environment.push_back(UserDataVariable + Temp.Path() + "xdg");
    Environment.push_back(C.HomeVariable);
    TRun Saved = RunCli(Temp, {"find-game", "--save"}, Program, Environment);
    EXPECT_EQ(Saved.Code, 0) << C.Name << ": " << Saved.Err;
    EXPECT_TRUE(Contains(TextOf(ReadFileBytes(C.Config)), "RdbFolder=" + Game.First)) << C.Name;
    EXPECT_FALSE(fs::exists(Bin + "config.ini")) << C.Name;
    // Elsewhere than the user's own, the default folder would find nothing: the key does.
    Environment.push_back("HOME=" + Temp.SubFolder("elsewhere"));
    TRun Info = RunCli(Temp, {"info"}, Program, Environment);
    EXPECT_TRUE(Info.Out.starts_with("Number of RDB Files Found: 2")) << C.Name << ": " << Info.Out;
  }
}

bool HasControl(const std::string& Text) {
  return std::any_of(Text.begin(), Text.end(), [](char Char) {
    return (static_cast<unsigned char>(Char) < 0x20 && Char != '\n') || Char == 0x7F;
  });
}

// Every line printed keeps the archive's names, the arguments and the folders' names from the
// terminal: control characters come out as their pictures (U+2400 and up).
TEST_F(CliTest, MessagesQuotingArgumentsShowControlCharactersAsPictures) {
  WriteCatalogue();
  const struct {
    std::vector<std::string> Args;
    std::string Err; // a piece of stderr
  } Cases[] = {
      {{"find", "/\x1B(/"}, "find: Bad pattern /\xE2\x90\x9B(/: "},
      {{"show", "7:\x1B]0;x\a"}, "7:\xE2\x90\x9B]0;x\xE2\x90\x87"},
      {{"--rdb-folder", Temp.Path() + "no\x1B[2J\nwhere", "scan-index"},
       "no\xE2\x90\x9B[2J\xE2\x90\x8Awhere"},
  };
  for (const auto& C : Cases) {
    TRun Run = Cli(C.Args);
    EXPECT_NE(Run.Code, 0);
    EXPECT_TRUE(Contains(Run.Err, C.Err)) << Run.Err;
    EXPECT_FALSE(HasControl(Run.Err)) << Run.Err;
    EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1 + (C.Args[0] == "show"))
        << Run.Err; // CLI11 adds a line telling of --help
  }
}

#ifndef _WIN32
// Windows refuses such names on disk; elsewhere they are written as the archive has them.
TEST_F(CliTest, PrintedPathsShowControlCharactersAsPictures) {
  WriteFileNameTable(Home + "1000010.dat", {{7, {{3, "new\nline\x1B]0;title\a.txt"}}}});
  WriteIdentsList(Home + "idents.lst", {{7, "Seven"}, {1010013, "Loading\x1B[2JScreens"}});
  WriteCatalogue();
  const std::string Shown = Home + Native("Dumps/7 - Seven/3 - ") + Hex8(Chunk(7, 3).Offset) +
                            " - new\xE2\x90\x8Aline\xE2\x90\x9B]0;title\xE2\x90\x87.txt.";
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"dump", "7:3"}, {"dump", "--png", "7:3"}}) {
    TRun Run = Cli(Args);
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    EXPECT_TRUE(Run.Out.starts_with(Shown)) << Run.Out;
    EXPECT_EQ(Run.Out.substr(0, Run.Out.find('\n')).find('\n'), std::string::npos);
    EXPECT_EQ(std::count(Run.Out.begin(), Run.Out.end(), '\n'), Args.size() == 2 ? 1 : 2);
    EXPECT_FALSE(HasControl(Run.Out)) << Run.Out;
  }
  size_t Written = 0; // the file itself has the name as it is
  for (const auto& File : fs::directory_iterator(Home + "Dumps/7 - Seven"))
    Written += File.path().filename().string().starts_with("3 - " + Hex8(Chunk(7, 3).Offset) +
                                                           " - new\nline\x1B]0;title\a.txt.");
  EXPECT_EQ(Written, 1u);

  TRun Split = Cli({"split-jpeg", "1010013:5"});
  EXPECT_EQ(Split.Code, 0) << Split.Err;
  const std::string Folder = Home + Native("Dumps/1010013 - Loading\xE2\x90\x9B[2JScreens/");
  const std::string Stem = "5 - " + Hex8(Chunk(1010013, 5).Offset) + " - #";
  EXPECT_EQ(Split.Out, Folder + Stem + "000.jpg\n" + Folder + Stem + "001.jpg\n");

  const std::string User = Temp.SubFolder("user");
  const std::string Prefix = User + "wine\x1B]0;x\a\nprefix/";
  const std::string Game =
      TGameHome::WriteGame(Prefix + "drive_c/Program Files/Funcom/Age of Conan/RDB/", 1);
  TRun Found = RunCli(Temp, {"--home", Home, "find-game", "--save"}, TOLVANE_CLI_PATH,
                      {"HOME=" + User, "WINEPREFIX=" + Prefix, "XDG_DATA_HOME="});
  EXPECT_EQ(Found.Out, User + "wine\xE2\x90\x9B]0;x\xE2\x90\x87\xE2\x90\x8Aprefix/drive_c/"
                              "Program Files/Funcom/Age of Conan/RDB/\n");
  EXPECT_EQ(Found.Code, 1); // config.ini takes no line break
  EXPECT_FALSE(HasControl(Found.Err)) << Found.Err;
  EXPECT_EQ(std::count(Found.Err.begin(), Found.Err.end(), '\n'), 1) << Found.Err;
}
#endif

TEST_F(CliTest, ABadIdentsFileIsReportedAndTheNamesBeforeItStay) {
  WriteCatalogue();
  // Reading stops at the third entry, whose key is no number. Ident 7, named before it, keeps its
  // name, while 9 comes after it and stays "Unknown". The command still exits with 0, as the rows
  // can be printed without names.
  WriteFileText(Home + "idents.lst", "[idents]\n7=Seven\nseven=Bad\n9=Nine\n");
  TRun Run = Cli({"idents"});
  EXPECT_EQ(Run.Code, 0);
  EXPECT_TRUE(Contains(Run.Out, "7\tSeven\t")) << Run.Out;
  EXPECT_TRUE(Contains(Run.Out, "9\tUnknown\t")) << Run.Out;
  EXPECT_TRUE(Contains(Run.Err, "'seven' is not a valid integer value")) << Run.Err;
}

} // namespace

// export: the game's names in the folder given, each path printed as written, a second run
// beside the first run's files; the folder must exist and be named.
TEST_F(CliTest, ExportWritesTheGamesNamesIntoTheFolderGiven) {
  WriteCatalogue();
  const std::string Out = Temp.SubFolder("out");
  const std::string Folder = Out.substr(0, Out.size() - 1);
  TRun Run = Cli({"export", "--to", Folder, "7:2", "7:1"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  const std::string Unnamed = "7_1." + ExtensionText(SavedCatalogue()[2]);
  EXPECT_EQ(Run.Out,
            Out + "sound.ogg\n" + Out + Unnamed + "\nExported 2 files to \"" + Folder + "\"\n");
  EXPECT_EQ(ReadFileBytes(Out + "sound.ogg"), Chunk(7, 2).Payload);
  EXPECT_FALSE(fs::exists(Home + "Dumps"));

  Run = Cli({"export", "--to", Folder, "--ident-folders", "7:2"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(Run.Out,
            Out + Native("7 - Seven/sound.ogg\n") + "Exported 1 file to \"" + Folder + "\"\n");
  Run = Cli({"export", "--to", Folder, "7:2"});
  EXPECT_EQ(Run.Out, Out + "sound (2).ogg\nExported 1 file to \"" + Folder + "\"\n");

  EXPECT_EQ(Cli({"export", "7:2"}).Code, 2);
  EXPECT_EQ(Cli({"export", "--to", Folder}).Code, 2);
  EXPECT_EQ(Cli({"export", "--to", Out + "missing", "7:2"}).Code, 2);
  EXPECT_EQ(Cli({"export", "--to", Folder, "--all", "7:2"}).Code, 2);
}

// export --png: a texture as the PNG of its pixels under the export's name with ".png", other
// chunks as without it, and a picture that cannot be converted exported as it is, with why.
TEST_F(CliTest, ExportPngWritesPicturesAsPngFiles) {
  const TBytes Dds = TestPayload(kPayloadDxt5);
  Archive.AddChunk(1, 7, 9, FctxFromDds(Dds));
  Archive.WriteRdbFolder(Rdb);
  WriteCatalogue();
  const std::string Out = Temp.SubFolder("out");
  const std::string Folder = Out.substr(0, Out.size() - 1);
  TRun Run = Cli({"export", "--to", Folder, "--png", "7:9", "7:2", "1010013:5"});
  EXPECT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_EQ(ReadFileBytes(Out + "7_9.png"), EncodePng(*TDdsTexture::Read(Dds)->DecodeLevel(0)));
  EXPECT_FALSE(fs::exists(Out + "7_9.dds"));
  EXPECT_EQ(ReadFileBytes(Out + "sound.ogg"), Chunk(7, 2).Payload);
  std::vector<std::string> Files;
  for (const auto& Item : fs::directory_iterator(Out))
    Files.push_back(Item.path().filename().string());
  std::sort(Files.begin(), Files.end());
  ASSERT_EQ(Files.size(), 3u);
  EXPECT_TRUE(Files[0].starts_with("1010013_5.") && !Files[0].ends_with(".png")) << Files[0];
  EXPECT_EQ(ReadFileBytes(Out + Files[0]), Chunk(1010013, 5).Payload);
  EXPECT_TRUE(Contains(Run.Out, Out + "7_9.png\n")) << Run.Out;
  EXPECT_TRUE(Run.Out.ends_with("Exported 3 files to \"" + Folder + "\"\n")) << Run.Out;
  EXPECT_TRUE(Contains(Run.Err, "Picture could not be converted (")) << Run.Err;
  EXPECT_TRUE(Contains(Run.Err, "; exported as \"" + Files[0] + "\"")) << Run.Err;
}

// Hashes, snapshots, the diff and the manifest, over one change of the archive: 7:2 gets other
// bytes of the same size, 7:3 grows (so 7:1 behind it moves), 9:1 goes and 7:90 comes.
TEST_F(CliTest, HashSnapshotDiffAndManifestFollowAChangeOfTheArchive) {
  ASSERT_EQ(Cli({"scan-index"}).Code, 0);
  TRun Kept = Cli({"snapshot", "keep", "--label", "base"});
  ASSERT_EQ(Kept.Code, 0) << Kept.Err;
  const std::string Base = Kept.Out.substr(0, Kept.Out.size() - 1);
  EXPECT_TRUE(Base.ends_with(" base")) << Base;
  TRun Hashed = Cli({"hash"});
  ASSERT_EQ(Hashed.Code, 0) << Hashed.Err;
  EXPECT_TRUE(Hashed.Out.starts_with("Hashed 6 Chunks\n")) << Hashed.Out;

  for (TBuiltChunk& C : Archive.Chunks()) {
    if (C.Ident == 7 && C.Id == 2)
      C.Payload = Bytes("OggS and SOME more of it");
    if (C.Ident == 7 && C.Id == 3)
      C.Payload = Bytes("hello\r\nworld\t!\v and more");
    if (C.Ident == 9)
      C.InIndex = false; // gone from le.idx, so from the catalogue
  }
  Archive.AddChunk(1, 7, 90, Bytes("new"));
  Archive.WriteRdbFolder(Rdb);
  ASSERT_EQ(Cli({"scan-index"}).Code, 0); // keeps the hashed catalogue as an automatic snapshot
  ASSERT_EQ(Cli({"hash"}).Code, 0);

  TRun Snapshots = Cli({"snapshot", "list", "--json"});
  ASSERT_EQ(Snapshots.Code, 0) << Snapshots.Err;
  const auto Listed = nlohmann::json::parse(Snapshots.Out);
  ASSERT_EQ(Listed.size(), 2u);
  EXPECT_EQ(Listed[0]["name"], Base);
  EXPECT_EQ(Listed[1]["kind"], "automatic");
  const std::string Automatic = Listed[1]["name"];

  TRun Diff = Cli({"diff", "--json"}); // the newest snapshot against the current catalogue
  ASSERT_EQ(Diff.Code, 0) << Diff.Err;
  const auto Document = nlohmann::json::parse(Diff.Out);
  EXPECT_EQ(Document["from"], Automatic);
  EXPECT_EQ(Document["to"], "current");
  EXPECT_EQ(Document["notes"].size(), 0u) << Document["notes"].dump();
  std::vector<std::string> Changes;
  for (const auto& Change : Document["changes"])
    Changes.push_back(std::to_string(Change["ident"].get<uint32_t>()) + ":" +
                      std::to_string(Change["id"].get<uint32_t>()) + " " +
                      Change["change"].get<std::string>());
  EXPECT_EQ(Changes, (std::vector<std::string>{"7:1 moved", "7:2 changed", "7:3 changed",
                                               "7:90 added", "9:1 removed"}));
  EXPECT_EQ(Document["changes"][1]["to"]["hash"],
            HashText(ContentHash(Chunk(7, 2).Payload.data(), Chunk(7, 2).Payload.size())));

  // The kept snapshot has no hashes: 7:2's new bytes of the same size go unseen, and it says so.
  TRun BySize = Cli({"diff", "--from", Base, "--csv", "--ident", "7"});
  ASSERT_EQ(BySize.Code, 0) << BySize.Err;
  EXPECT_TRUE(Contains(BySize.Err, Base + " has no content hashes")) << BySize.Err;
  EXPECT_TRUE(BySize.Out.starts_with("change,ident,id,name,")) << BySize.Out;
  EXPECT_TRUE(Contains(BySize.Out, "\nchanged,7,3,notes.txt,")) << BySize.Out;
  EXPECT_FALSE(Contains(BySize.Out, ",7,2,")) << BySize.Out;
  EXPECT_FALSE(Contains(BySize.Out, ",9,1,")) << BySize.Out;

  TRun Manifest = Cli({"manifest"});
  ASSERT_EQ(Manifest.Code, 0) << Manifest.Err;
  EXPECT_EQ(Cli({"manifest"}).Out, Manifest.Out);
  const TBuiltChunk& Sound = Chunk(7, 2);
  EXPECT_TRUE(Contains(Manifest.Out,
                       "\n7,2,1," + std::to_string(Sound.Offset) + "," +
                           std::to_string(Sound.DataSize()) + ",,,sound.ogg," +
                           HashText(ContentHash(Sound.Payload.data(), Sound.Payload.size())) +
                           "\n"))
      << Manifest.Out;

  TRun Dumped = Cli({"dump", "--changed-since", Automatic});
  EXPECT_EQ(Dumped.Code, 0) << Dumped.Err;
  EXPECT_TRUE(Dumped.Out.starts_with("Saved 3 files under ")) << Dumped.Out;

  EXPECT_EQ(Cli({"snapshot", "delete", Base}).Code, 0);
  TRun Again = Cli({"snapshot", "delete", Base});
  EXPECT_EQ(Again.Code, 1);
  EXPECT_TRUE(Contains(Again.Err, "no snapshot " + Base)) << Again.Err;

  // A snapshot of another game folder: the diff says so.
  const std::string InfoPath = Home + "Snapshots/" + Automatic + "/snapshot.ini";
  std::string Info = TextOf(ReadFileBytes(InfoPath));
  const size_t Folder = Info.find("RdbFolder=");
  ASSERT_NE(Folder, std::string::npos) << Info;
  Info = Info.substr(0, Folder) + "RdbFolder=/elsewhere/\r\n";
  WriteFileBytes(InfoPath, TBytes(Info.begin(), Info.end()));
  TRun Elsewhere = Cli({"diff"});
  EXPECT_EQ(Elsewhere.Code, 0) << Elsewhere.Err;
  EXPECT_TRUE(
      Contains(Elsewhere.Err, Automatic + " was built from another RDB folder (/elsewhere/)"))
      << Elsewhere.Err;
  EXPECT_TRUE(Elsewhere.Out.starts_with("# " + Automatic +
                                        " -> current: 1 added, 1 removed, 2 changed, 1 moved, "
                                        "0 renamed, 2 unchanged\n"))
      << Elsewhere.Out;

  WriteFileBytes(Home + "Snapshots/" + Automatic + "/chunks.dat", Bytes("not a catalogue"));
  TRun Damaged = Cli({"diff"});
  EXPECT_EQ(Damaged.Code, 1);
  EXPECT_TRUE(Contains(Damaged.Err, "is damaged")) << Damaged.Err;
}
