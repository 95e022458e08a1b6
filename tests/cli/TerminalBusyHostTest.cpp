#include "cli/TerminalBusyHost.h"
#include "cli/TextOutput.h"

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

TEST(Utf8ForOutput, DecodesAndKeepsControlsOutOfTerminalsAndRows) {
  struct Case {
    const char* Text;
    const char* AsText;
    const char* AsField;
  };
  const Case Cases[] = {
      {"plain", "plain", "plain"},
      {"\x80", "\xE2\x82\xAC", "\xE2\x82\xAC"}, // euro sign
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xFF\xD8", "\xC3\xBF\xC3\x98", "\xC3\xBF\xC3\x98"},
      {"\x81", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},          // undefined in Windows-1252
      {"\x1B[2J", "\xE2\x90\x9B[2J", "\xE2\x90\x9B[2J"}, // ESC as its control picture
      {"a\tb\r\nc", "a\tb\r\nc",
       "a\xE2\x90\x89"
       "b\xE2\x90\x8D\xE2\x90\x8A"
       "c"},
      {"\x7F", "\xE2\x90\xA1", "\xE2\x90\xA1"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Utf8ForOutput(C.Text, TOutputKind::Text), C.AsText) << C.Text;
    EXPECT_EQ(Utf8ForOutput(C.Text, TOutputKind::Field), C.AsField) << C.Text;
  }
  EXPECT_EQ(Utf8ForOutput(std::string_view("\0", 1), TOutputKind::Text), "\xE2\x90\x80");
}

TEST(PrintableUtf8, KeepsCharactersAndShowsControlsAndWhatIsNoUtf8) {
  const struct {
    const char* Text;
    const char* AsText;
    const char* AsField;
  } Cases[] = {
      {"/home/\xC3\xA9t\xC3\xA9/\xE2\x82\xAC", "/home/\xC3\xA9t\xC3\xA9/\xE2\x82\xAC",
       "/home/\xC3\xA9t\xC3\xA9/\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // beyond U+FFFF, whole
      {"a\x1B]0;x\a", "a\xE2\x90\x9B]0;x\xE2\x90\x87", "a\xE2\x90\x9B]0;x\xE2\x90\x87"},
      {"a\tb\r\nc", "a\tb\r\nc",
       "a\xE2\x90\x89"
       "b\xE2\x90\x8D\xE2\x90\x8A"
       "c"},
      {"\xC2\x9B"
       "2J",
       "\xEF\xBF\xBD"
       "2J",
       "\xEF\xBF\xBD"
       "2J"},                                       // CSI, a C1 control
      {"\xC0\x9B", "\xE2\x90\x9B", "\xE2\x90\x9B"}, // ESC spelt in two bytes
      {"\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD", "\xEF\xBF\xBDt\xEF\xBF\xBD"}, // no UTF-8
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // cut short
      {"\x7F", "\xE2\x90\xA1", "\xE2\x90\xA1"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(PrintableUtf8(C.Text, TOutputKind::Text), C.AsText) << C.Text;
    EXPECT_EQ(PrintableUtf8(C.Text, TOutputKind::Field), C.AsField) << C.Text;
  }
}

} // namespace
