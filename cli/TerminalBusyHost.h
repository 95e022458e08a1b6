#pragma once
// tolvane-cli's host of the core's long loops: a one-line progress display on stderr (only
// when stderr is a terminal) and Ctrl+C as the abort.

#include "support/BusyHost.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// While one of these exists, the first SIGINT asks the running loop to stop (its abort check
// answers true from then on) instead of ending the program; a second one ends it as usual.
class TInterruptGuard {
public:
  TInterruptGuard();
  ~TInterruptGuard();
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

  static bool Interrupted();
};

class TTerminalBusyHost : public TBusyHost {
public:
  // ShowProgress: draw the progress line (the caller passes whether stderr is a terminal).
  explicit TTerminalBusyHost(bool ShowProgress);
  ~TTerminalBusyHost() override;

  void SetWaitCursor(bool) override {}
  void BeginBusy(int32_t Maximum) override;
  void EndBusy() override;
  bool EscapePressed() override;
  bool TimerTicked() override;
  void SetProgress(int32_t Position, const std::string& Label) override;
  void SetStatus(const std::string& Text) override;
  void SetEntryCount(int32_t Count) override;
  void Pump() override;

  // Status texts that tell of a problem are written to stderr as they come ("tolvane-cli: "
  // and the text); the command says which. Nothing else of them is kept but the last one, so
  // a loop over the whole catalogue holds no text per chunk.
  std::function<bool(const std::string&)> IsProblem;
  const std::string& LastStatus() const { return Last; }
  int64_t ProblemsReported() const { return Problems; }
  bool AbortRequested() const { return Aborted; }

private:
  void Draw();
  void ClearLine();

  bool Show;
  bool Busy = false;
  bool Aborted = false;
  int32_t Maximum = 0;
  int32_t Position = 0;
  int32_t EntryCount = -1;
  std::string Label;
  size_t DrawnWidth = 0;
  std::chrono::steady_clock::time_point NextTick;
  std::string Last;
  int64_t Problems = 0;
};
