#include "app/DesktopOpen.h"

#include "support/QeDialogs.h"

#include <QProcess>

namespace {

// What xdg-open's exit codes mean, for an opener that exits without saying why.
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

#ifndef Q_OS_WIN
std::string Trimmed(QByteArray Text) {
  return Text.trimmed().toStdString();
}
#endif

} // namespace

TDesktopOpener::TDesktopOpener(QObject* Parent) : QObject(Parent) {}

std::string ShellOpenFailure(int32_t Code) {
  switch (Code) {
  case kShellNoAssociation:
#ifdef Q_OS_WIN
    return "No program is associated with this type of file.";
#else
    return "No program to open files is installed (xdg-open was not found).";
#endif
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

void TDesktopOpener::Open(const std::string& Path,
                          std::function<void(const std::string& Failure)> Done) {
#ifdef Q_OS_WIN
  // The shell answers at once, with its reason when it did not take the file; tests put a
  // stand-in for it, as for the About box.
  const int32_t Answer = ShellOpen(Path, "", "", kSwShowNormal);
  Done(Answer > 32 ? std::string() : ShellOpenFailure(Answer));
#else
  // The opener hands the file to the desktop and exits; its status says whether that worked.
  // It runs on its own, so a slow desktop never holds up the window.
  auto* Opener = new QProcess(this);
  Opener->setProgram(Program);
  Opener->setArguments({QString::fromStdString(Path)});
  Opener->setStandardInputFile(QProcess::nullDevice());
  Opener->setStandardOutputFile(QProcess::nullDevice());
  auto Report = [Opener, Done](const std::string& Failure) {
    Opener->deleteLater();
    Done(Failure);
  };
  connect(Opener, &QProcess::errorOccurred, this, [Opener, Report](QProcess::ProcessError Error) {
    if (Error == QProcess::FailedToStart)
      Report("No program to open files is installed (" + Opener->program().toStdString() +
             " was not found).");
  });
  connect(Opener, &QProcess::finished, this,
          [Opener, Report](int Code, QProcess::ExitStatus Status) {
            if (Status == QProcess::NormalExit && Code == 0)
              return Report({});
            std::string Words = Trimmed(Opener->readAllStandardError());
            if (Words.empty())
              Words = Status == QProcess::NormalExit ? OpenerExitText(Code)
                                                     : "The opener stopped unexpectedly.";
            Report(Words);
          });
  Opener->start();
#endif
}
