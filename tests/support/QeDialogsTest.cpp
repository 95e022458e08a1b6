/*
 * Checks how build dates become text, how message boxes and shell requests reach replaceable
 * handlers, and how files and programs are opened or started. The formatter and the handlers are
 * state shared by the whole process. Their setters return the previous value, and the tests that
 * install one put the old one back at the end, so that later tests do not meet it. The DesktopOpen
 * and SpawnDetached tests install no handler and work on real paths and processes.
 */
#include "support/QeDialogs.h"

#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

TEST(FormatBuildDate, ShortAndLongForms) {
  // The date is packed one byte a part: 722437 is 0x0B0605, so year 11, month 6, day 5. The long
  // form counts the year from 2000.
  EXPECT_EQ(FormatBuildDate(722437, true), "11.06.05");
  // The short form prints the three bytes without checking them as a date, while the long form
  // gives an empty string for the same value.
  EXPECT_EQ(FormatBuildDate(0, true), "00.00.00");
  EXPECT_EQ(FormatBuildDate(0xFF0B0605, true), "11.06.05"); // the top byte is not part of it
  EXPECT_EQ(FormatBuildDate(0x00FF0C1F, true), "255.12.31");
  EXPECT_EQ(FormatBuildDate(722437, false), "June 5, 2011");
  EXPECT_EQ(FormatBuildDate(0, false), "");
  EXPECT_EQ(FormatBuildDate(0x0B021D, false), ""); // 29 February 2011
  EXPECT_EQ(FormatBuildDate(0x0C021D, false), "February 29, 2012");
  EXPECT_EQ(FormatBuildDate(0x0B0D01, false), ""); // month 13
}

TEST(FormatBuildDate, LongFormUsesTheInstalledFormatter) {
  TLongDateFormatter Old = SetLongDateFormatter([](int Y, int M, int D) {
    return std::to_string(D) + "/" + std::to_string(M) + "/" + std::to_string(Y);
  });
  EXPECT_EQ(FormatBuildDate(722437, false), "5/6/2011");
  // Day 0 of June: had the lambda been called, the result would be "0/6/2011".
  EXPECT_EQ(FormatBuildDate(0x0B0600, false), ""); // invalid dates never reach the formatter
  SetLongDateFormatter(Old);
}

TEST(ShowMessageBox, GoesToTheHandlerOrIsDismissed) {
  std::string Seen;
  TMessageBoxHandler Old = SetMessageBoxHandler(
      [&](const std::string& Text, const std::string& Caption, uint32_t Flags, THandle) {
        Seen = Caption + "|" + Text + "|" + std::to_string(Flags);
        return kIdYes;
      });
  EXPECT_EQ(ShowMessageBox("Sure?", "Continue?", kMbIconWarning | kMbYesNo), kIdYes);
  // The flags arrive joined in one number: 48 for the warning icon plus 4 for the Yes/No buttons.
  EXPECT_EQ(Seen, "Continue?|Sure?|52");
  // An empty handler means nobody can answer, so each box below returns the most cautious answer
  // its buttons offer: OK where there is nothing else, otherwise Cancel or No.
  SetMessageBoxHandler({});
  EXPECT_EQ(ShowMessageBox("x", "", kMbIconError | kMbOk), kIdOk);
  EXPECT_EQ(ShowMessageBox("x", "", kMbIconWarning | kMbOkCancel), kIdCancel);
  EXPECT_EQ(ShowMessageBox("x", "", kMbIconWarning | kMbYesNo), kIdNo);
  // The lambda given above held a reference to Seen, so no handler of this test may outlive it.
  SetMessageBoxHandler(Old);
}

TEST(SetDialogOwner, ANullModuleKeepsTheModule) {
  int Window = 0, ModuleA = 0;
  SetDialogOwner(&Window, &ModuleA);
  // The window is taken as given, null included; only the module keeps its earlier value.
  SetDialogOwner(nullptr, nullptr);
  EXPECT_EQ(DialogOwnerWindow(), nullptr);
  EXPECT_EQ(DialogModule(), &ModuleA);
}

TEST(ShellOpen, GoesToTheHandler) {
  std::string Seen;
  TShellOpenHandler Old =
      SetShellOpenHandler([&](const std::string& File, const std::string& Parameters,
                              const std::string& Directory, int32_t Show) {
        Seen = File + "|" + Parameters + "|" + Directory + "|" + std::to_string(Show);
        return 3;
      });
  // The handler's own result, 3, must come back unchanged.
  EXPECT_EQ(ShellOpen("a.txt", "", "/tmp", kSwShowNormal), 3);
  EXPECT_EQ(Seen, "a.txt||/tmp|1");
  SetShellOpenHandler(Old);
}

TEST(DesktopOpen, AMissingFileIsReportedWithoutStartingAnything) {
  TTempFolder Temp("desktopopen");
  EXPECT_EQ(DesktopOpen(Temp.File("missing.txt"), "", ""), kShellFileNotFound);
  EXPECT_EQ(DesktopOpen("", "", ""), kShellFileNotFound);
  // Parameters make no difference: a missing program is reported like a missing document.
  EXPECT_EQ(DesktopOpen(Temp.File("no-such-program"), "-x", ""), kShellFileNotFound);
  EXPECT_FALSE(ShellErrorText(kShellFileNotFound).empty());
  EXPECT_TRUE(ShellErrorText(99).empty());
}

TEST(SpawnDetached, RunsTheProgramWithItsArgumentsInTheFolder) {
  TTempFolder Temp("spawn");
  // A relative name: the entry appears only if the folder was applied.
#ifdef _WIN32
  ASSERT_EQ(SpawnDetached({"cmd", "/c", "mkdir", "made by child"}, Temp.Path()), kShellOk);
#else
  // The name with blanks is a single argument. Were it split on the way, touch would make three
  // entries and the one awaited below would never appear.
  ASSERT_EQ(SpawnDetached({"touch", "made by child"}, Temp.Path()), kShellOk);
#endif
  bool Appeared = false;
  // The child runs on its own and may finish after SpawnDetached has returned, so its entry is
  // polled for, up to 500 times 20 ms, about 10 seconds.
  for (int i = 0; i < 500 && !Appeared; ++i) {
    Appeared = std::filesystem::exists(Temp.File("made by child"));
    if (!Appeared)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Appeared);
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
  TTempFolder Temp("spawnfail");
  EXPECT_EQ(SpawnDetached({Temp.File("absent")}, ""), kShellFileNotFound);
  EXPECT_EQ(SpawnDetached({"no-such-program-anywhere-here"}, ""), kShellFileNotFound);
  // Only failure is asked for here, not which code: as with ShellExecute, results up to 32 are
  // errors.
  EXPECT_LE(SpawnDetached({"true"}, Temp.File("absent-folder")), 32);
  EXPECT_EQ(SpawnDetached({}, ""), kShellFileNotFound);
}

} // namespace
