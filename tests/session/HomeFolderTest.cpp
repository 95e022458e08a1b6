// The home rule: which folder a run keeps its files in, where the shipped files are read from,
// the user's data folder and its making.

#include "session/HomeFolder.h"

#include "tests/builder/ArchiveBuilder.h"
#include "session/Session.h"
#include "support/Utf8Path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable (or removes it, for nullopt) and puts the old value back.
class TScopedVariable {
public:
  TScopedVariable(const char* Name, std::optional<std::string> Value) : Name(Name) {
    if (const char* Old = std::getenv(Name))
      Before = Old;
    Set(Value);
  }
  ~TScopedVariable() { Set(Before); }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
  void Set(const std::optional<std::string>& Value) {
#ifdef _WIN32
    // Wide, so that a value outside ASCII is set as it is meant; an empty value removes it.
    _wputenv_s(PathFromUtf8(Name).c_str(), PathFromUtf8(Value.value_or("")).c_str());
#else
    if (Value)
      setenv(Name, Value->c_str(), 1);
    else
      unsetenv(Name);
#endif
  }
  const char* Name;
  std::optional<std::string> Before;
};

// A folder as the home rule gives it back: the system's separators, no "." or "..".
std::string Normal(const std::string& Folder) {
  return fs::path(Folder).make_preferred().lexically_normal().string();
}

#ifdef _WIN32
constexpr char kUserDataVariable[] = "APPDATA";
#else
constexpr char kUserDataVariable[] = "XDG_DATA_HOME";
#endif

} // namespace

TEST(HomeRuleTest, ChoosesTheHomeAndTheDataFolderFromTheFacts) {
  struct TCase {
    const char* What;
    std::string Given;
    std::string InstalledData;
    bool Writable;
    std::string Home;
    std::string DataFolder;
    THomeKind Kind;
  };
  const std::string Program = "/opt/t/bin/", User = "/home/u/.local/share/tolvane/",
                    Share = "/opt/t/share/tolvane/", Given = "/data/mine/";
  const TCase Cases[] = {
      {"a build tree or portable copy", "", "", true, Program, "", THomeKind::Portable},
      {"installed", "", Share, true, User, Share, THomeKind::UserData},
      {"installed, run by someone who may write there", "", Share, true, User, Share,
       THomeKind::UserData},
      {"a copy in a folder that cannot be written", "", "", false, User, Program,
       THomeKind::UserData},
      {"a folder given to a portable copy", Given, "", true, Given, "", THomeKind::Given},
      {"a folder given to an installed copy", Given, Share, false, Given, Share, THomeKind::Given},
  };
  for (const TCase& Case : Cases) {
    const THomeFolders Folders =
        ChooseHomeFolders({Program, Case.Given, Case.InstalledData, Case.Writable, User});
    EXPECT_EQ(Folders.Home, Case.Home) << Case.What;
    EXPECT_EQ(Folders.DataFolder, Case.DataFolder) << Case.What;
    EXPECT_EQ(Folders.Kind, Case.Kind) << Case.What;
  }
}

TEST(HomeRuleTest, UserDataFolderFollowsXdgDataHomeOrTheHomeFolder) {
#ifdef _WIN32
  // The user's name is often outside ASCII: the folder comes back in UTF-8.
  const TScopedVariable AppData("APPDATA", "C:\\Users\\J\xC3\xA9r\xC3\xB4me\\AppData\\Roaming");
  EXPECT_EQ(UserDataFolder(), "C:\\Users\\J\xC3\xA9r\xC3\xB4me\\AppData\\Roaming\\tolvane\\");
  return;
#endif
  struct TCase {
    std::optional<std::string> XdgDataHome;
    std::string Expected;
  };
  const TScopedVariable Home("HOME", "/home/someone");
  const TCase Cases[] = {
      {std::nullopt, "/home/someone/.local/share/tolvane/"},
      {"", "/home/someone/.local/share/tolvane/"},
      {"/xdg/data", "/xdg/data/tolvane/"},
      {"/xdg/data/", "/xdg/data/tolvane/"},
      {"relative/data", "/home/someone/.local/share/tolvane/"}, // invalid: ignored
  };
  for (const TCase& Case : Cases) {
    const TScopedVariable Xdg("XDG_DATA_HOME", Case.XdgDataHome);
    EXPECT_EQ(UserDataFolder(), Case.Expected) << Case.XdgDataHome.value_or("(unset)");
  }
}

TEST(HomeRuleTest, InstalledDataFolderIsTheShareFolderBesideTheProgramsFolder) {
  EXPECT_EQ(InstalledDataFolder("/usr/bin/"), Normal("/usr/share/tolvane/"));
  EXPECT_EQ(InstalledDataFolder("/usr/bin"), Normal("/usr/share/tolvane/"));
  EXPECT_EQ(InstalledDataFolder("/opt/x/./bin/"), Normal("/opt/x/share/tolvane/"));
}

