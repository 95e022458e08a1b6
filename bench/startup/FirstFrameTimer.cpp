// Linked into a copy of the program (tolvane-startup-probe) for bench/windows-vs-linux.sh: at
// the first paint of a top-level window it prints the time since the process was created and
// quits. The same code on Linux and Windows, where no library can be preloaded into a static
// program.

#include "bench/startup/FirstFrameWatch.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void WatchFirstFrame() {
  QCoreApplication::instance()->installEventFilter(new TFirstFrameWatch(
      [] { std::printf("first-frame-ms %.1f\n", MillisecondsSinceProcessStart()); }));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchFirstFrame)
