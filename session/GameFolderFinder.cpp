#include "session/GameFolderFinder.h"

#include "support/KeyValues.h"
#include "catalogue/RdbFolder.h"
#include "support/Platform.h"
#include "support/Utf8Path.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Library folders taken from all of Steam's files together; a file naming more is damaged.
constexpr size_t kMaxSteamLibraries = 64;
// Lutris game files read per folder.
constexpr size_t kMaxLutrisGameFiles = 1024;
// Wine prefixes looked in, all launchers together: game files naming more are damaged.
constexpr size_t kMaxPrefixes = 4096;

// A regular file's text up to kMaxPlaceFileSize; nothing for anything larger or unreadable (a
// pipe or a device is never opened, so nothing waits on one).
std::optional<std::string> ReadPlaceFile(const fs::path& Path) {
  std::error_code Error;
  if (!fs::is_regular_file(Path, Error))
    return std::nullopt;
  const uintmax_t Size = fs::file_size(Path, Error);
  if (Error || Size > kMaxPlaceFileSize)
    return std::nullopt;
  std::ifstream File(Path, std::ios::binary);
  if (!File)
    return std::nullopt;
  std::string Text(static_cast<size_t>(Size), '\0');
  File.read(Text.data(), static_cast<std::streamsize>(Size));
  Text.resize(static_cast<size_t>(File.gcount())); // a file that shrank meanwhile
  return Text;
}

