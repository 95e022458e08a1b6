/*
 * Checks how OpenRdbFiles fills a TRdbFileSet: it takes data files numbered from 00 upward while
 * each can be opened and begins with "RDB0", and stops at the first that does not. The tests that
 * open a set put a folder into RdbFolder first, because OpenRdbFiles takes its path from there,
 * and ExpectSet is their shared check of count, paths and read positions. Two tests also compare
 * the process's open descriptors before and after, so that a file left open shows in the
 * difference.
 */
#include "catalogue/RdbFiles.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Both ends are included, so (11, 11) writes only file 11. The text must begin with "RDB0" for the
// file to count as valid; what follows is filler.
void WriteValidFiles(const std::string& Folder, size_t From, size_t To) {
  for (size_t Number = From; Number <= To; ++Number)
    WriteFileText(RdbFileName(Folder, Number), "RDB0 and some chunk bytes");
}

// The files (and other objects) this process holds open; 0 where the system does not count
// them (Wine's count is always 0).
size_t OpenDescriptors() {
#ifdef _WIN32
  DWORD Count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &Count) ? Count : 0;
#else
  size_t Count = 0;
  // The iterator's own descriptor on this folder is listed too. It adds the same one to each call,
  // so only differences between two counts mean anything.
  for ([[maybe_unused]] const auto& Item : fs::directory_iterator("/proc/self/fd"))
    ++Count;
  return Count;
#endif
}

// Opens the set of Folder and checks it holds files 0 .. Expected-1, each at position 4.
void ExpectSet(TRdbFileSet& Files, size_t Expected) {
  // A failed ASSERT leaves only this helper; the calling test goes on after it.
  ASSERT_EQ(Files.Count(), Expected);
  for (size_t Number = 0; Number < Expected; ++Number) {
    TQeFile* File = Files.FileFor(static_cast<uint8_t>(Number));
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(File->Path(), RdbFileName(Files.RdbFolder, Number));
    // Four bytes is the length of "RDB0": the check of the file's start has moved the position
    // past it.
    EXPECT_EQ(File->Position(), 4u);
  }
  // For a full set the cast would turn 256 into 0 and find the open file 00, so there is no number
  // past the end to ask for.
  if (Expected < kMaxRdbFiles) {
    EXPECT_EQ(Files.FileFor(static_cast<uint8_t>(Expected)), nullptr);
  }
}

} // namespace

TEST(RdbFilesTest, FileNamesHaveTwoDigitsAtLeast) {
  EXPECT_EQ(RdbFileName("/rdb/", 0), "/rdb/00.rdbdata");
  EXPECT_EQ(RdbFileName("/rdb/", 7), "/rdb/07.rdbdata");
  EXPECT_EQ(RdbFileName("/rdb/", 12), "/rdb/12.rdbdata");
  EXPECT_EQ(RdbFileName("/rdb/", 100), "/rdb/100.rdbdata");
}

TEST(RdbFilesTest, ContiguousValidFilesAreOpened) {
  TTempFolder Rdb("rdbfiles-six");
  WriteValidFiles(Rdb.Path(), 0, 5);
  TRdbFileSet Files;
  Files.RdbFolder = Rdb.Path();
  OpenRdbFiles(Files);
  ExpectSet(Files, 6);
}