// The facts as the running system gives them: an installed layout is found by its data folder,
// TOLVANE_HOME counts as given when --home is not, and relative folders become absolute.
TEST(HomeRuleTest, FindsTheInstalledLayoutAndTheGivenFolder) {
  TTempFolder Temp("home-rule");
  const std::string Bin = Temp.SubFolder("usr/bin");
  const TScopedVariable Xdg(kUserDataVariable, Temp.Path() + "xdg");
  const TScopedVariable Variable(kHomeVariable, std::nullopt);

  THomeFolders Portable = FindHomeFolders(Bin);
  EXPECT_EQ(Portable.Kind, THomeKind::Portable);
  EXPECT_EQ(Normal(Portable.Home), Normal(Bin));

  const std::string Share = Temp.SubFolder("usr/share/tolvane");
  THomeFolders Installed = FindHomeFolders(Bin);
  EXPECT_EQ(Installed.Kind, THomeKind::UserData);
  EXPECT_EQ(Installed.Home, Normal(Temp.Path() + "xdg/tolvane/"));
  EXPECT_EQ(Installed.DataFolder, Normal(Share));

  const std::string Named = Temp.SubFolder("named");
  {
    const TScopedVariable FromEnvironment(kHomeVariable, Named);
    EXPECT_EQ(FindHomeFolders(Bin).Home, Normal(Named));
    const std::string Other = Temp.SubFolder("other");
    EXPECT_EQ(FindHomeFolders(Bin, Other).Home, Normal(Other)) << "--home wins over the variable";
  }
  const fs::path Before = fs::current_path();
  fs::current_path(Temp.Path());
  const THomeFolders Relative = FindHomeFolders(Bin, "named");
  fs::current_path(Before);
  EXPECT_EQ(Relative.Home, Normal(Named));
  EXPECT_EQ(Relative.Kind, THomeKind::Given);
}

TEST(HomeRuleTest, TheUserDataFolderIsMadeOnFirstUseOrTheReasonTold) {
  TTempFolder Temp("home-make");
  THomeFolders Folders{Temp.Path() + "a/b/tolvane/", "", THomeKind::UserData};
  std::string Reason;
  ASSERT_TRUE(MakeHomeFolder(Folders, &Reason)) << Reason;
  EXPECT_TRUE(fs::is_directory(Folders.Home));
  EXPECT_TRUE(MakeHomeFolder(Folders, &Reason)) << "made already";

  WriteFileText(Temp.Path() + "file", "x");
  Folders.Home = Temp.Path() + "file/tolvane/";
  EXPECT_FALSE(MakeHomeFolder(Folders, &Reason));
  EXPECT_EQ(Reason, std::strerror(ENOTDIR));
  EXPECT_EQ(HomeNotMadeText(Folders.Home, Reason),
            "Could not make the home folder \"" + Folders.Home + "\": " + Reason);

  // Only the user's data folder is the program's to make; a folder given is the user's.
  for (THomeKind Kind : {THomeKind::Given, THomeKind::Portable}) {
    const THomeFolders Other{Temp.Path() + "not-made/", "", Kind};
    EXPECT_TRUE(MakeHomeFolder(Other));
    EXPECT_FALSE(fs::exists(Other.Home));
  }
}

TEST(HomeRuleTest, ShippedFilesComeFromTheHomeFirstThenTheDataFolder) {
  TTempFolder Temp("home-shipped");
  const std::string Home = Temp.SubFolder("home"), Data = Temp.SubFolder("share");
  WriteFileText(Data + "readme.txt", "shipped");
  WriteFileText(Data + "idents.lst", "shipped");
  WriteFileText(Home + "idents.lst", "own");
  EXPECT_EQ(ShippedFilePath(Home, Data, "idents.lst"), Home + "idents.lst");
  EXPECT_EQ(ShippedFilePath(Home, Data, "readme.txt"), Data + "readme.txt");
  EXPECT_EQ(ShippedFilePath(Home, Data, "changelog.txt"), Home + "changelog.txt") << "neither";
  EXPECT_EQ(ShippedFilePath(Home, "", "readme.txt"), Home + "readme.txt");
}

// The session reads idents.lst from the installed data folder unless the home has its own.
TEST(HomeRuleTest, TheSessionNamesIdentsFromTheDataFolderUnlessTheHomeHasItsOwn) {
  TTempFolder Temp("home-idents");
  const std::string Home = Temp.SubFolder("home"), Data = Temp.SubFolder("share");
  WriteFileText(Data + "idents.lst", "[idents]\n7=Shipped\n");
  TSession Shipped;
  Shipped.DataFolder = Data;
  Shipped.Open(Home, Temp.SubFolder("rdb"), "/home/user");
  EXPECT_EQ(Shipped.IdentNames.LookupIdentName(7), "Shipped");

  WriteFileText(Home + "idents.lst", "[idents]\n7=Own\n");
  TSession Own;
  Own.DataFolder = Data;
  Own.Open(Home, Temp.SubFolder("rdb"), "/home/user");
  EXPECT_EQ(Own.IdentNames.LookupIdentName(7), "Own");
}
