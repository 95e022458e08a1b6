// tolvane: the window.
//
// The home folder (config.ini, chunks.dat, idents.lst, 1000010.dat, Dumps) is the program's
// own folder; TOLVANE_HOME names another one, for trying the program on a copy.

#include "DesktopDialogs.h"
#include "FontColor.h"
#include "FormTolvane.h"
#include "Session.h"
#include "StartupPreload.h"
#include "TextCodec.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// The home folder as a path ending in the separator, when it can be known before the
// application object exists: TOLVANE_HOME, or the folder of the running executable.
std::string EarlyHomeFolder() {
  namespace fs = std::filesystem;
  const char* Given = std::getenv("TOLVANE_HOME");
  if (!Given || !*Given)
    return ProgramFolder();
  std::error_code Error;
  const fs::path Folder = fs::absolute(fs::path(Given), Error);
  if (Error || Folder.empty())
    return {};
  std::string Text = Folder.lexically_normal().string();
  if (Text.back() != fs::path::preferred_separator)
    Text += fs::path::preferred_separator;
  return Text;
}

// The same folder through Qt, for platforms where the early way does not know it.
std::string QtHomeFolder() {
  QString Home = qEnvironmentVariable("TOLVANE_HOME");
  if (Home.isEmpty())
    Home = QCoreApplication::applicationDirPath();
  std::string Folder = ToLocalPath(QDir::toNativeSeparators(QDir(Home).absolutePath()));
  if (Folder.empty() || Folder.back() != QDir::separator().toLatin1())
    Folder += QDir::separator().toLatin1();
  return Folder;
}

} // namespace

int main(int argc, char** argv) {
  // The catalogue cache and the file-name table are read while the desktop connection is made.
  std::string HomeFolder = EarlyHomeFolder();
  std::unique_ptr<TStartupPreload> Preload;
  if (!HomeFolder.empty())
    Preload = std::make_unique<TStartupPreload>(HomeFolder);

  QApplication App(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/tolvane.png")));
  InstallDesktopDialogs();
  InstallFontSubstitutes();
  if (HomeFolder.empty())
    HomeFolder = QtHomeFolder();

  TFormTolvane FormTolvane(HomeFolder, Preload.get());
  Preload.reset();
  FormTolvane.FindGameAtFirstStart();
  FormTolvane.ShowAsStored();
  return QApplication::exec();
}
