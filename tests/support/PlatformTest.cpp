// The platform unit's rules on the system the tests run on: what is absolute, what ends in a
// separator, which names the system refuses or changes, and its folders.

#include "support/Platform.h"
#include "support/Utf8Path.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A value for each system.
struct TBoth {
  bool Posix;
  bool Windows;
  // Picks the column by kWindowsSystem, so one table row holds both systems' expectations and a
  // run checks only the one for its own system.
  bool Here() const { return kWindowsSystem ? Windows : Posix; }
};

} // namespace

// A backslash counts as a separator on Windows only, so "relative\" ends in one there and not on
// POSIX. Absolute on Windows takes a drive with a root, or a server share: "C:relative" names a
// drive but still depends on that drive's current folder, and "/" has a root but no drive.
TEST(PlatformTest, AbsolutePathsAndTrailingSeparators) {
  const struct {
    std::string Path;
    TBoth Absolute;
    TBoth EndsInSeparator;
  } Cases[] = {
      {"", {false, false}, {false, false}},
      {"/", {true, false}, {true, true}}, // rooted, but on no drive
      {"/home/\xCE\xA9/", {true, false}, {true, true}},
      {"relative\\", {false, false}, {false, true}},
      {"C:\\Program Files\\", {false, true}, {false, true}},
      {"C:/Users/\xE6\x9D\xB1\xE4\xBA\xAC", {false, true}, {false, false}},
      {"C:relative", {false, false}, {false, false}},
      {"\\\\server\\share\\", {false, true}, {false, true}},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(IsAbsolutePath(Case.Path), Case.Absolute.Here()) << Case.Path;
    EXPECT_EQ(EndsInSeparator(Case.Path), Case.EndsInSeparator.Here()) << Case.Path;
  }
}

// Refusing and changing are separate answers. A name with a reserved character, such as "what?",
// is refused on Windows yet comes back from NameAsSystemStores unaltered, while trailing dots and
// blanks are not refused but dropped.
TEST(PlatformTest, NamesTheSystemRefusesOrChanges) {
  const struct {
    std::string Name;
    TBoth Refused;
    // Read on Windows only. Dots and blanks go from the end in any mix, so "blank. ." becomes
    // "blank", and "..." leaves an empty name, which a caller has to expect.
    std::string StoredOnWindows;
  } Cases[] = {
      {"plain.txt", {false, false}, "plain.txt"},
      {"caf\xC3\xA9 \xCE\xA9.dds", {false, false}, "caf\xC3\xA9 \xCE\xA9.dds"},
      {"a:stream", {false, true}, "a:stream"},
      {"what?", {false, true}, "what?"},
      {"tab\there", {false, true}, "tab\there"},
      {"<>|*\"", {false, true}, "<>|*\""},
      {"dots...", {false, false}, "dots"},
      {"blank. .", {false, false}, "blank"},
      {"...", {false, false}, ""},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(SystemRefusesName(Case.Name), Case.Refused.Here()) << Case.Name;
    // On POSIX the name must come back byte for byte, so "dots..." keeps its dots there.
    EXPECT_EQ(NameAsSystemStores(Case.Name), kWindowsSystem ? Case.StoredOnWindows : Case.Name)
        << Case.Name;
  }
}

TEST(PlatformTest, TheSystemsFolders) {
  const std::string Home = "/home/\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1"; // Ωμέγα
  if (kWindowsSystem) {
    EXPECT_EQ(DefaultProgramFilesFolder(Home), "C:\\Program Files\\");
    // With APPDATA unset the base is expected to be empty, not some folder made up from Home.
    EXPECT_EQ(UserDataBase(Home), EnvironmentValue("APPDATA").value_or(""));
  } else {
    EXPECT_EQ(DefaultProgramFilesFolder(Home), Home + "/.wine/drive_c/Program Files/");
    // A home folder that already ends in a slash must not yield a doubled one.
    EXPECT_EQ(DefaultProgramFilesFolder(Home + "/"), Home + "/.wine/drive_c/Program Files/");
  }
  EXPECT_TRUE(IsAbsolutePath(AccountHomeFolder())) << AccountHomeFolder();
  // The program file is this test's own.
  const std::filesystem::path Program = PathFromUtf8(RunningProgramPath());
  EXPECT_TRUE(std::filesystem::is_regular_file(Program)) << RunningProgramPath();
  // Tied to the name of the test executable: renaming that build target means changing this
  // prefix.
  EXPECT_TRUE(Program.filename().string().starts_with("tests_support")) << RunningProgramPath();
  EXPECT_EQ(EnvironmentValue("TOLVANE_NO_SUCH_VARIABLE"), std::nullopt);

  TTempFolder Temp("platform");
  EXPECT_TRUE(FolderWritable(Temp.SubFolder("\xE6\x9D\xB1\xE4\xBA\xAC"))); // 東京
  EXPECT_FALSE(FolderWritable(Temp.Path() + "missing"));
}
