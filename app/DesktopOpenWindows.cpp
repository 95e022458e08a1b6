// Opening through the shell, which answers at once whether it took the file.
#include "app/DesktopOpen.h"

#include "app/DesktopOpenPlatform.h"
#include "app/TextCodec.h"

#include <QDesktopServices>
#include <QUrl>

std::string NoAssociationText() {
  return "No program is associated with this type of file.";
}

void TDesktopOpener::Open(const std::string& Path,
                          std::function<void(const std::string& Failure)> Done) {
  const bool Taken = QDesktopServices::openUrl(QUrl::fromLocalFile(FromCorePath(Path)));
  Done(Taken ? std::string() : NoAssociationText());
}
