// One chunk to one file under Dumps: names, content and raw ranges, and the dumps that must
// write nothing (unsafe names, a data file that is not open, a file in the way).
#include "tests/extract/DumpFixture.h"

#include "support/QeFuncLib.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cerrno>
#include <functional>

#include <fstream>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

TChunkEntry NamedEntry(uint32_t Ident, uint32_t Id, uint32_t Offset, const char* Extension) {
  TChunkEntry E{};
  E.Ident = Ident;
  E.Id = Id;
  E.Offset = Offset;
  std::strncpy(E.Extension, Extension, 4);
  return E;
}

} // namespace

TEST(DumpNamesTest, FileAndFolderNames) {
  TChunkEntry Jpg = NamedEntry(1010013, 7, 0x123456, "jpg");
  EXPECT_EQ(DumpFileName(Jpg, "", false), "7 - $00123456.jpg");
  EXPECT_EQ(DumpFileName(Jpg, "", true), "7 - $00123456.raw");
  // A table name keeps its own extension, unchanged, followed by the dump's ending.
  TChunkEntry Png = NamedEntry(5, 4294967295u, 0xFFFFFFFFu, "png");
  EXPECT_EQ(DumpFileName(Png, "gui frame.png", false),
            "4294967295 - $FFFFFFFF - gui frame.png.png");
  EXPECT_EQ(DumpFileName(Png, "gui frame.png", true), "4294967295 - $FFFFFFFF - gui frame.png.raw");
  TChunkEntry Unprobed = NamedEntry(5, 0, 0, "");
  EXPECT_EQ(DumpFileName(Unprobed, "", false), "0 - $00000000.");
  EXPECT_EQ(DumpFolderName(1010013, "Unknown"), "1010013 - Unknown");
  EXPECT_EQ(DumpFolderName(0, ""), "0 - ");
}

TEST(DumpNamesTest, NamesThatCouldNameAnotherItemAreUnsafe) {
  // "." and ".." are only ever a part of a composed name, which starts with a number.
  for (const char* Safe : {"", "a.png", ".", "..", "...", ".hidden", "a..b", "name with blanks"})
    EXPECT_TRUE(IsSafeNamePart(Safe)) << Safe;
  for (const char* Unsafe : {"/", "a/b.png", "../../x.png", "a\\b.png", "..\\x", "x/"})
    EXPECT_FALSE(IsSafeNamePart(Unsafe)) << Unsafe;
  EXPECT_FALSE(IsSafeNamePart(std::string_view("a\0b", 3)));
#ifdef _WIN32
  // What Windows refuses, reads as a pattern, or writes as a stream of another file.
  for (const char* Unsafe : {"x.png:stream", "a?b", "a*b", "a<b", "a>b", "a|b", "a\"b", "a\x01"})
    EXPECT_FALSE(IsSafeNamePart(Unsafe)) << Unsafe;
#endif
}

class ChunkDumpTest : public DumpFixture {};

TEST_F(ChunkDumpTest, ContentAndRawDumpsOfAChunkWithEmbeddedHeader) {
  TBytes Ogg = Bytes("OggS then some audio bytes");
  Archive.AddChunk(0, 77, 3, Ogg, /*EmbeddedHeader=*/true);
  WriteAndOpen(/*Probe=*/true);
  NameIdent(77, "Sounds");
  auto Dump = Sources();
  const TChunkEntry& E = Entry(0);
  ASSERT_EQ(E.HeaderSize, 12u);

  TDumpOutcome Content = DumpChunk(E, false, Dump, Host);
  std::string Name = "3 - $" + IntToHex(E.Offset, 8) + ".ogg";
  EXPECT_EQ(Content.Result, TDumpResult::Saved);
  EXPECT_EQ(Content.Path, DumpPath("77 - Sounds", Name));
  EXPECT_EQ(ReadFileBytes(Content.Path), Ogg);
  EXPECT_EQ(Host.LastStatus(), "Saved: \"" + Name + "\"");

  TDumpOutcome Raw = DumpChunk(E, true, Dump, Host);
  EXPECT_EQ(Raw.Path, DumpPath("77 - Sounds", "3 - $" + IntToHex(E.Offset, 8) + ".raw"));
  EXPECT_EQ(ReadFileBytes(Raw.Path), StoredBytes(E, E.Offset, E.Size));
  EXPECT_EQ(ReadFileBytes(Raw.Path).size(), Ogg.size() + 12);
}

