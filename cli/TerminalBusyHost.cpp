/*
 * Shows a long loop's progress as one stderr line redrawn in place, and turns Ctrl+C into an abort
 * the loop can poll. SetProgress and SetEntryCount only store values; BeginBusy and Pump write the
 * line through Draw, and only in busy mode. DrawnWidth, the length last drawn, lets Draw and
 * ClearLine blank out what the previous line left behind.
 */
#include "cli/TerminalBusyHost.h"

#include "support/Platform.h"
#include "support/PrintableText.h"

#include <csignal>
#include <cstdio>

namespace {

// Volatile sig_atomic_t, since the handler can run between any two steps of the loop; it does
// nothing but this one store.
volatile std::sig_atomic_t InterruptFlag = 0;

extern "C" void OnInterrupt(int) {
  InterruptFlag = 1;
}

constexpr auto kTickPeriod = std::chrono::milliseconds(250);

} // namespace

TInterruptGuard::TInterruptGuard() {
  // Cleared before the handler goes in, so an interrupt from an earlier guard does not stop the
  // new run.
  InterruptFlag = 0;
  CatchInterrupt(OnInterrupt);
}

TInterruptGuard::~TInterruptGuard() {
  ReleaseInterrupt();
}

bool TInterruptGuard::Interrupted() {
  return InterruptFlag != 0;
}

TTerminalBusyHost::TTerminalBusyHost(bool ShowProgress) : Show(ShowProgress) {}

TTerminalBusyHost::~TTerminalBusyHost() {
  ClearLine();
}

void TTerminalBusyHost::BeginBusy(int32_t NewMaximum) {
  Busy = true;
  Maximum = NewMaximum;
  Position = 0;
  Label = "Initialising...";
  NextTick = std::chrono::steady_clock::now() + kTickPeriod;
  Draw();
}

void TTerminalBusyHost::EndBusy() {
  Busy = false;
  ClearLine();
}

bool TTerminalBusyHost::EscapePressed() {
  if (TInterruptGuard::Interrupted())
    Aborted = true;
  return Aborted;
}

bool TTerminalBusyHost::TimerTicked() {
  if (!Busy)
    return false; // as in the window: the timer only runs in busy mode
  auto Now = std::chrono::steady_clock::now();
  if (Now < NextTick)
    return false;
  // Counted from now, not from the missed deadline: a loop held up for a second gets one tick, not
  // four.
  NextTick = Now + kTickPeriod;
  return true;
}

void TTerminalBusyHost::SetProgress(int32_t NewPosition, const std::string& NewLabel) {
  Position = NewPosition;
  Label = NewLabel;
}

void TTerminalBusyHost::SetStatus(const std::string& Text) {
  Last = Text;
  if (!IsProblem || !IsProblem(Text))
    return;
  ++Problems;
  ClearLine(); // the progress line comes back at the next tick
  std::fprintf(stderr, "tolvane-cli: %s\n", Utf8ForOutput(Text, TOutputKind::Field).c_str());
  std::fflush(stderr);
}

void TTerminalBusyHost::SetEntryCount(int32_t Count) {
  EntryCount = Count;
}

void TTerminalBusyHost::Pump() {
  Draw();
}

void TTerminalBusyHost::Draw() {
  if (!Show || !Busy)
    return;
  std::string Line = Label;
  if (Maximum > 0) {
    // Widened before the multiplication, as a position of 30,000,000 times 100 no longer fits 32
    // bits. 3 of 8 gives 37.
    int64_t Percent = static_cast<int64_t>(Position) * 100 / Maximum;
    Line += "  [" + std::to_string(Percent < 0 ? 0 : (Percent > 100 ? 100 : Percent)) + "%]";
  }
  if (EntryCount >= 0)
    Line += "  " + std::to_string(EntryCount) + " Entries";
  std::string Padding(Line.size() < DrawnWidth ? DrawnWidth - Line.size() : 0, ' ');
  std::fprintf(stderr, "\r%s%s", Line.c_str(), Padding.c_str());
  std::fflush(stderr);
  DrawnWidth = Line.size();
}

void TTerminalBusyHost::ClearLine() {
  if (!Show || DrawnWidth == 0)
    return;
  std::fprintf(stderr, "\r%s\r", std::string(DrawnWidth, ' ').c_str());
  std::fflush(stderr);
  DrawnWidth = 0;
}
