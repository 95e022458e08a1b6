#include "support/FolderRemoval.h"

#include "support/QeFile.h"
#include "support/Utf8Path.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(FolderRemovalTest, RemovesEveryLevelAndTakesAMissingFolderAsRemoved) {
  TTempFolder Temp("removal");
  const fs::path Top = PathFromUtf8(Temp.Path()) / "top";
  fs::create_directories(Top / "a" / "b" / "c");
  fs::create_directories(Top / "empty");
  WriteFileText(Utf8FromPath(Top / "one.txt"), "1");
  WriteFileText(Utf8FromPath(Top / "a" / "two.txt"), "2");
  WriteFileText(Utf8FromPath(Top / "a" / "b" / "c" / "three.txt"), "3");

  EXPECT_FALSE(RemoveFolderTree(Top));
  EXPECT_FALSE(fs::exists(Top));
  EXPECT_FALSE(RemoveFolderTree(Top)); // nothing there: nothing left either
  EXPECT_TRUE(fs::exists(PathFromUtf8(Temp.Path()))); // only what it was given
}

// A file another handle holds: Windows may keep its name until the handle goes, and with it
// the folder. The removal returns all the same, says so exactly when something is left, and a
// second one after the handle has gone finishes.
TEST(FolderRemovalTest, SaysWhatAFileHeldOpenElsewhereLeavesAndFinishesOnceItIsLetGo) {
  TTempFolder Temp("removalheld");
  const fs::path Top = PathFromUtf8(Temp.Path()) / "top";
  fs::create_directories(Top / "data");
  const std::string Held = Utf8FromPath(Top / "data" / "00.rdbdata");
  WriteFileText(Held, "held");
  WriteFileText(Utf8FromPath(Top / "data" / "le.idx"), "index");
  {
    TQeFile File;
    ASSERT_TRUE(OpenFileForRead(Held, File, fmOpenRead));
    const std::error_code Failure = RemoveFolderTree(Top);
    EXPECT_EQ(static_cast<bool>(Failure), fs::exists(Top)) << Failure.message();
  }
  EXPECT_FALSE(RemoveFolderTree(Top));
  EXPECT_FALSE(fs::exists(Top));
}

#ifndef _WIN32
// A link to a folder elsewhere goes as a link: what it points to stays.
TEST(FolderRemovalTest, FollowsNoLink) {
  TTempFolder Temp("removallink");
  const fs::path Outside = PathFromUtf8(Temp.Path()) / "outside";
  const fs::path Top = PathFromUtf8(Temp.Path()) / "top";
  fs::create_directories(Outside);
  fs::create_directories(Top);
  WriteFileText(Utf8FromPath(Outside / "kept.txt"), "kept");
  fs::create_directory_symlink(Outside, Top / "link");
  fs::create_symlink(Top / "no-such-file", Top / "dangling");

  EXPECT_FALSE(RemoveFolderTree(Top));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Top)));
  EXPECT_TRUE(fs::exists(Outside / "kept.txt"));
}
#endif
