// config.ini edited in place, as the window's close and tolvane-cli find-game --save edit it.

#include "session/ConfigFile.h"

#include "support/QeFile.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

std::string TextOfFile(const std::string& Path) {
  const TBytes Bytes = ReadFileBytes(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

TConfigEdit SetFolder(const std::string& Folder) {
  return [Folder](TIniDocument& Ini) -> std::optional<std::string> {
    if (!Ini.SetValue("General", "RdbFolder", Folder))
      return "the folder's name cannot be written as one line";
    return std::nullopt;
  };
}

} // namespace

// What is there before the edit, the edit, and what the file holds after it (or nothing: the
// file is as it was) with the failure, if any.
TEST(ConfigFile, EditsInPlaceAndLeavesWhatItCannotReadOrWrite) {
  const std::string Kept = "[General]\r\nSortMethod=-3\r\n[Window]\r\nState=2\r\n";
  const struct {
    const char* Name;
    std::optional<std::string> Before; // the file's text; none: no file
    bool FolderInstead;                // a folder where the file would be
    std::string Folder;                // the value the edit sets
    std::optional<std::string> After;  // none: left as it was
    std::string Failure;               // the reason after the path; empty: written
  } Cases[] = {
      {"missing", std::nullopt, false, "/games/RDB/", "[General]\nRdbFolder=/games/RDB/\n", ""},
      {"kept", Kept, false, "/games/RDB/",
       "[General]\r\nSortMethod=-3\r\nRdbFolder=/games/RDB/\r\n[Window]\r\nState=2\r\n", ""},
      {"replaced", "[General]\r\nRdbFolder=/old/\r\n", false, "/new/",
       "[General]\r\nRdbFolder=/new/\r\n", ""},
      {"unreadable", std::nullopt, true, "/games/RDB/", std::nullopt,
       "Is a directory, so it was left as it was"},
      {"refused", Kept, false, "/games/\nRDB/", std::nullopt,
       "the folder's name cannot be written as one line"},
  };
  for (const auto& C : Cases) {
    TTempFolder Temp(std::string("config-") + C.Name);
    const std::string Path = Temp.File("config.ini");
    if (C.Before)
      WriteFileText(Path, *C.Before);
    if (C.FolderInstead)
      fs::create_directory(Path);
    const std::optional<std::string> Failure = EditConfigFile(Path, SetFolder(C.Folder));
    if (C.Failure.empty())
      EXPECT_EQ(Failure, std::nullopt) << C.Name << ": " << Failure.value_or("");
    else
      EXPECT_EQ(Failure, SaveFailedText(Path, C.Failure)) << C.Name;
    if (C.FolderInstead)
      EXPECT_TRUE(fs::is_directory(Path)) << C.Name;
    else
      EXPECT_EQ(TextOfFile(Path), C.After.value_or(C.Before.value_or(""))) << C.Name;
  }
}

// A folder that is not there cannot take the file: the failure names the file and the reason.
TEST(ConfigFile, AFileThatCannotBeWrittenIsTold) {
  TTempFolder Temp("config-nowhere");
  const std::string Path = Temp.Path() + "missing/config.ini";
  const std::optional<std::string> Failure = EditConfigFile(Path, SetFolder("/games/RDB/"));
  ASSERT_TRUE(Failure.has_value());
  EXPECT_TRUE(Failure->starts_with(SaveFailedText(Path, ""))) << *Failure;
  EXPECT_GT(Failure->size(), SaveFailedText(Path, "").size()) << "a reason is given";
  EXPECT_FALSE(fs::exists(Path));
}
