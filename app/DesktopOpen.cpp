#include "app/DesktopOpen.h"

#include "app/DesktopOpenPlatform.h"
#include "support/QeDialogs.h"

std::string OpenerExitText(int Code) {
  switch (Code) {
  case 2:
    return "The file does not exist.";
  case 3:
    return "No program is set to open this type of file.";
  case 4:
    return "The program for this type of file could not open it.";
  default:
    return "The opener failed with exit code " + std::to_string(Code) + ".";
  }
}

TDesktopOpener::TDesktopOpener(QObject* Parent) : QObject(Parent) {}

std::string ShellOpenFailure(int32_t Code) {
  switch (Code) {
  case kShellNoAssociation:
    return NoAssociationText();
  case kShellFileNotFound:
  case kShellPathNotFound:
    return OpenerExitText(2);
  default:
    return "The desktop could not open it (error " + std::to_string(Code) + ").";
  }
}

std::string OpenFailedText(const std::string& Path, const std::string& Why) {
  return "Unable to open \"" + Path + "\"\r\n\r\n" + Why;
}
