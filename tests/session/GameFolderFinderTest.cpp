// Finding the game's RDB folders in fake Wine, Steam, Lutris and Bottles trees built in a
// temporary folder.

#include "session/GameFolderFinder.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// Age of Conan's place inside a Wine prefix, the Funcom folder under Program Files.
const std::string kFuncomRdb = "drive_c/Program Files/Funcom/Age of Conan/RDB/";

std::string VdfLibraries(const std::vector<std::string>& Paths) {
  std::string Text = "\"libraryfolders\"\n{\n";
  for (size_t i = 0; i < Paths.size(); ++i)
    Text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + Paths[i] +
            "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"440900\"\t\t\"1\"\n\t\t}\n\t}\n";
  return Text + "}\n";
}

std::string Repeated(const std::string& Piece, size_t Count) {
  std::string Text;
  for (size_t i = 0; i < Count; ++i)
    Text += Piece;
  return Text;
}

// The Linux launchers' places, and paths absolute as on Linux.
#define SKIP_ON_WINDOWS()                                                                          \
  if (kWindowsSystem)                                                                              \
  GTEST_SKIP() << "Wine, Proton, Lutris and Bottles are looked for on Linux"

class GameFolderFinderTest : public ::testing::Test {
protected:
  void SetUp() override { SKIP_ON_WINDOWS(); }

  TTempFolder Temp{"find"};
  std::string Home = Temp.SubFolder("home");
  // What the finder gives is canonical: so are the expected paths, whatever TMPDIR is.
  std::string Base = fs::canonical(Temp.Path()).string() + "/";
  std::map<std::string, std::string> Variables;

  // A folder under the temporary folder, created with its parents, ending in '/'.
  std::string Folder(const std::string& Path) {
    fs::create_directories(Base + Path);
    return Base + (Path.ends_with('/') ? Path : Path + "/");
  }
  // An RDB folder: le.idx and 00.rdbdata, or le.idx alone.
  std::string Game(const std::string& Path, bool WithDataFile = true) {
    const std::string Made = Folder(Path);
    WriteFileText(Made + "le.idx", "idx");
    if (WithDataFile)
      WriteFileText(Made + "00.rdbdata", "data");
    return Made;
  }
  // A file under the temporary folder, with its parents.
  void File(const std::string& Path, const std::string& Text) {
    fs::create_directories(fs::path(Base + Path).parent_path());
    WriteFileText(Base + Path, Text);
  }
  void Link(const std::string& Target, const std::string& Path) {
    fs::create_directories(fs::path(Base + Path).parent_path());
    fs::create_directory_symlink(Target, Base + Path);
  }
  std::vector<TGameFolder> Find(const TGameFolderLimits& Limits = {}) {
    return FindGameFolders(
        Home,
        [this](const char* Name) -> std::optional<std::string> {
          auto It = Variables.find(Name);
          return It == Variables.end() ? std::nullopt : std::optional<std::string>(It->second);
        },
        Limits);
  }
  static std::vector<std::string> FoldersOf(const std::vector<TGameFolder>& Found) {
    std::vector<std::string> Folders;
    for (const TGameFolder& F : Found)
      Folders.push_back(std::string(GameFolderSourceName(F.Source)) + " " + F.Folder);
    return Folders;
  }
};