TEST(RdbFilesTest, TheFirstMissingOrForeignFileEndsTheSet) {
  struct TCase {
    const char* Name;
    std::function<void(const TTempFolder&)> Spoil; // applied to a folder with 00 .. 09 valid
    size_t Expected;
  };
  // Expected is the number of the file that ends the set, as the ones before it stay open:
  // spoiling 03 leaves 00, 01 and 02. Valid files behind a gap are not picked up, so 11 without 10
  // still gives 10.
  const TCase Cases[] = {
      {"03 begins with RDB1",
       [](const TTempFolder& F) { WriteFileText(RdbFileName(F.Path(), 3), "RDB1...."); }, 3},
      {"03 begins with rdb0",
       [](const TTempFolder& F) { WriteFileText(RdbFileName(F.Path(), 3), "rdb0...."); }, 3},
      {"03 is two bytes long",
       [](const TTempFolder& F) { WriteFileText(RdbFileName(F.Path(), 3), "RD"); }, 3},
      {"03 is empty", [](const TTempFolder& F) { WriteFileText(RdbFileName(F.Path(), 3), ""); }, 3},
      {"04 is a folder",
       [](const TTempFolder& F) {
         // The valid file has to go first, since a folder cannot be created under a name that a
         // file holds.
         fs::remove(RdbFileName(F.Path(), 4));
         fs::create_directory(RdbFileName(F.Path(), 4));
       },
       4},
      {"00 is missing, 01 exists",
       [](const TTempFolder& F) { fs::remove(RdbFileName(F.Path(), 0)); }, 0},
      {"10 is missing, 11 exists", [](const TTempFolder& F) { WriteValidFiles(F.Path(), 11, 11); },
       10},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempFolder Rdb("rdbfiles-end");
    WriteValidFiles(Rdb.Path(), 0, 9);
    Case.Spoil(Rdb);
    // Counted after the files are written and just before opening, so the difference is the set's
    // own files.
    const size_t Before = OpenDescriptors();
    TRdbFileSet Files;
    Files.RdbFolder = Rdb.Path();
    OpenRdbFiles(Files);
    ExpectSet(Files, Case.Expected);
    // The file that ended the set was closed again.
    if (Before > 0) {
      EXPECT_EQ(OpenDescriptors(), Before + Case.Expected);
    }
  }
}

TEST(RdbFilesTest, MissingFolderGivesAnEmptySet) {
  TTempFolder Rdb("rdbfiles-nofolder");
  TRdbFileSet Files;
  Files.RdbFolder = Rdb.Path() + "absent/";
  OpenRdbFiles(Files);
  ExpectSet(Files, 0);
}

TEST(RdbFilesTest, ReopeningClosesThePreviousSet) {
  TTempFolder Rdb("rdbfiles-twice");
  WriteValidFiles(Rdb.Path(), 0, 2);
  TTempFolder Other("rdbfiles-other");
  WriteValidFiles(Other.Path(), 0, 0);
  const size_t Before = OpenDescriptors();
  if (Before == 0)
    GTEST_SKIP() << "this system does not count the files a process holds open (Wine)";

  TRdbFileSet Files;
  Files.RdbFolder = Rdb.Path();
  OpenRdbFiles(Files);
  // The same folder again must give 3 files, not 6, with the first three handles released.
  OpenRdbFiles(Files);
  ExpectSet(Files, 3);
  EXPECT_EQ(OpenDescriptors(), Before + 3);

  // Going from three files to one shows that the surplus entries are closed as well, not just the
  // replaced one.
  Files.RdbFolder = Other.Path();
  OpenRdbFiles(Files);
  ExpectSet(Files, 1);
  EXPECT_EQ(OpenDescriptors(), Before + 1);
}

TEST(RdbFilesTest, StopsAt256Files) {
  TTempFolder Rdb("rdbfiles-many");
  WriteValidFiles(Rdb.Path(), 0, 256); // 257 valid files; 256 cannot be named by FileNumber
  TRdbFileSet Files;
  Files.RdbFolder = Rdb.Path();
  OpenRdbFiles(Files);
  ExpectSet(Files, 256);
  EXPECT_EQ(Files.FileFor(255)->Path(), RdbFileName(Rdb.Path(), 255));
}

TEST(RdbFilesTest, ClosedFileIsNotHandedOut) {
  TTempFolder Rdb("rdbfiles-closed");
  WriteValidFiles(Rdb.Path(), 0, 1);
  TRdbFileSet Files;
  Files.RdbFolder = Rdb.Path();
  OpenRdbFiles(Files);
  // The closed file keeps its place in RdbFiles, so FileFor has to look at whether the file is
  // open, not only at the number.
  Files.RdbFiles[1].Close();
  EXPECT_NE(Files.FileFor(0), nullptr);
  EXPECT_EQ(Files.FileFor(1), nullptr);
}
