// tolvane: the window.
//
// The home folder (config.ini, chunks.dat, idents.lst, 1000010.dat, Dumps) is the program's
// own folder; TOLVANE_HOME names another one, for trying the program on a copy.
// TOLVANE_QUIT_AFTER_FIRST_FRAME=1 ends the program as soon as the window has been painted
// once, printing the time from process start to that frame, for start-up measurements.

#include "DesktopDialogs.h"
#include "FontColor.h"
#include "FormTolvane.h"
#include "StartupPreload.h"
#include "TextCodec.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// Milliseconds since the process started, from the kernel's own start time of the process.
double MillisecondsSinceProcessStart() {
  std::FILE* Stat = std::fopen("/proc/self/stat", "r");
  if (!Stat)
    return -1;
  char Buffer[1024] = {};
  const size_t Got = std::fread(Buffer, 1, sizeof Buffer - 1, Stat);
  std::fclose(Stat);
  Buffer[Got] = 0;
  // Field 22 (starttime, in clock ticks since boot) follows the ")" that ends field 2.
  const char* P = std::strrchr(Buffer, ')');
  if (!P)
    return -1;
  unsigned long long StartTicks = 0;
  int Field = 2;
  for (const char* Q = P + 1; *Q && Field < 22; ++Q)
    if (*Q == ' ' && ++Field == 22)
      StartTicks = std::strtoull(Q + 1, nullptr, 10);
  timespec Now{};
  clock_gettime(CLOCK_BOOTTIME, &Now);
  const double NowMs = Now.tv_sec * 1000.0 + Now.tv_nsec / 1e6;
  return NowMs - StartTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ResidentKilobytes() {
  std::FILE* Status = std::fopen("/proc/self/status", "r");
  if (!Status)
    return -1;
  char Line[256];
  long Kb = -1;
  while (std::fgets(Line, sizeof Line, Status))
    if (std::sscanf(Line, "VmRSS: %ld kB", &Kb) == 1)
      break;
  std::fclose(Status);
  return Kb;
}

// Quits after the first paint of the window has reached the screen.
class TFirstFrameProbe : public QObject {
public:
  explicit TFirstFrameProbe(QWidget* Window) : Window(Window) { Window->installEventFilter(this); }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == Window && Event->type() == QEvent::Paint && !Seen) {
      Seen = true;
      // The paint is flushed to the screen right after this event; quit on the next turn.
      QTimer::singleShot(0, [] {
        std::printf("first-frame-ms %.1f rss-kb %ld\n", MillisecondsSinceProcessStart(),
                    ResidentKilobytes());
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    return false;
  }

private:
  QWidget* Window;
  bool Seen = false;
};

// The home folder as a path ending in the separator, when it can be known before the
// application object exists: TOLVANE_HOME, or the folder of the running executable.
std::string EarlyHomeFolder() {
  namespace fs = std::filesystem;
  std::error_code Error;
  fs::path Folder;
  if (const char* Given = std::getenv("TOLVANE_HOME"); Given && *Given)
    Folder = fs::absolute(fs::path(Given), Error);
  else
    Folder = fs::read_symlink("/proc/self/exe", Error).parent_path();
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
  std::unique_ptr<TFirstFrameProbe> Probe;
  if (qEnvironmentVariableIntValue("TOLVANE_QUIT_AFTER_FIRST_FRAME") == 1)
    Probe = std::make_unique<TFirstFrameProbe>(&FormTolvane);
  FormTolvane.ShowAsStored();
  return QApplication::exec();
}
