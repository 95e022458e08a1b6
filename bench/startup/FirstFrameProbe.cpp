// Start-up measurement for the window, loaded into the tolvane program by LD_PRELOAD (see
// WindowFillBench): once the application object exists, it watches for the first paint of a
// top-level window, prints the time from the process's start to that frame and the resident
// memory, and quits. The program itself carries none of this.

#include "bench/startup/FirstFrameWatch.h"

#include <QCoreApplication>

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


void WatchFirstFrame() {
  QCoreApplication::instance()->installEventFilter(new TFirstFrameWatch(
      [] {
        std::printf("first-frame-ms %.1f rss-kb %ld\n", MillisecondsSinceProcessStart(),
                    ResidentKilobytes());
      }));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchFirstFrame)
