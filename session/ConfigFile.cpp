/*
 * Reads, edits and replaces in that order and returns at the first failure other than a missing
 * file, so nothing is written before Edit has accepted the document.
 */
#include "session/ConfigFile.h"

#include "support/QeFile.h"

#include <cerrno>
#include <cstring>

std::optional<std::string> EditConfigFile(const std::string& Path, const TConfigEdit& Edit) {
  std::string Text;
  // Cleared so that a value left by an earlier call is not reported as this read's error.
  errno = 0;
  if (!ReadIniFile(Path, Text)) {
    const int Error = IsFolder(Path) ? EISDIR : errno;
    if (PathExists(Path))
      return SaveFailedText(Path, (Error != 0 ? std::string(std::strerror(Error))
                                              : std::string("it could not be read whole")) +
                                      ", so it was left as it was");
  }
  TIniDocument Ini(std::move(Text));
  if (std::optional<std::string> Refused = Edit(Ini))
    return SaveFailedText(Path, *Refused);
  const std::string& Out = Ini.Text();
  std::string Reason;
  if (!SaveFileAtomically(Path, Out.data(), Out.size(), &Reason))
    return SaveFailedText(Path, Reason);
  return std::nullopt;
}