TEST_F(ChunkDumpTest, UnprobedEntryIsWrittenWholeUnderBareDotInUnknownFolder) {
  Archive.AddChunk(0, 1010013, 9, Bytes("FCTX but never probed, so never converted"));
  WriteAndOpen();
  auto Dump = Sources();
  TDumpOutcome Out = DumpChunk(Entry(0), false, Dump, Host);
  // Windows drops the bare dot: the path said is the one written.
  EXPECT_EQ(Out.Path, DumpPath("1010013 - Unknown",
                               NameOnDisk("9 - $" + IntToHex(Entry(0).Offset, 8) + ".")));
  EXPECT_EQ(ReadFileBytes(Out.Path), Bytes("FCTX but never probed, so never converted"));
}

TEST_F(ChunkDumpTest, EmptyChunkGivesEmptyFileAndDumpingAgainOverwrites) {
  // A stored Size of 0 ends a data file, so the empty range is a content size of 0.
  Archive.AddChunk(0, 5, 1, Bytes("content of size 0"));
  Archive.AddChunk(0, 5, 2, Bytes("second"));
  WriteAndOpen();
  auto Dump = Sources();
  Entry(0).ContentSize = 0;
  TDumpOutcome Empty = DumpChunk(Entry(0), false, Dump, Host);
  EXPECT_EQ(Empty.Result, TDumpResult::Saved);
  EXPECT_TRUE(fs::exists(Empty.Path));
  EXPECT_EQ(fs::file_size(Empty.Path), 0u);
  EXPECT_THAT(Host.LastStatus(), ::testing::StartsWith("Saved: "));

  TDumpOutcome First = DumpChunk(Entry(1), false, Dump, Host);
  WriteFileBytes(First.Path, Bytes("something else, longer than the chunk"));
  TDumpOutcome Again = DumpChunk(Entry(1), false, Dump, Host);
  EXPECT_EQ(Again.Path, First.Path);
  EXPECT_EQ(ReadFileBytes(Again.Path), Bytes("second"));
}

// Names from the file-name table, from idents.lst or from a damaged catalogue that could lead
// out of Dumps write nothing at all, and say so with the refused name.
TEST_F(ChunkDumpTest, NamesThatCouldLeaveTheDumpsTreeWriteNothing) {
  struct TCase {
    std::string TableName;
    std::string IdentName;
    std::string Extension;
    std::string Refused; // the name the status line shows
  };
  const TCase Cases[] = {
      {"../../x.png", "Sounds", "png", "3 - $00000014 - ../../x.png.png"},
      {"a/b.png", "Sounds", "png", "3 - $00000014 - a/b.png.png"},
      {"a\\b.png", "Sounds", "png", "3 - $00000014 - a\\b.png.png"},
      {"", "../..", "png", "77 - ../.."},
      {"", "a/b", "png", "77 - a/b"},
      {"", "a\\b", "png", "77 - a\\b"},
      {"", "Sounds", "/..", "3 - $00000014./.."},
      {"", "Sounds", "\\x", "3 - $00000014.\\x"},
  };
  Archive.AddChunk(0, 77, 3, Bytes("payload"));
  WriteAndOpen();
  ASSERT_EQ(Entry(0).Offset, 0x14u);
  const std::vector<std::string> Before = AllFiles();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.TableName + " | " + Case.IdentName + " | " + Case.Extension);
    Names.FileNameTable = {TFileNames{77, {}}};
    if (!Case.TableName.empty()) {
      TFileNameEntry Named;
      Named.Id = 3;
      std::memcpy(Named.Name, Case.TableName.data(), Case.TableName.size());
      Names.FileNameTable[0].Entries.push_back(Named);
    }
    Names.Reindex();
    IdentNames = TIdentNameTable();
    NameIdent(77, Case.IdentName);
    TChunkEntry E = Entry(0);
    std::memset(E.Extension, 0, 4);
    std::memcpy(E.Extension, Case.Extension.data(), std::min<size_t>(Case.Extension.size(), 4));
    auto Dump = Sources();
    TDumpOutcome Out = DumpChunk(E, false, Dump, Host);
    EXPECT_EQ(Out.Result, TDumpResult::NotWritten);
    EXPECT_EQ(Host.LastStatus(), "Refused name: \"" + Case.Refused + "\"");
    EXPECT_EQ(AllFiles(), Before);
    EXPECT_FALSE(fs::exists(Home + "Dumps/77 - " + Case.IdentName)) << "a folder was made";
  }
  // The same chunk with harmless names is written, so the refusals above were the names'.
  Names.FileNameTable.clear();
  Names.Reindex();
  auto Dump = Sources();
  EXPECT_EQ(DumpChunk(Entry(0), false, Dump, Host).Result, TDumpResult::Saved);
}

