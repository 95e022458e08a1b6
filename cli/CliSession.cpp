#include "CliSession.h"

#include "ChunkCache.h"
#include "QeFile.h"
#include "QeFuncLib.h"
#include "QeIni.h"
#include "RdbFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

std::string UserHomeFolder() {
  if (const char* Home = std::getenv("HOME"); Home != nullptr && *Home != '\0')
    return Home;
  if (const passwd* User = getpwuid(getuid()); User != nullptr && User->pw_dir != nullptr)
    return User->pw_dir;
  return "/";
}

} // namespace

std::string ProgramFolder() {
  std::error_code Error;
  auto Program = std::filesystem::read_symlink("/proc/self/exe", Error);
  if (Error)
    return WithTrailingSeparator(std::filesystem::current_path().string());
  return WithTrailingSeparator(Program.parent_path().string());
}

void OpenSession(TCliSession& Session, const std::string& HomeFolder,
                 const std::optional<std::string>& RdbFolderOverride) {
  Session.HomeFolder = WithTrailingSeparator(HomeFolder);
  TQeIni Ini(Session.ConfigPath());
  Session.SortMethod = Ini.ReadInteger("General", "SortMethod", 0);
  std::string Folder =
      RdbFolderOverride ? *RdbFolderOverride : Ini.ReadString("General", "RdbFolder", "");
  if (Folder.empty()) // a key present but empty names no folder: as if it were missing
    Folder = DefaultRdbFolder(UserHomeFolder());
  Session.Files.RdbFolder = WithTrailingSeparator(Folder);
  OpenRdbFiles(Session.Files);
  LoadChunkCache(Session.Catalogue, Session.HomeFolder);
  LoadFileNameTable(Session.FileNames, Session.HomeFolder);
  try {
    LoadIdentNames(Session.IdentNames, Session.HomeFolder);
  } catch (const EConvertError& Error) {
    // The names before the bad key stay; the commands that show names say so.
    Session.IdentNamesError = Error.what();
  }
}

void SaveCatalogue(const TCliSession& Session) {
  std::string Reason;
  if (!SaveChunkCache(Session.Catalogue, Session.HomeFolder, &Reason))
    throw ECliError(SaveFailedText(Session.HomeFolder + kChunkCacheName, Reason));
}

void SaveProbedCatalogue(const TCliSession& Session) {
  std::string Reason;
  if (!SaveChunkCache(Session.Catalogue, Session.HomeFolder, &Reason))
    std::cerr << "tolvane-cli: " << SaveFailedText(Session.HomeFolder + kChunkCacheName, Reason)
              << " (the content found in the chunks is not kept)\n";
}

std::string NativeLineEnds(const std::string& Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
      continue;
    Result += Text[i];
  }
  return Result;
}
