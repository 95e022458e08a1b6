#pragma once
// One busy mode over several passes run one after the other (a scan and the hash pass that
// follows it): each pass's BeginBusy restarts the gauge, but only the end of this object ends
// busy mode, so that the menus stay disabled and Esc keeps its meaning between the passes.
// Everything else goes to the host as it is.

#include "support/BusyHost.h"

#include <string>

class TBusyPasses : public TBusyHost {
public:
  explicit TBusyPasses(TBusyHost& Host) : Host(Host), Scope(Host, true, 0) {}

  void SetWaitCursor(bool Waiting) override { Host.SetWaitCursor(Waiting); }
  void BeginBusy(int32_t Maximum) override { Host.BeginBusy(Maximum); }
  void EndBusy() override {} // the scope's end ends it
  bool EscapePressed() override { return Host.EscapePressed(); }
  bool TimerTicked() override { return Host.TimerTicked(); }
  void SetProgress(int32_t Position, const std::string& Label) override {
    Host.SetProgress(Position, Label);
  }
  void SetStatus(const std::string& Text) override {
    Status = Text;
    Host.SetStatus(Text);
  }
  void SetEntryCount(int32_t Count) override { Host.SetEntryCount(Count); }
  void Pump() override { Host.Pump(); }
  bool Closing() override { return Host.Closing(); }

  // What the last pass said last, for the next one to add to.
  const std::string& LastStatus() const { return Status; }

private:
  TBusyHost& Host;
  TBusyScope Scope;
  std::string Status;
};
