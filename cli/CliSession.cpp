#include "CliSession.h"

#include "ChunkCache.h"
#include "QeFuncLib.h"
#include "QeIni.h"

#include <iostream>

void OpenSession(TCliSession& Session, const std::string& HomeFolder,
                 const std::optional<std::string>& RdbFolderOverride) {
  // The names before a bad key of idents.lst stay; the commands that show names say so.
  Session.IdentNamesError =
      Session.Open(HomeFolder, RdbFolderOverride, UserHomeFolder()).value_or("");
  Session.SortMethod = TQeIni(Session.ConfigPath()).ReadInteger(kGeneralSection, kSortMethodKey, 0);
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
