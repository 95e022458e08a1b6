#pragma once
// Where a player has the game: the RDB folders (a folder holding both le.idx and 00.rdbdata).
// On Linux in the usual Wine prefixes, Steam libraries (Proton's prefixes too), Lutris and
// Bottles prefixes of one user; on Windows in the Program Files folders and Steam's libraries.
//
// The look is shallow and bounded: only named levels are listed (never a recursive walk), each
// folder once by its canonical path whatever links lead to it, each listing stops after
// kMaxFolderEntries entries, folders that cannot be read are passed over, symbolic links are
// followed only as far as the named levels go, and files read for the names of further places
// (libraryfolders.vdf, Lutris' game files) are read up to a size cap. The whole look ends, with
// what it found until then, after kMaxLookSteps steps or kMaxLookTime.

#include "support/Platform.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The entries of one folder looked at; a larger folder is looked at in part.
constexpr size_t kMaxFolderEntries = 4096;
// libraryfolders.vdf and Lutris' game files larger than this are not read.
constexpr uint64_t kMaxPlaceFileSize = 1u << 20;
// Steps of the whole look: each folder entry read, each folder tested, each file read is one.
// A home with Wine, Steam with hundreds of games and their Proton prefixes, Lutris and Bottles
// takes a few ten thousand; links that make a prefix look endless stop here.
constexpr uint64_t kMaxLookSteps = 200000;
// The whole look's time, for disks that answer slowly.
constexpr std::chrono::milliseconds kMaxLookTime{10000};

struct TGameFolderLimits {
  uint64_t MaxSteps = kMaxLookSteps;
  std::chrono::milliseconds MaxTime = kMaxLookTime;
  const std::atomic<bool>* Stop = nullptr; // when set (from another thread), the look ends soon
  uint64_t* Steps = nullptr;               // when given, told the steps the look took
};

// The places looked in, as a message names them.
constexpr const char* kGameFolderPlaces =
    kWindowsSystem ? "Program Files, Steam" : "Wine, Steam, Lutris, Bottles";

// The launchers in the order their finds are listed.
enum class TGameFolderSource { Wine, Steam, Lutris, Bottles, ProgramFiles };
const char* GameFolderSourceName(TGameFolderSource Source);

struct TGameFolder {
  std::string Folder; // canonical, ending in the separator
  TGameFolderSource Source = TGameFolderSource::Wine;
};

// The value of an environment variable, nothing when it is unset.
using TEnvironmentLookup = std::function<std::optional<std::string>(const char* Name)>;
// The running program's environment.
TEnvironmentLookup ProcessEnvironment();

// Every RDB folder found for the user whose home folder is UserHome, each once (by its
// canonical path), Wine's first, then Steam's, Lutris' and Bottles'; within each in the order
// of the places looked at, and folders of one listing by name. WINEPREFIX, XDG_DATA_HOME and
// XDG_CONFIG_HOME come from Environment. On Windows: the Program Files folders that
// ProgramFiles, ProgramFiles(x86) and ProgramW6432 name, then the Steam libraries whose Steam
// is installed in one of them. Within Limits; what was found before they ran out is given.
std::vector<TGameFolder> FindGameFolders(const std::string& UserHome,
                                         const TEnvironmentLookup& Environment,
                                         const TGameFolderLimits& Limits = {});

// Whether Folder holds both le.idx and 00.rdbdata (as files, links to files included).
bool IsRdbFolder(const std::string& Folder);

// The library folders that libraryfolders.vdf names: each numbered entry's "path" (or, in the
// file's older form, the numbered value itself), absolute paths only, in file order. Nothing
// from a text that is not strictly KeyValues.
std::vector<std::string> SteamLibraryPaths(std::string_view VdfText);

// The prefixes that a Lutris game file names in its "prefix:" lines: absolute, or under the
// home folder ("~/..."), one pair of quotes around the value removed.
std::vector<std::string> LutrisPrefixPaths(std::string_view YamlText, const std::string& UserHome);
