// Linked into a copy of the program (tolvane-startup-probe) for bench/windows-vs-linux.sh: at
// the first paint of a top-level window it prints the time since the process was created and
// quits. The same code on Linux and Windows, where no library can be preloaded into a static
// program.

#include "bench/startup/ProcessAge.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class TFirstFrameTimer : public QObject {
protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && !Seen && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->isWindow()) {
      Seen = true;
      // The paint reaches the screen right after this event; quit on the next turn.
      QTimer::singleShot(0, [] {
        std::printf("first-frame-ms %.1f\n", MillisecondsSinceProcessStart());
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
  QCoreApplication::instance()->installEventFilter(new TFirstFrameTimer);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchFirstFrame)
