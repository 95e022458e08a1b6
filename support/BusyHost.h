#pragma once
// What a long loop needs from whoever runs it: the window, the CLI or a test.
// Loops are written once in the core against this interface.

#include <cstdint>
#include <string>

struct TBusyHost {
  virtual ~TBusyHost() = default;

  virtual void SetWaitCursor(bool Waiting) = 0; // hourglass on/off around a long operation
  virtual void BeginBusy(int32_t Maximum) = 0;  // progress panel shown, seven items disabled
  virtual void EndBusy() = 0;
  virtual bool EscapePressed() = 0; // the Esc abort check, asked at the top of each item
  virtual bool TimerTicked() = 0;   // the 250 ms tick; only ticks while busy mode is on
  virtual void SetProgress(int32_t Position, const std::string& Label) = 0;
  virtual void SetStatus(const std::string& Text) = 0; // Info_Label
  virtual void SetEntryCount(int32_t Count) = 0;       // Info_Panel: Count + " Entries"
  virtual void Pump() = 0;                             // let the host process its pending events
  // The host is going away (its window was closed): loops that take no Esc stop as well.
  virtual bool Closing() { return false; }
};

// The hourglass and, when asked, busy mode, restored on every path out of a scope.
class TBusyScope {
public:
  TBusyScope(TBusyHost& Host, bool EnterBusy, int32_t Maximum) : Host(Host), Busy(EnterBusy) {
    Host.SetWaitCursor(true);
    if (Busy)
      Host.BeginBusy(Maximum);
  }
  ~TBusyScope() {
    if (Busy)
      Host.EndBusy();
    Host.SetWaitCursor(false);
  }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

private:
  TBusyHost& Host;
  bool Busy;
};

// A host that does nothing and never aborts: for callers that run a loop without any display.
struct TSilentBusyHost : TBusyHost {
  void SetWaitCursor(bool) override {}
  void BeginBusy(int32_t) override {}
  void EndBusy() override {}
  bool EscapePressed() override { return false; }
  bool TimerTicked() override { return false; }
  void SetProgress(int32_t, const std::string&) override {}
  void SetStatus(const std::string&) override {}
  void SetEntryCount(int32_t) override {}
  void Pump() override {}
};

// A silent host that keeps the last status: what a step on another thread says, told later by
// the thread that owns the real host.
struct TStatusKeeper : TSilentBusyHost {
  std::string Status;
  void SetStatus(const std::string& Text) override { Status = Text; }
};

// A host that hands everything on to another and keeps the last status it was given: the base
// of hosts that change one part of another's behaviour, or add to what an operation said.
class TStatusRecordingHost : public TBusyHost {
public:
  explicit TStatusRecordingHost(TBusyHost& Inner) : Inner(Inner) {}

  void SetWaitCursor(bool Waiting) override { Inner.SetWaitCursor(Waiting); }
  void BeginBusy(int32_t Maximum) override { Inner.BeginBusy(Maximum); }
  void EndBusy() override { Inner.EndBusy(); }
  bool EscapePressed() override { return Inner.EscapePressed(); }
  bool TimerTicked() override { return Inner.TimerTicked(); }
  void SetProgress(int32_t Position, const std::string& Label) override {
    Inner.SetProgress(Position, Label);
  }
  void SetStatus(const std::string& Text) override {
    Status = Text;
    Inner.SetStatus(Text);
  }
  void SetEntryCount(int32_t Count) override { Inner.SetEntryCount(Count); }
  void Pump() override { Inner.Pump(); }
  bool Closing() override { return Inner.Closing(); }

  TBusyHost& Host() const { return Inner; }
  const std::string& LastStatus() const { return Status; }

private:
  TBusyHost& Inner;
  std::string Status;
};