TEST_F(GameFolderFinderTest, FindsEveryLauncherInOrderEachFolderOnce) {
  // Wine: the prefix WINEPREFIX names, then ~/.wine, with Program Files (x86) and the shallow
  // look under Program Files*.
  const std::string Prefixed = Game("prefix/drive_c/Program Files (x86)/Games/Age of Conan/RDB");
  Variables["WINEPREFIX"] = Base + "prefix";
  const std::string Wine = Game("home/.wine/" + kFuncomRdb);
  const std::string WineOther =
      Game("home/.wine/drive_c/Program Files/Other/Funcom/Age of Conan/RDB");

  // Native Steam: ~/.local/share/Steam, reached also through ~/.steam/steam and ~/.steam/root;
  // its file names itself and a second library. Its own common/ holds the game and a folder
  // with le.idx only.
  const std::string Steam = Folder("home/.local/share/Steam");
  Link(Steam, "home/.steam/steam");
  Link(Steam, "home/.steam/root");
  const std::string Library = Folder("library");
  File("home/.local/share/Steam/steamapps/libraryfolders.vdf",
       VdfLibraries({Steam.substr(0, Steam.size() - 1), Library}));
  Game("home/.local/share/Steam/steamapps/common/Broken/RDB", false);
  const std::string SteamCommon = Game("home/.local/share/Steam/steamapps/common/Age of Conan/RDB");
  const std::string ProtonPrefix =
      Game("library/steamapps/compatdata/440900/pfx/drive_c/Program Files (x86)/Funcom/Age of "
           "Conan/RDB");
  const std::string LibraryCommon = Game("library/steamapps/common/Age of Conan Unchained/RDB");
  // Flatpak Steam names the second library again, and has the game in its own.
  File("home/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/libraryfolders.vdf",
       VdfLibraries({Library}));
  const std::string FlatpakCommon = Game("home/.var/app/com.valvesoftware.Steam/data/Steam/"
                                         "steamapps/common/AoC/RDB");

  // Lutris: the prefix a game file names, then ~/Games/*, which loops back on itself too.
  const std::string Named = Game("named prefix/" + kFuncomRdb);
  WriteFileText(Folder("home/.config/lutris/games") + "age-of-conan-1700000000.yml",
                "game:\n  exe: drive_c/x.exe\n  prefix: '" + Base +
                    "named prefix'\n"
                    "name: Age of Conan\n");
  const std::string Games = Game("home/Games/age-of-conan/" + kFuncomRdb);
  Link(Base + "home/Games", "home/Games/loop");
  Link(Base + "home/Games/age-of-conan", "home/Games/loop2");

  // Bottles: native (under XDG_DATA_HOME, which wins) and Flatpak; one bottle is a link to the
  // Lutris prefix, already found.
  Variables["XDG_DATA_HOME"] = Base + "data";
  const std::string Bottle =
      Game("data/bottles/bottles/Conan/drive_c/Program Files/Age of Conan/RDB");
  Link(Base + "named prefix", "data/bottles/bottles/Again");
  const std::string FlatpakBottle = Game("home/.var/app/com.usebottles.bottles/data/bottles/"
                                         "bottles/AoC/" +
                                         kFuncomRdb);

  EXPECT_EQ(FoldersOf(Find()), (std::vector<std::string>{
                                   "Wine " + Prefixed,
                                   "Wine " + Wine,
                                   "Wine " + WineOther,
                                   "Steam " + SteamCommon,
                                   "Steam " + LibraryCommon,
                                   "Steam " + ProtonPrefix,
                                   "Steam " + FlatpakCommon,
                                   "Lutris " + Named,
                                   "Lutris " + Games,
                                   "Bottles " + Bottle,
                                   "Bottles " + FlatpakBottle,
                               }));
}

TEST_F(GameFolderFinderTest, AFolderNeedsBothFiles) {
  struct TCase {
    std::vector<std::string> Files;
    bool Taken;
  };
  const TCase Cases[] = {
      {{"le.idx", "00.rdbdata"}, true},  {{"le.idx"}, false}, {{"00.rdbdata", "01.rdbdata"}, false},
      {{"le.idx", "01.rdbdata"}, false}, {{}, false},
  };
  for (const TCase& Case : Cases) {
    fs::remove_all(Home + ".wine");
    const std::string Rdb = Folder("home/.wine/" + kFuncomRdb);
    for (const std::string& Name : Case.Files)
      WriteFileText(Rdb + Name, "x");
    EXPECT_EQ(Find().size(), Case.Taken ? 1u : 0u) << testing::PrintToString(Case.Files);
    EXPECT_EQ(IsRdbFolder(Rdb), Case.Taken);
  }
  // A folder in le.idx's place is no index.
  fs::remove_all(Home + ".wine");
  const std::string Rdb = Folder("home/.wine/" + kFuncomRdb);
  Folder("home/.wine/" + kFuncomRdb + "le.idx");
  WriteFileText(Rdb + "00.rdbdata", "x");
  EXPECT_TRUE(Find().empty());
}

