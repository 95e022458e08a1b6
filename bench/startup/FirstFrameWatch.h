#pragma once
// What the start-up probes share: how long ago the system created this process (from the
// kernel's record of the process on Linux, from its creation time on Windows), and a watch that
// reports once the first window's first paint has reached the screen, then quits.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#endif

// Milliseconds since the system created this process.
inline double MillisecondsSinceProcessStart() {
#ifdef _WIN32
  FILETIME Created, Exited, Kernel, User, Now;
  if (!::GetProcessTimes(::GetCurrentProcess(), &Created, &Exited, &Kernel, &User))
    return -1;
  ::GetSystemTimeAsFileTime(&Now);
  const auto Ticks = [](const FILETIME& Time) {
    return (static_cast<unsigned long long>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime;
  };
  return static_cast<double>(Ticks(Now) - Ticks(Created)) / 1e4; // 100 ns ticks
#else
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
#endif
}

// Calls Report on the turn after the first paint of a top-level window (the paint reaches the
// screen right after its event), then quits the application.
class TFirstFrameWatch : public QObject {
public:
  explicit TFirstFrameWatch(std::function<void()> TheReport) : Report(std::move(TheReport)) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && !Seen && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->isWindow()) {
      Seen = true;
      QTimer::singleShot(0, [this] {
        Report();
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    return false;
  }

private:
  std::function<void()> Report;
  bool Seen = false;
};
