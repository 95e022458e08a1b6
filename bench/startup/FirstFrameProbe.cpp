// Start-up measurement for the window, loaded into the tolvane program by LD_PRELOAD (see
// WindowFillBench): once the application object exists, it watches for the first paint of a
// top-level window, prints the time from the process's start to that frame and the resident
// memory, and quits. The program itself carries none of this.

#include "bench/startup/ProcessAge.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {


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