// Composed names always start with a number, so dots of their own are harmless.
TEST_F(ChunkDumpTest, DotNamesAreDumpedInsideTheirFolder) {
  Archive.AddChunk(0, 77, 3, Bytes("payload"));
  TableGroups = {{77, {{3, ".."}}}};
  WriteAndOpen();
  NameIdent(77, "..");
  auto Dump = Sources();
  TDumpOutcome Out = DumpChunk(Entry(0), true, Dump, Host);
  EXPECT_EQ(Out.Result, TDumpResult::Saved);
#ifdef _WIN32
  // Windows drops trailing dots and spaces: the path said is the one written.
  EXPECT_EQ(Out.Path, DumpPath("77 -", "3 - $00000014 - ...raw"));
#else
  EXPECT_EQ(Out.Path, DumpPath("77 - ..", "3 - $00000014 - ...raw"));
#endif
  EXPECT_EQ(ReadFileBytes(Out.Path), Bytes("payload"));
}

// The archive's names are Windows-1252; on disk they are what the window shows, in UTF-8.
TEST_F(ChunkDumpTest, NamesOnDiskAreUtf8) {
  Archive.AddChunk(0, 77, 3, Bytes("payload"));
  TableGroups = {{77, {{3, "caf\xE9 \x80\x81"}}}};
  WriteAndOpen();
  NameIdent(77, "Mus\xE9"
                "e");
  auto Dump = Sources();
  TDumpOutcome Out = DumpChunk(Entry(0), true, Dump, Host);
  ASSERT_EQ(Out.Result, TDumpResult::Saved);
  const std::string Folder = "77 - Mus\xC3\xA9"
                             "e";
  const std::string File = "3 - $00000014 - caf\xC3\xA9 \xE2\x82\xAC\xC2\x81.raw";
  EXPECT_EQ(Out.Path, DumpPath(Folder, File));
  EXPECT_EQ(DumpedFiles(), std::vector<std::string>{Folder + "/" + File});
  // The status keeps the archive's own bytes: the window decodes them as it decodes all names.
  EXPECT_EQ(Host.LastStatus(), "Saved: \"3 - $00000014 - caf\xE9 \x80\x81.raw\"");
}

