#include "cli/TerminalBusyHost.h"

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
#ifdef _WIN32
  EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL); // the guard gave SIGINT back
#else
  struct sigaction Current {};
  sigaction(SIGINT, nullptr, &Current);
  EXPECT_EQ(Current.sa_handler, SIG_DFL); // the guard gave SIGINT back
#endif
  TInterruptGuard Next; // a new guard starts without the old interruption
  EXPECT_FALSE(TInterruptGuard::Interrupted());
}

TEST(TerminalBusyHost, TicksOnlyInBusyModeAndKeepsTheLastStatus) {
  TTerminalBusyHost Host(false);
  EXPECT_FALSE(Host.TimerTicked());
  Host.SetStatus("one");
  Host.SetStatus("two");
  EXPECT_EQ(Host.LastStatus(), "two");
  Host.BeginBusy(10);
  Host.EndBusy();
  EXPECT_FALSE(Host.TimerTicked());
}

// A dump of the whole catalogue sets a status per chunk: the problems are told as they come and
// nothing else is kept.
TEST(TerminalBusyHost, WritesProblemsAsTheyComeAndKeepsOnlyTheLastStatus) {
  TTerminalBusyHost Host(false);
  Host.IsProblem = [](const std::string& Text) { return Text.rfind("Saved", 0) != 0; };
  ::testing::internal::CaptureStderr();
  Host.SetStatus("Saved: a");
  Host.SetStatus("Refused name: \"a/\x1B\"");
  Host.SetStatus("Saved: b");
  const std::string Err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Err, "tolvane-cli: Refused name: \"a/\xE2\x90\x9B\"\n");
  EXPECT_EQ(Host.ProblemsReported(), 1);
  EXPECT_EQ(Host.LastStatus(), "Saved: b");
}

} // namespace