class TFinder {
public:
  TFinder(const std::string& Home, const TEnvironmentLookup& Environment,
          const TGameFolderLimits& TheLimits)
      : Home(PathFromUtf8(Home)), Limits(TheLimits),
        Deadline(std::chrono::steady_clock::now() + TheLimits.MaxTime) {
    auto Absolute = [&](const char* Name) -> std::optional<fs::path> {
      std::optional<std::string> Value = Environment ? Environment(Name) : std::nullopt;
      if (Value && IsAbsolutePath(*Value))
        return PathFromUtf8(*Value);
      return std::nullopt; // unset, empty or relative: XDG says to ignore a relative one
    };
    WinePrefix = Absolute("WINEPREFIX");
    for (const char* Name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
      if (auto Folder = Absolute(Name))
        ProgramFiles.push_back(*Folder);
    // The XDG folder when set, and the usual one too: the launchers differ in how they read it.
    if (auto Data = Absolute("XDG_DATA_HOME"))
      DataHomes.push_back(*Data);
    DataHomes.push_back(this->Home / ".local/share");
    if (auto Config = Absolute("XDG_CONFIG_HOME"))
      ConfigHomes.push_back(*Config);
    ConfigHomes.push_back(this->Home / ".config");
  }

  std::vector<TGameFolder> Run() {
    if constexpr (kWindowsSystem) {
      LookInProgramFiles();
      std::vector<fs::path> SteamRoots;
      for (const fs::path& Folder : ProgramFiles)
        SteamRoots.push_back(Folder / "Steam");
      LookInSteam(SteamRoots);
    } else {
      LookInWine();
      LookInSteam(LinuxSteamRoots());
      LookInLutris();
      LookInBottles();
    }
    if (Limits.Steps)
      *Limits.Steps = Steps;
    return std::move(Found);
  }

private:
  fs::path Home;
  TGameFolderLimits Limits;
  std::chrono::steady_clock::time_point Deadline;
  uint64_t Steps = 0;
  bool OutOfSteps = false;
  std::set<fs::path> Listed; // canonical paths of the folders listed
  std::optional<fs::path> WinePrefix;
  std::vector<fs::path> ProgramFiles; // Windows' own, from its variables
  std::vector<fs::path> DataHomes;
  std::vector<fs::path> ConfigHomes;
  std::vector<TGameFolder> Found;
  std::set<std::string> Seen;  // canonical paths of the folders found
  std::set<fs::path> Prefixes; // canonical paths of the prefixes looked in

  // Counts one step of the look; false, from then on, once the limits are reached.
  bool Step() {
    if (OutOfSteps)
      return false;
    ++Steps;
    if (Steps > Limits.MaxSteps || (Limits.Stop && Limits.Stop->load(std::memory_order_relaxed)) ||
        ((Steps % 64 == 1 || Limits.MaxTime.count() <= 0) &&
         std::chrono::steady_clock::now() >= Deadline))
      OutOfSteps = true;
    return !OutOfSteps;
  }

  // The sub-folders of Folder (links to folders included) sorted by name, at most
  // kMaxFolderEntries entries looked at; none when it cannot be read or was listed before
  // (by its canonical path: a thousand links to one folder list it once).
  std::vector<fs::path> SubFolders(const fs::path& Folder) {
    std::vector<fs::path> Found;
    std::error_code Error;
    if (!Step())
      return Found;
    const fs::path Canonical = fs::canonical(Folder, Error);
    if (Error || !Listed.insert(Canonical).second)
      return Found;
    fs::directory_iterator It(Folder, fs::directory_options::skip_permission_denied, Error);
    for (size_t Seen = 0;
         !Error && It != fs::directory_iterator() && Seen < kMaxFolderEntries && Step();
         It.increment(Error), ++Seen) {
      std::error_code KindError;
      if (It->is_directory(KindError))
        Found.push_back(It->path());
    }
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  // The regular files of Folder whose names end in Extension, sorted, bounded as SubFolders is.
  std::vector<fs::path> FilesEndingIn(const fs::path& Folder, std::string_view Extension,
                                      size_t Limit) {
    std::vector<fs::path> Found;
    std::error_code Error;
    if (!Step())
      return Found;
    fs::directory_iterator It(Folder, fs::directory_options::skip_permission_denied, Error);
    for (size_t Seen = 0; !Error && It != fs::directory_iterator() && Seen < kMaxFolderEntries &&
                          Found.size() < Limit && Step();
         It.increment(Error), ++Seen) {
      std::error_code KindError;
      if (Utf8FromPath(It->path().filename()).ends_with(Extension) &&
          It->is_regular_file(KindError))
        Found.push_back(It->path());
    }
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  std::optional<std::string> ReadPlace(const fs::path& Path) {
    return Step() ? ReadPlaceFile(Path) : std::nullopt;
  }

  void Consider(const fs::path& Folder, TGameFolderSource Source) {
    if (!Step() || !IsRdbFolder(Utf8FromPath(Folder)))
      return;
    std::error_code Error;
    const fs::path Canonical = fs::canonical(Folder, Error);
    if (Error)
      return;
    std::string Text = WithTrailingSeparator(Utf8FromPath(Canonical));
    if (Seen.insert(Text).second)
      Found.push_back({std::move(Text), Source});
  }

  // Program Files, both of them, with the Funcom folder, then in any folder called
  // Program Files*: Age of Conan/RDB, and one level down */Age of Conan/RDB and
  // */Funcom/Age of Conan/RDB.
  void LookInPrefix(const fs::path& Prefix, TGameFolderSource Source) {
    std::error_code Error;
    if (!Step())
      return;
    const fs::path Drive = fs::canonical(Prefix / "drive_c", Error);
    if (Error || !fs::is_directory(Drive, Error) || Prefixes.size() >= kMaxPrefixes ||
        !Prefixes.insert(Drive).second)
      return;
    Consider(Drive / "Program Files/Funcom/Age of Conan/RDB", Source);
    Consider(Drive / "Program Files (x86)/Funcom/Age of Conan/RDB", Source);
    for (const fs::path& ProgramFiles : SubFolders(Drive)) {
      if (!Utf8FromPath(ProgramFiles.filename()).starts_with("Program Files"))
        continue;
      Consider(ProgramFiles / "Age of Conan/RDB", Source); // installed without the Funcom level
      for (const fs::path& Folder : SubFolders(ProgramFiles)) {
        Consider(Folder / "Age of Conan/RDB", Source);
        Consider(Folder / "Funcom/Age of Conan/RDB", Source);
      }
    }
  }

  void LookInWine() {
    if (WinePrefix)
      LookInPrefix(*WinePrefix, TGameFolderSource::Wine);
    LookInPrefix(Home / ".wine", TGameFolderSource::Wine);
  }

  // On Windows itself: where its installer puts the game, with or without the Funcom level.
  void LookInProgramFiles() {
    for (const fs::path& Folder : ProgramFiles) {
      Consider(Folder / "Funcom/Age of Conan/RDB", TGameFolderSource::ProgramFiles);
      Consider(Folder / "Age of Conan/RDB", TGameFolderSource::ProgramFiles);
    }
  }

  std::vector<fs::path> LinuxSteamRoots() const {
    std::vector<fs::path> Roots{Home / ".steam/steam"};
    for (const fs::path& Data : DataHomes)
      Roots.push_back(Data / "Steam");
    Roots.push_back(Home / ".steam/root");
    Roots.push_back(Home / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
    Roots.push_back(Home / ".var/app/com.valvesoftware.Steam/data/Steam");
    return Roots;
  }

  void LookInSteam(const std::vector<fs::path>& Roots) {
    // Each library once: the roots are links to one another, and each names itself too.
    std::vector<fs::path> Libraries;
    std::set<fs::path> Known;
    auto AddLibrary = [&](const fs::path& Folder) {
      std::error_code Error;
      if (!Step())
        return;
      fs::path Canonical = fs::canonical(Folder, Error);
      if (!Error && Libraries.size() < kMaxSteamLibraries && fs::is_directory(Canonical, Error) &&
          Known.insert(Canonical).second)
        Libraries.push_back(std::move(Canonical));
    };
    for (const fs::path& Root : Roots) {
      std::error_code Error;
      if (!Step() || !fs::is_directory(Root, Error))
        continue;
      AddLibrary(Root);
      for (const char* Name : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"})
        if (std::optional<std::string> Text = ReadPlace(Root / Name))
          for (const std::string& Path : SteamLibraryPaths(*Text))
            AddLibrary(PathFromUtf8(Path));
    }
    for (const fs::path& Library : Libraries) {
      for (const fs::path& Game : SubFolders(Library / "steamapps/common"))
        Consider(Game / "RDB", TGameFolderSource::Steam);
      for (const fs::path& App : SubFolders(Library / "steamapps/compatdata"))
        LookInPrefix(App / "pfx", TGameFolderSource::Steam);
    }
  }

  void LookInLutris() {
    std::vector<fs::path> GameFileFolders;
    for (const fs::path& Config : ConfigHomes)
      GameFileFolders.push_back(Config / "lutris/games");
    for (const fs::path& Data : DataHomes)
      GameFileFolders.push_back(Data / "lutris/games");
    GameFileFolders.push_back(Home / ".var/app/net.lutris.Lutris/config/lutris/games");
    GameFileFolders.push_back(Home / ".var/app/net.lutris.Lutris/data/lutris/games");
    // The prefixes the games name first: they are where Lutris really put them.
    for (const fs::path& Folder : GameFileFolders)
      for (const fs::path& File : FilesEndingIn(Folder, ".yml", kMaxLutrisGameFiles))
        if (std::optional<std::string> Text = ReadPlace(File))
          for (const std::string& Prefix : LutrisPrefixPaths(*Text, Utf8FromPath(Home)))
            LookInPrefix(PathFromUtf8(Prefix), TGameFolderSource::Lutris);
    // Then its default places for them.
    for (const fs::path& Prefix : SubFolders(Home / "Games"))
      LookInPrefix(Prefix, TGameFolderSource::Lutris);
    for (const fs::path& Data : DataHomes)
      for (const fs::path& Prefix : SubFolders(Data / "lutris"))
        LookInPrefix(Prefix, TGameFolderSource::Lutris);
  }

  void LookInBottles() {
    std::vector<fs::path> Folders;
    for (const fs::path& Data : DataHomes)
      Folders.push_back(Data / "bottles/bottles");
    Folders.push_back(Home / ".var/app/com.usebottles.bottles/data/bottles/bottles");
    for (const fs::path& Folder : Folders)
      for (const fs::path& Bottle : SubFolders(Folder))
        LookInPrefix(Bottle, TGameFolderSource::Bottles);
  }
};

} // namespace

const char* GameFolderSourceName(TGameFolderSource Source) {
  switch (Source) {
  case TGameFolderSource::Wine:
    return "Wine";
  case TGameFolderSource::Steam:
    return "Steam";
  case TGameFolderSource::Lutris:
    return "Lutris";
  case TGameFolderSource::Bottles:
    return "Bottles";
  case TGameFolderSource::ProgramFiles:
    return "Program Files";
  }
  return "";
}

TEnvironmentLookup ProcessEnvironment() {
  return [](const char* Name) -> std::optional<std::string> { return EnvironmentValue(Name); };
}

bool IsRdbFolder(const std::string& Folder) {
  std::error_code Error;
  const fs::path Path = PathFromUtf8(Folder);
  return fs::is_regular_file(Path / "le.idx", Error) &&
         fs::is_regular_file(Path / "00.rdbdata", Error);
}

std::vector<TGameFolder> FindGameFolders(const std::string& UserHome,
                                         const TEnvironmentLookup& Environment,
                                         const TGameFolderLimits& Limits) {
  if (Limits.Steps)
    *Limits.Steps = 0;
  if (!IsAbsolutePath(UserHome))
    return {};
  return TFinder(UserHome, Environment, Limits).Run();
}

std::vector<std::string> SteamLibraryPaths(std::string_view VdfText) {
  std::vector<std::string> Paths;
  const std::optional<TKeyValue> Root = ParseKeyValues(VdfText);
  if (!Root || !Root->IsBlock)
    return Paths;
  for (const TKeyValue& Entry : Root->Children) {
    // Only the numbered entries are libraries; the older form also holds other settings.
    if (Entry.Key.empty() || !std::all_of(Entry.Key.begin(), Entry.Key.end(),
                                          [](char C) { return C >= '0' && C <= '9'; }))
      continue;
    const TKeyValue* Path = Entry.IsBlock ? Entry.Find("path") : &Entry;
    if (Path && !Path->IsBlock && IsAbsolutePath(Path->Value))
      Paths.push_back(Path->Value);
  }
  return Paths;
}

std::vector<std::string> LutrisPrefixPaths(std::string_view YamlText, const std::string& UserHome) {
  std::vector<std::string> Paths;
  constexpr std::string_view Blanks = " \t\r";
  while (!YamlText.empty()) {
    const size_t End = YamlText.find('\n');
    std::string_view Line = YamlText.substr(0, End);
    YamlText.remove_prefix(End == std::string_view::npos ? YamlText.size() : End + 1);

    const size_t First = Line.find_first_not_of(Blanks);
    if (First == std::string_view::npos || !Line.substr(First).starts_with("prefix:"))
      continue;
    std::string_view Value = Line.substr(First + 7);
    const size_t ValueStart = Value.find_first_not_of(Blanks);
    if (ValueStart == std::string_view::npos)
      continue;
    Value = Value.substr(ValueStart, Value.find_last_not_of(Blanks) - ValueStart + 1);
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
        Value.back() == Value.front())
      Value = Value.substr(1, Value.size() - 2);
    if (Value.find('\0') != std::string_view::npos)
      continue;
    std::string Path(Value);
    if (Path.starts_with("~/") && IsAbsolutePath(UserHome))
      Path = WithTrailingSeparator(UserHome) + Path.substr(2);
    if (IsAbsolutePath(Path))
      Paths.push_back(std::move(Path));
  }
  return Paths;
}