TEST_F(GameFolderFinderTest, ADamagedLibraryFileNamesNoLibrary) {
  // The game is only in the second library; the root's own library has none.
  const std::string Library = Folder("library");
  Game("library/steamapps/common/Age of Conan/RDB");
  const std::string Good = VdfLibraries({Library});
  std::string Junk = "\"libraryfolders\"\n{\n\t\"0\" { \"path\" \"" + Library + "\" }";
  for (int i = 0; i < 64; ++i)
    Junk += static_cast<char>(i * 53);
  const std::string Cases[] = {
      Good.substr(0, Good.size() - 3),                               // truncated
      "\"libraryfolders\" { \"0\" { \"path\" \"" + Library + " } }", // quote never closed
      Repeated("\"k\" {", 100000) + Good,                            // nesting without end
      Junk,                                                          // binary junk after a path
  };
  for (const std::string& Text : Cases) {
    File("home/.local/share/Steam/steamapps/libraryfolders.vdf", Text);
    EXPECT_TRUE(SteamLibraryPaths(Text).empty());
    EXPECT_TRUE(Find().empty());
  }
  File("home/.local/share/Steam/steamapps/libraryfolders.vdf", Good);
  EXPECT_EQ(Find().size(), 1u);
}

// A prefix whose drive_c holds many "Program Files*" links to one folder of many folders: that
// folder is listed once, so the look costs steps in proportion to the entries, not their
// product; the game beside the farm is still found.
TEST_F(GameFolderFinderTest, ALinkFarmIsListedOnce) {
  constexpr int kLinks = 96;
  const std::string Farm = Folder("farm");
  for (int i = 0; i < kLinks; ++i) {
    Folder("farm/f" + std::to_string(i));
    Link(Farm, "home/.wine/drive_c/Program Files " + std::to_string(i));
  }
  const std::string Wine = Game("home/.wine/" + kFuncomRdb);
  uint64_t Steps = 0;
  TGameFolderLimits Limits;
  Limits.Steps = &Steps;
  EXPECT_EQ(FoldersOf(Find(Limits)), std::vector<std::string>{"Wine " + Wine});
  // drive_c's entries, each link tested and the farm's entries tested twice: about 5 a link.
  EXPECT_GT(Steps, uint64_t{3 * kLinks});
  EXPECT_LT(Steps, uint64_t{8 * kLinks});
}

// The whole look's limits: out of steps, out of time or stopped, it ends with what it found so
// far, having taken no more steps than allowed.
TEST_F(GameFolderFinderTest, TheLookEndsAtItsLimits) {
  const std::string Wine = Game("home/.wine/" + kFuncomRdb);
  for (int i = 0; i < 50; ++i)
    Folder("home/.local/share/bottles/bottles/b" + std::to_string(i));
  const std::string Bottle = Game("home/.local/share/bottles/bottles/zz/" + kFuncomRdb);
  uint64_t AllSteps = 0;
  TGameFolderLimits Unlimited;
  Unlimited.Steps = &AllSteps;
  ASSERT_EQ(FoldersOf(Find(Unlimited)),
            (std::vector<std::string>{"Wine " + Wine, "Bottles " + Bottle}));

  const std::atomic<bool> Stopped{true};
  const struct {
    const char* What;
    uint64_t MaxSteps;
    std::chrono::milliseconds MaxTime;
    const std::atomic<bool>* Stop;
    size_t Found;
  } Cases[] = {
      {"steps enough", AllSteps, kMaxLookTime, nullptr, 2},
      {"steps for Wine only", AllSteps - 40, kMaxLookTime, nullptr, 1},
      {"no steps", 0, kMaxLookTime, nullptr, 0},
      {"no time", kMaxLookSteps, std::chrono::milliseconds(0), nullptr, 0},
      {"stopped", kMaxLookSteps, kMaxLookTime, &Stopped, 0},
  };
  for (const auto& Case : Cases) {
    uint64_t Steps = 0;
    TGameFolderLimits Limits;
    Limits.MaxSteps = Case.MaxSteps;
    Limits.MaxTime = Case.MaxTime;
    Limits.Stop = Case.Stop;
    Limits.Steps = &Steps;
    EXPECT_EQ(Find(Limits).size(), Case.Found) << Case.What;
    EXPECT_LE(Steps, Case.MaxSteps + 1) << Case.What;
  }
}

