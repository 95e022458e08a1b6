// Start-up measurement for the window, loaded into the tolvane program by LD_PRELOAD (see
// WindowFillBench): once the application object exists, it watches for the first paint of a
// top-level window, prints the time from the process's start to that frame and the resident
// memory, and quits. The program itself carries none of this.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// Quits after the first paint of a window has reached the screen.
class TFirstFrameProbe : public QObject {
protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && !Seen && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->isWindow()) {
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
  bool Seen = false;
};

void WatchFirstFrame() {
  QCoreApplication::instance()->installEventFilter(new TFirstFrameProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchFirstFrame)
