#pragma once
// Where the program keeps its files for a run (config.ini, chunks.dat, 1000010.dat, Dumps) and
// where it reads the files it ships with (idents.lst, readme.txt, changelog.txt). One rule for
// the window and tolvane-cli alike:
//   - a folder given by the user (--home, TOLVANE_HOME) is the home;
//   - an installed copy (its data folder, <program folder>/../share/tolvane, exists) keeps its
//     home in the user's data folder, so that nobody's run writes into a system folder;
//   - so does a copy whose folder cannot be written;
//   - any other copy (a build tree, an unpacked portable copy) is its own home.

#include <string>

// The folder the program's files take under the user's data folder and the system's share
// folder; the window names its application so, which is how Qt finds the same folder.
constexpr char kAppFolderName[] = "tolvane";
// The variable that names a home folder for a run, as --home does for tolvane-cli.
constexpr char kHomeVariable[] = "TOLVANE_HOME";

enum class THomeKind {
  Given,    // --home or TOLVANE_HOME
  Portable, // the program's own folder
  UserData, // the user's data folder, made on first use
};

struct THomeFolders {
  std::string Home; // ends in the separator
  // Where a shipped file is read when the home holds none of its own; empty: nowhere else.
  std::string DataFolder;
  THomeKind Kind = THomeKind::Given;
};

// What the rule looks at; FindHomeFacts gathers it from the system, tests write their own.
struct THomeFacts {
  std::string ProgramFolder; // ends in the separator
  std::string Given;         // an absolute folder the user named, or empty
  std::string InstalledData; // the installed data folder when it exists, or empty
  bool ProgramFolderWritable = true;
  std::string UserDataFolder; // ends in the separator
};

// The folder of the running program, ending in the separator: its home unless told otherwise.
std::string ProgramFolder();
// The user's home folder: $HOME, else the system's account records; the default RDB folder
// and the user's data folder are looked for under it.
std::string UserHomeFolder();

// The user's data folder for the program, ending in the separator: $XDG_DATA_HOME (when it is
// absolute, else ~/.local/share) + "/tolvane/"; on Windows %APPDATA%\tolvane\. The same folder
// as Qt's QStandardPaths::AppDataLocation for an application named kAppFolderName.
std::string UserDataFolder();
// <ProgramFolder>/../share/tolvane/, as a path, whether it exists or not.
std::string InstalledDataFolder(const std::string& ProgramFolder);

// The facts for the running program: Given is --home (relative to the working folder), else
// TOLVANE_HOME, when either names anything.
THomeFacts FindHomeFacts(const std::string& ProgramFolder, const std::string& Given);
THomeFolders ChooseHomeFolders(const THomeFacts& Facts);
// Both: the folders of this run. Nothing is made yet (see MakeHomeFolder).
THomeFolders FindHomeFolders(const std::string& ProgramFolder, const std::string& Given = {});

// Makes the home folder and the folders above it when it is the user's data folder and missing;
// false with the system's reason when it could not be made.
bool MakeHomeFolder(const THomeFolders& Folders, std::string* Reason = nullptr);
// "Could not make the home folder "<Folder>": <Reason>", what a host tells when that failed.
std::string HomeNotMadeText(const std::string& Folder, const std::string& Reason);

// The path a shipped file (idents.lst, readme.txt, changelog.txt) is read from: the home's own
// copy when there is one, else the data folder's, else the home's path (missing as it is).
std::string ShippedFilePath(const std::string& Home, const std::string& DataFolder,
                            const std::string& Name);
