// tolvane: the window.
//
// The home folder (config.ini, chunks.dat, 1000010.dat, Dumps) follows the home rule of
// session/HomeFolder.h: TOLVANE_HOME, else the program's own folder, or the user's data folder
// for an installed copy or one whose folder cannot be written.

#include "app/DesktopDialogs.h"
#include "app/FontColor.h"
#include "app/FormTolvane.h"
#include "app/QtDataFolder.h"
#include "session/HomeFolder.h"
#include "session/Session.h"
#include "app/StartupPreload.h"
#include "app/WindowBusyHost.h"
#include "support/Platform.h"

#include <QApplication>
#include <QIcon>
#include <memory>

int main(int argc, char** argv) {
  // Names the user's data folder (~/.local/share/tolvane), whatever the program file is called.
  QCoreApplication::setApplicationName(QString::fromLatin1(kAppFolderName));
  // The catalogue cache and the file-name table are read while the desktop connection is made.
  THomeFolders Folders = FindHomeFolders(ProgramFolder());
  auto Preload = std::make_unique<TStartupPreload>(Folders.Home);

  QApplication App(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/tolvane.png")));
  InstallDesktopDialogs();
  InstallFontSubstitutes();
  const std::string QtFolder = QtUserDataFolder();
  if (Folders.Kind == THomeKind::UserData && QtFolder != Folders.Home &&
      IsAbsolutePath(QtFolder)) {
    // Qt has the last word on the desktop's folders (a relative one, which the XDG rules call
    // invalid, excepted); what was read early was read elsewhere.
    Preload.reset();
    Folders.Home = QtFolder;
  }
  std::string NotMade;
  if (!MakeHomeFolder(Folders, &NotMade))
    NotMade = HomeNotMadeText(Folders.Home, NotMade);

  TFormTolvane FormTolvane(Folders, Preload.get());
  Preload.reset();
  if (!NotMade.empty())
    FormTolvane.BusyHost().SetStatus(NotMade);
  FormTolvane.FindGameAtFirstStart();
  FormTolvane.ShowAsStored();
  return QApplication::exec();
}
