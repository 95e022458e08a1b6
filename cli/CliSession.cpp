/*
 * Prepares a command-line run and saves its catalogue. PrepareHome chooses the home folder whose
 * path OpenSession needs, and OpenSession reads the settings and loads the session. The two save
 * functions differ in whether a failure ends the command.
 */
#include "cli/CliSession.h"

#include "catalogue/ChunkCache.h"
#include "support/QeFuncLib.h"
#include "support/QeIni.h"
#include "catalogue/RdbFolder.h"
#include "support/PrintableText.h"

#include <iostream>

std::string PrepareHome(TCliSession& Session, const std::string& Given) {
  const THomeFolders Folders = FindHomeFolders(ProgramFolder(), Given);
  std::string Reason;
  if (!MakeHomeFolder(Folders, &Reason))
    std::cerr << "tolvane-cli: " << PrintableUtf8(HomeNotMadeText(Folders.Home, Reason)) << '\n';
  // Set even when the folder could not be made, since the run goes on.
  Session.DataFolder = Folders.DataFolder;
  return Folders.Home;
}

void OpenSession(TCliSession& Session, const std::string& HomeFolder,
                 const std::optional<std::string>& RdbFolderOverride) {
  // One read of config.ini for both keys.
  const TIniSnapshot Ini{TQeIni(WithTrailingSeparator(HomeFolder) + kConfigFileName)};
  Session.SortMethod = Ini.ReadInteger(kGeneralSection, kSortMethodKey, 0);
  // An override wins even when it is empty, because only its presence is tested.
  const std::string RdbFolder =
      RdbFolderOverride ? *RdbFolderOverride : Ini.ReadString(kGeneralSection, kRdbFolderKey, "");
  // The names before a bad key of idents.lst stay; the commands that show names say so.
  Session.IdentNamesError = Session.Open(HomeFolder, RdbFolder, UserHomeFolder()).value_or("");
}

void SaveCatalogue(TCliSession& Session) {
  if (const std::optional<std::string> Failure = Session.SaveCatalogue())
    throw ECliError(*Failure);
}

void SaveProbedCatalogue(TCliSession& Session) {
  if (const std::optional<std::string> Failure = Session.SaveCatalogue())
    std::cerr << "tolvane-cli: "
              << PrintableUtf8(*Failure + " (the content found in the chunks is not kept)") << '\n';
}

std::string NativeLineEnds(const std::string& Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    // Drops a carriage return only directly before a line feed: "a\r\nb\rc" becomes "a\nb\rc". The
    // length test keeps one at the very end from reading past the text.
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
      continue;
    Result += Text[i];
  }
  return Result;
}
