// Opening through the shell, which answers at once whether it took the file.
#include "app/DesktopOpen.h"

#include "app/DesktopOpenPlatform.h"
#include "support/QeDialogs.h"

std::string NoAssociationText() {
  return "No program is associated with this type of file.";
}

void TDesktopOpener::Open(const std::string& Path,
                          std::function<void(const std::string& Failure)> Done) {
  // The shell answers with its reason when it did not take the file; tests put a stand-in for
  // it, as for the About box.
  const int32_t Answer = ShellOpen(Path, "", "", kSwShowNormal);
  Done(Answer > 32 ? std::string() : ShellOpenFailure(Answer));
}