// Someone who can write into Dumps must not be able to make a dump overwrite a file elsewhere.
TEST_F(ChunkDumpTest, LinksPlantedInTheDumpTreeAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem makes no symbolic links with mingw-w64 (see QeFileTest for "
                  "the Windows refusal of links)";
#endif
  Archive.AddChunk(0, 77, 3, Bytes("payload"));
  Archive.AddChunk(0, 78, 4, Bytes("payload"));
  WriteAndOpen();
  const std::string Outside = Temp.SubFolder("outside");
  WriteFileBytes(Outside + "victim", Bytes("keep me"));
  fs::create_directories(Home + "Dumps/77 - Unknown");
  const std::string FileName = DumpFileName(Entry(0), "", true);
  fs::create_symlink(Outside + "victim", DumpPath("77 - Unknown", FileName));
  fs::create_directory_symlink(Outside, Home + "Dumps/78 - Unknown");
  auto Dump = Sources();

  TDumpOutcome File = DumpChunk(Entry(0), true, Dump, Host);
  EXPECT_EQ(File.Result, TDumpResult::NotWritten);
  EXPECT_EQ(Host.LastStatus(), "Refused to follow a link: \"" + FileName + "\"");
  TDumpOutcome Folder = DumpChunk(Entry(1), true, Dump, Host);
  EXPECT_EQ(Folder.Result, TDumpResult::NotWritten);
  EXPECT_EQ(Host.LastStatus(), "Refused to follow a link: \"78 - Unknown\"");
  EXPECT_EQ(ReadFileBytes(Outside + "victim"), Bytes("keep me"));
  EXPECT_EQ(fs::directory_iterator(Outside)->path().filename(), "victim");
  EXPECT_TRUE(fs::is_symlink(DumpPath("77 - Unknown", FileName)));
}

TEST_F(ChunkDumpTest, FolderOrReadOnlyFileInTheWayWritesNothingAndSaysWhy) {
  Archive.AddChunk(0, 5, 1, Bytes("one"));
  Archive.AddChunk(0, 5, 2, Bytes("two"));
  WriteAndOpen();
  auto Dump = Sources();
  TQeFolder Made;
  ASSERT_TRUE(OpenDumpFolder(Home, 5, "Unknown", Made, Host));
  std::string Blocked = DumpPath("5 - Unknown", DumpFileName(Entry(0), "", false));
  fs::create_directory(Blocked);
  std::string ReadOnly = DumpPath("5 - Unknown", DumpFileName(Entry(1), "", false));
  WriteFileBytes(ReadOnly, Bytes("keep me"));
  ::chmod(ReadOnly.c_str(), 0444);
  Host.SetStatus("before");

  EXPECT_EQ(DumpChunk(Entry(0), false, Dump, Host).Result, TDumpResult::NotWritten);
  EXPECT_EQ(DumpChunk(Entry(1), false, Dump, Host).Result, TDumpResult::NotWritten);
  EXPECT_TRUE(fs::is_directory(Blocked));
  EXPECT_EQ(ReadFileBytes(ReadOnly), Bytes("keep me"));
  EXPECT_THAT(Host.Statuses(),
              ElementsAre("before", "Could not save \"" + Blocked + "\": Permission denied",
                          "Could not save \"" + ReadOnly + "\": Permission denied"));
}

// A dump that cannot make its folders tells which one and why, never nothing.
TEST_F(ChunkDumpTest, AFolderThatCannotBeMadeIsToldWithItsPathAndTheReason) {
  Archive.AddChunk(0, 5, 1, Bytes("one"));
  WriteAndOpen();
  struct TCase {
    const char* What;
    std::function<void()> Block;
    std::string Path; // of the folder that fails
    int Error;
  };
  const std::string Dumps = Home + "Dumps" + kPathDelimiter;
  const TCase Cases[] = {
      {"home missing", [&] { fs::remove_all(Home); }, Home, ENOENT},
      {"a file named Dumps", [&] { WriteFileBytes(Home + "Dumps", Bytes("x")); }, Dumps, ENOTDIR},
      {"a file named as the ident's folder",
       [&] {
         fs::create_directories(Dumps);
         WriteFileBytes(Dumps + "5 - Unknown", Bytes("x"));
       },
       Dumps + "5 - Unknown" + kPathDelimiter, ENOTDIR},
  };
  for (const TCase& Case : Cases) {
    fs::remove_all(Home);
    fs::create_directories(Home);
    Case.Block();
    auto Dump = Sources();
    EXPECT_EQ(DumpChunk(Entry(0), false, Dump, Host).Result, TDumpResult::NotWritten) << Case.What;
    EXPECT_EQ(Host.LastStatus(), NotWrittenText(Case.Path, Case.Error)) << Case.What;
    EXPECT_THAT(Host.LastStatus(), ::testing::HasSubstr(std::strerror(Case.Error)));
  }
}

// A write that stops short (a full disk, a file size limit) is no dump: nothing passes for the
// whole chunk, a dump made before stays as it was, and the status tells why. The file size
// limit stands in for a full disk.
TEST_F(ChunkDumpTest, AWriteThatStopsShortLeavesNoPartAndKeepsTheDumpBefore) {
  SKIP_WITHOUT_FILE_SIZE_LIMIT();
  Archive.AddChunk(0, 5, 1, TBytes(4096, 'a'));
  WriteAndOpen();
  auto Dump = Sources();
  const std::string Kept = DumpPath("5 - Unknown", DumpFileName(Entry(0), "", true));
  ASSERT_EQ(DumpChunk(Entry(0), true, Dump, Host).Result, TDumpResult::Saved);
  const TBytes Before = ReadFileBytes(Kept);
  const TFileSizeLimit Limit(100);
  for (bool Raw : {false, true}) {
    TDumpOutcome Out = DumpChunk(Entry(0), Raw, Dump, Host);
    EXPECT_EQ(Out.Result, TDumpResult::NotWritten) << Raw;
    EXPECT_EQ(Host.LastStatus(),
              NotWrittenText(DumpPath("5 - Unknown", DumpFileName(Entry(0), "", Raw)), EFBIG));
  }
  EXPECT_FALSE(fs::exists(DumpPath("5 - Unknown", DumpFileName(Entry(0), "", false))));
  EXPECT_EQ(ReadFileBytes(Kept), Before);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(Home + "Dumps/5 - Unknown"), fs::directory_iterator()),
      1)
      << "no temporary file left behind";
}

