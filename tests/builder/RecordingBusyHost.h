#pragma once
// A busy host for tests: answers the abort check and the timer tick from a script and records
// every call in order, so a test can check the texts a loop shows and where it shows them.
//
//   TRecordingBusyHost Host;
//   Host.TickEvery = 1;            // every tick query answers true
//   Host.AbortAtEscapeQuery = 3;   // the third abort check answers true
//   RunTheLoop(Host);
//   EXPECT_EQ(Host.LastStatus(), "RDB Scan Aborted");
//   EXPECT_EQ(Host.Calls[0], "Cursor on");
//
// Calls are recorded as texts: "Cursor on", "Cursor off", "BeginBusy <Maximum>", "EndBusy",
// "Escape?" (an abort check), "Tick" (a tick query that answered true; false answers are
// counted in TickQueries only), "Progress <Position> <Label>", "Status <Text>",
// "Entries <Count>", "Pump", "Closing!" (a closing check that answered true).

#include "support/BusyHost.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

struct TRecordingBusyHost : TBusyHost {
  // ---- the script -------------------------------------------------------------------------
  // Abort-check numbers (1-based, counted over the host's life) that answer true.
  std::set<int64_t> EscapeAt;
  // The first abort check answering true, and every one after it (0: none).
  int64_t AbortAtEscapeQuery = 0;
  // Tick-query numbers (1-based) that answer true, and/or every TickEvery-th query (0: none).
  std::set<int64_t> TickAt;
  int64_t TickEvery = 0;
  // As the window's timer, ticks come only while busy mode is on (a loop that does not enter
  // busy mode itself ticks only inside another operation's busy mode). Off: ticks regardless.
  bool TicksOnlyWhenBusy = true;
  // Recording "Escape?" for every item of a large loop costs memory; off records only answers
  // that were true (as "Escape!").
  bool RecordEscapeQueries = true;
  // Runs inside each Pump, like a command the user starts while the loop runs.
  std::function<void()> OnPump;
  // What Closing() answers: a test sets it, typically from OnPump, as a window closed meanwhile.
  bool ClosingNow = false;

  // ---- what happened ----------------------------------------------------------------------
  std::vector<std::string> Calls;
  int64_t EscapeQueries = 0;
  int64_t TickQueries = 0;
  bool Busy = false;
  bool Waiting = false;
  int BusyDepth = 0; // BeginBusy calls minus EndBusy calls (busy mode itself does not nest)

  void SetWaitCursor(bool On) override {
    Waiting = On;
    Calls.push_back(On ? "Cursor on" : "Cursor off");
  }
  void BeginBusy(int32_t Maximum) override {
    Busy = true;
    ++BusyDepth;
    Calls.push_back("BeginBusy " + std::to_string(Maximum));
  }
  void EndBusy() override {
    Busy = false;
    --BusyDepth;
    Calls.push_back("EndBusy");
  }
  bool EscapePressed() override {
    ++EscapeQueries;
    bool Pressed = EscapeAt.count(EscapeQueries) != 0 ||
                   (AbortAtEscapeQuery > 0 && EscapeQueries >= AbortAtEscapeQuery);
    if (RecordEscapeQueries)
      Calls.push_back("Escape?");
    if (Pressed)
      Calls.push_back("Escape!");
    return Pressed;
  }
  bool TimerTicked() override {
    ++TickQueries;
    bool Ticked = TickAt.count(TickQueries) != 0 || (TickEvery > 0 && TickQueries % TickEvery == 0);
    if (TicksOnlyWhenBusy && !Busy)
      Ticked = false;
    if (Ticked)
      Calls.push_back("Tick");
    return Ticked;
  }
  void SetProgress(int32_t Position, const std::string& Label) override {
    Calls.push_back("Progress " + std::to_string(Position) + " " + Label);
  }
  void SetStatus(const std::string& Text) override { Calls.push_back("Status " + Text); }
  void SetEntryCount(int32_t Count) override {
    Calls.push_back("Entries " + std::to_string(Count));
  }
  void Pump() override {
    Calls.push_back("Pump");
    if (OnPump)
      OnPump();
  }
  bool Closing() override {
    if (ClosingNow)
      Calls.push_back("Closing!");
    return ClosingNow;
  }

  // ---- helpers for checks -----------------------------------------------------------------
  // The calls that start with Prefix, with the prefix and its blank removed.
  std::vector<std::string> Texts(const std::string& Prefix) const {
    std::vector<std::string> Found;
    for (const std::string& Call : Calls)
      if (Call.rfind(Prefix + " ", 0) == 0)
        Found.push_back(Call.substr(Prefix.size() + 1));
    return Found;
  }
  std::vector<std::string> Statuses() const { return Texts("Status"); }
  std::string LastStatus() const {
    auto All = Statuses();
    return All.empty() ? std::string() : All.back();
  }
  // The calls without the abort-check queries: the visible effects and their order.
  std::vector<std::string> Effects() const {
    std::vector<std::string> Found;
    std::copy_if(Calls.begin(), Calls.end(), std::back_inserter(Found),
                 [](const std::string& Call) { return Call != "Escape?"; });
    return Found;
  }
  // What the user sees, in order: the effects without the queries ("Escape?", "Escape!" and
  // "Tick"). A loop whose dumps finish on other threads tells their statuses by the next pump.
  std::vector<std::string> Shown() const {
    std::vector<std::string> Found;
    std::copy_if(Calls.begin(), Calls.end(), std::back_inserter(Found),
                 [](const std::string& Call) {
                   return Call != "Escape?" && Call != "Escape!" && Call != "Tick";
                 });
    return Found;
  }
  size_t CountOf(const std::string& Call) const {
    return static_cast<size_t>(std::count(Calls.begin(), Calls.end(), Call));
  }
};
