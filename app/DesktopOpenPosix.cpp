// Opening through xdg-open (or the stand-in tests put): its exit status decides.
#include "app/DesktopOpen.h"

#include "app/DesktopOpenPlatform.h"
#include "app/TextCodec.h"

#include <QProcess>

namespace {

std::string Trimmed(QByteArray Text) {
  return Text.trimmed().toStdString();
}

} // namespace

std::string NoAssociationText() {
  return "No program to open files is installed (xdg-open was not found).";
}

void TDesktopOpener::Open(const std::string& Path,
                          std::function<void(const std::string& Failure)> Done) {
  // The opener hands the file to the desktop and exits; its status says whether that worked.
  // It runs on its own, so a slow desktop never holds up the window.
  auto* Opener = new QProcess(this);
  Opener->setProgram(Program);
  Opener->setArguments({FromCorePath(Path)});
  Opener->setStandardInputFile(QProcess::nullDevice());
  Opener->setStandardOutputFile(QProcess::nullDevice());
  auto Report = [Opener, Done](const std::string& Failure) {
    Opener->deleteLater();
    Done(Failure);
  };
  connect(Opener, &QProcess::errorOccurred, this, [Opener, Report](QProcess::ProcessError Error) {
    if (Error == QProcess::FailedToStart)
      Report("No program to open files is installed (" + ToCorePath(Opener->program()) +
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
}
