#include "TerminalBusyHost.h"
#include "TextOutput.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(InterruptGuard, CtrlCAsksTheLoopToStopInsteadOfEndingTheProgram) {
  TTerminalBusyHost Host(false);
  {
    TInterruptGuard Guard;
    EXPECT_FALSE(Host.EscapePressed());
    std::raise(SIGINT);
    EXPECT_TRUE(TInterruptGuard::Interrupted());
    EXPECT_TRUE(Host.EscapePressed());
    EXPECT_TRUE(Host.EscapePressed()); // the loop's next check too
    EXPECT_TRUE(Host.AbortRequested());
  }
  struct sigaction Current {};
  sigaction(SIGINT, nullptr, &Current);
  EXPECT_EQ(Current.sa_handler, SIG_DFL); // the guard gave SIGINT back
  TInterruptGuard Next;                   // a new guard starts without the old interruption
  EXPECT_FALSE(TInterruptGuard::Interrupted());
}

TEST(TerminalBusyHost, TicksOnlyInBusyModeAndKeepsEveryStatus) {
  TTerminalBusyHost Host(false);
  EXPECT_FALSE(Host.TimerTicked());
  Host.SetStatus("one");
  Host.SetStatus("two");
  EXPECT_EQ(Host.Statuses(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Host.LastStatus(), "two");
  Host.BeginBusy(10);
  Host.EndBusy();
  EXPECT_FALSE(Host.TimerTicked());
}

TEST(Utf8FromWindows1252, DecodesAndKeepsControlsOffTheTerminal) {
  struct Case {
    const char* Text;
    const char* Piped;
    const char* Terminal;
  };
  const Case Cases[] = {
      {"plain", "plain", "plain"},
      {"\x80", "\xE2\x82\xAC", "\xE2\x82\xAC"}, // euro sign
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xFF\xD8", "\xC3\xBF\xC3\x98", "\xC3\xBF\xC3\x98"},
      {"\x81", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // undefined in Windows-1252
      {"\x1B[2J", "\x1B[2J", "\xE2\x90\x9B[2J"}, // ESC shown as its control picture
      {"a\tb\r\nc", "a\tb\r\nc", "a\tb\r\nc"},
      {"\x7F", "\x7F", "\xE2\x90\xA1"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Utf8FromWindows1252(C.Text, false), C.Piped) << C.Text;
    EXPECT_EQ(Utf8FromWindows1252(C.Text, true), C.Terminal) << C.Text;
  }
  EXPECT_EQ(Utf8FromWindows1252(std::string_view("\0", 1), true), "\xE2\x90\x80");
}

} // namespace