TEST(GameFolderPlacesTest, SteamLibraryPathsInBothForms) {
  SKIP_ON_WINDOWS();
  // Today's form: numbered blocks with a path each; relative paths and other keys are no
  // libraries.
  EXPECT_EQ(SteamLibraryPaths("libraryfolders { 0 { path /a } contentstatsid 5 "
                              "1 { label x } 2 { path relative } 3 { PATH \"/b c\" } }"),
            (std::vector<std::string>{"/a", "/b c"}));
  // The older form: numbered values beside the settings.
  EXPECT_EQ(SteamLibraryPaths("\"LibraryFolders\" { \"TimeNextStatsReport\" \"1\" "
                              "\"ContentStatsID\" \"-2\" \"1\" \"/mnt/lib\" }"),
            (std::vector<std::string>{"/mnt/lib"}));
  EXPECT_TRUE(SteamLibraryPaths("\"libraryfolders\" \"/not/a/block\"").empty());
}

TEST(GameFolderPlacesTest, LutrisPrefixLines) {
  SKIP_ON_WINDOWS();
  struct TCase {
    const char* Text;
    std::vector<std::string> Paths;
  };
  const TCase Cases[] = {
      {"game:\n  prefix: /home/me/Games/aoc\n", {"/home/me/Games/aoc"}},
      {"game:\r\n  prefix: \"/g/a b\"  \r\n", {"/g/a b"}},
      {"prefix: '/q'\nprefix: ~/Games/x\nprefix:\nprefix: relative\n", {"/q", "/u/Games/x"}},
      {"game:\n  exe: x\n  wine_prefix: /not\n  # prefix: /commented\n", {}},
      {"prefix: /unterminated'", {"/unterminated'"}},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(LutrisPrefixPaths(Case.Text, "/u"), Case.Paths) << Case.Text;
}

#ifdef _WIN32
// On Windows: the installer's place under each Program Files folder, then the Steam libraries
// that Steam in one of them names (paths escaped as Steam writes them).
TEST(GameFolderPlacesTest, WindowsProgramFilesAndSteamLibraries) {
  TTempFolder Temp("find-windows");
  const fs::path Base = fs::canonical(Temp.Path());
  const auto Game = [](const fs::path& Folder) {
    fs::create_directories(Folder);
    WriteFileText((Folder / "le.idx").string(), "idx");
    WriteFileText((Folder / "00.rdbdata").string(), "data");
    return fs::canonical(Folder).string() + "\\";
  };
  const std::string Installed = Game(Base / "pf" / "Funcom" / "Age of Conan" / "RDB");
  const std::string Library = (Base / "games").string();
  const std::string InLibrary = Game(Base / "games" / "steamapps" / "common" / "AoC" / "RDB");
  std::string Escaped;
  for (char C : Library)
    Escaped += C == '\\' ? std::string("\\\\") : std::string(1, C);
  fs::create_directories(Base / "pf86" / "Steam" / "steamapps");
  WriteFileText((Base / "pf86" / "Steam" / "steamapps" / "libraryfolders.vdf").string(),
                "\"libraryfolders\" { \"0\" { \"path\" \"" + Escaped + "\" } }");
  const std::map<std::string, std::string> Variables{
      {"ProgramFiles", (Base / "pf").string()}, {"ProgramFiles(x86)", (Base / "pf86").string()}};
  const std::vector<TGameFolder> Found =
      FindGameFolders(Base.string(), [&](const char* Name) -> std::optional<std::string> {
        auto It = Variables.find(Name);
        return It == Variables.end() ? std::nullopt : std::optional<std::string>(It->second);
      });
  ASSERT_EQ(Found.size(), 2u);
  EXPECT_EQ(Found[0].Folder, Installed);
  EXPECT_EQ(Found[0].Source, TGameFolderSource::ProgramFiles);
  EXPECT_EQ(Found[1].Folder, InLibrary);
  EXPECT_EQ(Found[1].Source, TGameFolderSource::Steam);
}
#endif

TEST(GameFolderPlacesTest, NoHomeNoSearch) {
  EXPECT_TRUE(FindGameFolders("", ProcessEnvironment()).empty());
  EXPECT_TRUE(FindGameFolders("relative/home", ProcessEnvironment()).empty());
  EXPECT_TRUE(FindGameFolders("/nonexistent/home/folder", nullptr).empty());
}

} // namespace
