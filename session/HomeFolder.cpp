/*
 * Gathers facts about the run first and then applies a rule that reads nothing but those facts.
 * FindHomeFacts asks the environment and the file system, ChooseHomeFolders turns the answers into
 * folders, and FindHomeFolders chains the two. MakeHomeFolder has to run before the first write
 * into a UserData home, since no earlier step creates it. ShippedFilePath joins folder and name by
 * plain concatenation, so the folders passed around must end in the separator.
 */
#include "session/HomeFolder.h"

#include "catalogue/RdbFolder.h"
#include "support/Platform.h"
#include "support/Utf8Path.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts the same as an unset one.
std::string Variable(const char* Name) {
  return EnvironmentValue(Name).value_or(std::string());
}

// Works on the text alone: "." and ".." are folded without touching the disk, so the folder need
// not exist and links stay unresolved.
std::string NormalFolder(const fs::path& Folder) {
  return WithTrailingSeparator(Utf8FromPath(Folder.lexically_normal()));
}

} // namespace

std::string ProgramFolder() {
  const std::string Program = RunningProgramPath();
  // Without a known program path the working folder stands in for it.
  if (Program.empty())
    return WithTrailingSeparator(Utf8FromPath(fs::current_path()));
  return WithTrailingSeparator(Utf8FromPath(PathFromUtf8(Program).parent_path()));
}

std::string UserHomeFolder() {
  const std::string Home = Variable("HOME");
  return Home.empty() ? AccountHomeFolder() : Home;
}

std::string UserDataFolder() {
  return NormalFolder(PathFromUtf8(UserDataBase(UserHomeFolder())) / kAppFolderName);
}

std::string InstalledDataFolder(const std::string& ProgramFolder) {
  const fs::path Program = PathFromUtf8(ProgramFolder).lexically_normal();
  // "/usr/bin/" has the file name "" and the parent "/usr/bin": step over the separator first.
  const fs::path Bin = Program.has_filename() ? Program : Program.parent_path();
  // For "/usr/bin/" Bin is "/usr/bin", its parent "/usr", and the result "/usr/share/tolvane/".
  return NormalFolder(Bin.parent_path() / "share" / kAppFolderName);
}

THomeFacts FindHomeFacts(const std::string& ProgramFolder, const std::string& Given) {
  THomeFacts Facts;
  Facts.ProgramFolder = WithTrailingSeparator(ProgramFolder);
  const std::string Named = Given.empty() ? Variable(kHomeVariable) : Given;
  if (!Named.empty()) {
    std::error_code Error;
    // Made absolute now, so a later change of working folder cannot move the home; if that fails,
    // the name is kept as it was given.
    const fs::path Absolute = fs::absolute(PathFromUtf8(Named), Error);
    Facts.Given = NormalFolder(Error ? PathFromUtf8(Named) : Absolute);
  }
  const std::string Installed = InstalledDataFolder(Facts.ProgramFolder);
  std::error_code Error;
  // With the error code passed in, a folder that cannot be examined counts as not installed
  // instead of throwing.
  if (fs::is_directory(PathFromUtf8(Installed), Error))
    Facts.InstalledData = Installed;
  Facts.ProgramFolderWritable = FolderWritable(Facts.ProgramFolder);
  Facts.UserDataFolder = UserDataFolder();
  return Facts;
}

THomeFolders ChooseHomeFolders(const THomeFacts& Facts) {
  THomeFolders Folders;
  // An installed copy ships its files in its data folder whatever the home; a copy that moved
  // out of its own folder still has them beside the program.
  const bool Moved = !Facts.InstalledData.empty() || !Facts.ProgramFolderWritable;
  if (!Facts.Given.empty()) {
    Folders.Home = Facts.Given;
    Folders.Kind = THomeKind::Given;
  } else if (Moved) {
    Folders.Home = Facts.UserDataFolder;
    Folders.Kind = THomeKind::UserData;
  } else {
    Folders.Home = Facts.ProgramFolder;
    Folders.Kind = THomeKind::Portable;
  }
  // Independent of the home's kind: a given home still reads shipped files from the installed
  // data. A portable home leaves DataFolder empty, as home and program folder are one.
  if (!Facts.InstalledData.empty())
    Folders.DataFolder = Facts.InstalledData;
  else if (Folders.Kind == THomeKind::UserData)
    Folders.DataFolder = Facts.ProgramFolder;
  return Folders;
}

THomeFolders FindHomeFolders(const std::string& ProgramFolder, const std::string& Given) {
  return ChooseHomeFolders(FindHomeFacts(ProgramFolder, Given));
}

bool MakeHomeFolder(const THomeFolders& Folders, std::string* Reason) {
  if (Folders.Kind != THomeKind::UserData)
    return true;
  std::error_code Error;
  fs::create_directories(PathFromUtf8(Folders.Home), Error);
  // create_directories also returns false for a folder that already exists, so its result is
  // ignored and the error code and a second look decide.
  if (!Error && fs::is_directory(PathFromUtf8(Folders.Home), Error))
    return true;
  // No error here means that something other than a folder holds the path.
  if (Reason)
    *Reason = Error ? Error.message() : std::strerror(ENOTDIR);
  return false;
}

std::string HomeNotMadeText(const std::string& Folder, const std::string& Reason) {
  return "Could not make the home folder \"" + Folder + "\": " + Reason;
}

std::string ShippedFilePath(const std::string& Home, const std::string& DataFolder,
                            const std::string& Name) {
  std::error_code Error;
  // An empty DataFolder settles it without a look at the disk.
  if (DataFolder.empty() || fs::exists(PathFromUtf8(Home + Name), Error))
    return Home + Name;
  if (fs::exists(PathFromUtf8(DataFolder + Name), Error))
    return DataFolder + Name;
  return Home + Name;
}