#ifndef _WIN32
// A process killed in the middle of a dump (here by the file size limit's signal, in the middle
// of its write) leaves the dump that was there before, whole, and nothing else.
TEST_F(ChunkDumpTest, ADumpKilledHalfWayLeavesTheOldFileWholeAndNoLitter) {
  Archive.AddChunk(0, 5, 1, TBytes(256 * 1024, 'n'));
  WriteAndOpen();
  const std::string Folder = Home + "Dumps/5 - Unknown";
  const std::string Path = DumpPath("5 - Unknown", DumpFileName(Entry(0), "", false));
  fs::create_directories(Folder);
  std::ofstream(Path, std::ios::binary) << "the dump of an earlier day";
  const pid_t Child = ::fork();
  if (Child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit Limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    auto Dump = Sources();
    DumpChunk(Entry(0), false, Dump, Host);
    ::_exit(0); // not reached: the write past the limit kills the process
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGXFSZ) << Status;
  EXPECT_EQ(ReadFileBytes(Path), Bytes("the dump of an earlier day"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1);
}
#endif

TEST_F(ChunkDumpTest, EntryOfADataFileThatIsNotOpenWritesNothing) {
  Archive.AddChunk(0, 5, 1, Bytes("in file 0"));
  WriteAndOpen();
  ASSERT_EQ(Files.Count(), 1u);
  auto Dump = Sources();
  for (uint8_t FileNumber : {uint8_t{1}, uint8_t{255}}) {
    TChunkEntry E = Entry(0);
    E.FileNumber = FileNumber;
    for (bool Raw : {false, true}) {
      TDumpOutcome Out = DumpChunk(E, Raw, Dump, Host);
      EXPECT_EQ(Out.Result, TDumpResult::NoDataFile);
      EXPECT_EQ(Host.LastStatus(), "Unable to open RDB File");
    }
  }
  EXPECT_FALSE(fs::exists(Home + "Dumps")) << "not even a folder for a chunk that was never read";
}

// A data file that ends before the range, and sizes that wrapped in a damaged catalogue: the
// file gets the bytes that were there, nothing invented.
TEST_F(ChunkDumpTest, RangeBeyondTheDataFileGivesTheBytesThatAreThere) {
  Archive.AddChunk(0, 5, 1, Bytes("first chunk"));
  Archive.AddChunk(0, 5, 2, Bytes("last chunk of the file"));
  WriteAndOpen();
  auto Dump = Sources();
  const TChunkEntry Last = Entry(1);
  const uint64_t FileEnd = static_cast<uint64_t>(Files.FileFor(0)->Size());
  ASSERT_EQ(FileEnd, Last.Offset + Last.Size);

  struct TCase {
    const char* What;
    uint32_t ContentOffset;
    uint32_t ContentSize;
    bool Raw;
    uint32_t Size;
    TBytes Expected;
  };
  const TCase Cases[] = {
      {"raw, size past the end", 0, 0, true, Last.Size + 1000, Bytes("last chunk of the file")},
      {"raw, size 4 GiB - 1", 0, 0, true, 0xFFFFFFFFu, Bytes("last chunk of the file")},
      {"content size wrapped", Last.Offset + 5, 0xFFFFFFF0u, false, Last.Size,
       Bytes("chunk of the file")},
      {"chunk past the end of the file", Last.Offset + 5, 0xFFFFFFF0u, false, Last.Size + 1000,
       Bytes("chunk of the file")},
      {"content past the end", static_cast<uint32_t>(FileEnd) + 10, 100, false, Last.Size, {}},
      {"content at 4 GiB - 1", 0xFFFFFFFFu, 0xFFFFFFFFu, false, Last.Size, {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TChunkEntry E = Last;
    E.Size = Case.Size;
    if (!Case.Raw) {
      E.ContentOffset = Case.ContentOffset;
      E.ContentSize = Case.ContentSize;
    }
    TDumpOutcome Out = DumpChunk(E, Case.Raw, Dump, Host);
    EXPECT_EQ(Out.Result, TDumpResult::Saved);
    EXPECT_EQ(ReadFileBytes(Out.Path), Case.Expected);
  }
}

// Above 64 MiB the range is copied in pieces; the file must be the same bytes all the same.
TEST_F(ChunkDumpTest, LargeChunkIsCopiedWholeInPieces) {
  const uint32_t Large = (64u << 20) + (3u << 20) + 12345; // not a multiple of the piece size
  TBytes Head = Bytes("OggS large chunk begins");
  Archive.AddChunk(0, 5, 1, Head).Size = Large;
  Archive.AddChunk(0, 5, 2, Bytes("the next chunk"));
  WriteAndOpen();
  // Marks inside the hole of the large chunk, where each piece would begin and end.
  TQeFile* Data = Files.FileFor(0);
  const TChunkEntry E = Entry(0);
  TQeFile Writer;
  ASSERT_TRUE(OpenFileForWrite(Data->Path(), Writer, true, fmOpenReadWrite));
  for (uint64_t At : {uint64_t{4u << 20} - 1, uint64_t{4u << 20}, uint64_t{Large} - 1})
    Writer.WriteAt(E.Offset + At, "M", 1);
  Writer.Close();

  auto Dump = Sources();
  TDumpOutcome Out = DumpChunk(E, true, Dump, Host);
  ASSERT_EQ(Out.Result, TDumpResult::Saved);
  TBytes Written = ReadFileBytes(Out.Path);
  ASSERT_EQ(Written.size(), Large);
  EXPECT_TRUE(Written == StoredBytes(E, E.Offset, Large));
  EXPECT_EQ(Written[(4u << 20) - 1], 'M');
  EXPECT_EQ(Written[4u << 20], 'M');
  EXPECT_EQ(Written[Large - 1], 'M');
}

TEST_F(ChunkDumpTest, OpenDumpFolderMakesDumpsAndTheIdentFolder) {
  TQeFolder Folder;
  ASSERT_TRUE(OpenDumpFolder(Home, 1010013, "Load Screens", Folder, Host));
  EXPECT_TRUE(fs::is_directory(Home + "Dumps/1010013 - Load Screens"));
  TQeFile File;
  ASSERT_EQ(Folder.CreateReplacement("made here", File), TOpenResult::Opened);
  ASSERT_TRUE(Folder.CommitReplacement(File, "made here"));
  EXPECT_TRUE(fs::exists(Home + "Dumps/1010013 - Load Screens/made here"));
  EXPECT_TRUE(OpenDumpFolder(Home, 1010013, "Load Screens", Folder, Host)) << "existing is fine";
  EXPECT_FALSE(OpenDumpFolder(Home, 1, "../x", Folder, Host));
  EXPECT_EQ(Host.LastStatus(), "Refused name: \"1 - ../x\"");
  std::vector<std::string> Made;
  for (const auto& Item : fs::directory_iterator(Home + "Dumps"))
    Made.push_back(Item.path().filename().string());
  EXPECT_THAT(Made, ElementsAre("1010013 - Load Screens"));
}

// Whatever the probe recorded, a content dump holds only the chunk's own bytes: an embedded
// header or a lip-sync length larger than the chunk must not pull in the chunks after it.
TEST_F(ChunkDumpTest, ContentDumpsNeverReachPastTheChunk) {
  TBytes TenBytes; // a chunk that begins with its own ident and id but is too short for a header
  AppendU32LE(TenBytes, 5);
  AppendU32LE(TenBytes, 1);
  TenBytes.push_back('x');
  TenBytes.push_back('y');
  TBytes LipSync = Bytes("LIP ");
  AppendU32LE(LipSync, 1000); // the length runs past the chunk's 12 bytes
  for (char C : std::string("abcd"))
    LipSync.push_back(static_cast<unsigned char>(C));
  Archive.AddChunk(0, 5, 1, TenBytes);
  Archive.AddChunk(0, 5, 2, LipSync);
  Archive.AddChunk(0, 5, 3, Bytes(std::string(5000, 'N'))); // what must never show up
  WriteAndOpen(/*Probe=*/true);
  ASSERT_EQ(Entry(0).HeaderSize, 12u);
  ASSERT_EQ(Entry(1).ContentOffset - Entry(1).Offset, 1008u);
  auto Dump = Sources();
  for (size_t i : {0, 1}) {
    TDumpOutcome Out = DumpChunk(Entry(i), false, Dump, Host);
    EXPECT_EQ(Out.Result, TDumpResult::Saved);
    EXPECT_EQ(ReadFileBytes(Out.Path), TBytes{}) << i;
  }
}
