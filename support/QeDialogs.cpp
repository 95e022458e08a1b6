/*
 * Stands between code that wants message boxes, shell opening and long dates and the host that can
 * provide them. The host installs handlers through the Set functions; without one, a message goes
 * to stderr with a default answer, opening goes to DesktopOpen, and dates are written in English.
 * The window and module handles are only stored here for others to ask for. Date checking and the
 * shell's error texts need no host.
 */
#include "support/QeDialogs.h"

#include <cstdio>

namespace {

// The host's handlers and handles; the window sets them once at start-up.
TMessageBoxHandler MessageBoxHandler;
TShellOpenHandler ShellOpenHandler;
TLongDateFormatter LongDateFormatter;
THandle ShellOwner = nullptr;
THandle DialogOwner = nullptr;
THandle Module = nullptr;

} // namespace

// After the swap Handler holds the one installed before, so a caller can put it back later. An
// empty handler brings back the stderr fallback.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler) {
  std::swap(MessageBoxHandler, Handler);
  return Handler;
}

// The answer for a box closed without a choice, picked by the button bits alone, so icon or other
// flags do not matter: Cancel or No where the box offers one, else OK.
int32_t DismissedAnswer(uint32_t Flags) {
  switch (Flags & kMbButtonMask) {
  case kMbOkCancel:
    return kIdCancel;
  case kMbYesNo:
    return kIdNo;
  default:
    return kIdOk;
  }
}

int32_t ShowMessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags,
                       THandle Owner) {
  if (MessageBoxHandler)
    return MessageBoxHandler(Text, Caption, Flags, Owner);
  // Nobody can answer here, so the caller gets the answer of a dismissed box and goes on without
  // waiting.
  std::fprintf(stderr, "%s%s%s\n", Caption.c_str(), Caption.empty() ? "" : ": ", Text.c_str());
  return DismissedAnswer(Flags);
}

std::string ShellErrorText(int32_t Code) {
  switch (Code) {
  case kShellFileNotFound:
    return "The system cannot find the file specified";
  case kShellPathNotFound:
    return "The system cannot find the path specified";
  case kShellAccessDenied:
    return "Access is denied";
  case kShellOutOfMemory:
    return "Not enough memory resources are available to process this command";
  case kShellBadFormat:
    return "An attempt was made to load a program with an incorrect format";
  case kShellNoAssociation:
    return "No application is associated with the specified file for this operation";
  default:
    // An empty text tells the caller that the code has no message here.
    return {};
  }
}

TShellOpenHandler SetShellOpenHandler(TShellOpenHandler Handler) {
  std::swap(ShellOpenHandler, Handler);
  return Handler;
}

int32_t ShellOpen(const std::string& FileName, const std::string& Parameters,
                  const std::string& Directory, int32_t ShowCmd) {
  if (ShellOpenHandler)
    return ShellOpenHandler(FileName, Parameters, Directory, ShowCmd);
  // ShowCmd is dropped on this way; only an installed handler receives it.
  return DesktopOpen(FileName, Parameters, Directory);
}

void SetShellOwnerWindow(THandle Window) {
  ShellOwner = Window;
}
THandle ShellOwnerWindow() {
  return ShellOwner;
}

void SetDialogOwner(THandle Owner, THandle NewModule) {
  DialogOwner = Owner;
  // A null module keeps the one set before, while a null Owner does clear the owner, so the owner
  // can change without the module being repeated.
  if (NewModule)
    Module = NewModule;
}
THandle DialogOwnerWindow() {
  return DialogOwner;
}
THandle DialogModule() {
  return Module;
}

bool IsValidDate(int Year, int Month, int Day) {
  if (Year < 1 || Month < 1 || Month > 12 || Day < 1)
    return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. The month was checked above, so the
  // index below stays within the table.
  const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Day <= kDays[Month - 1] + (Month == 2 && Leap ? 1 : 0);
}

TLongDateFormatter SetLongDateFormatter(TLongDateFormatter Formatter) {
  std::swap(LongDateFormatter, Formatter);
  return Formatter;
}

// Packed holds the day in its lowest byte, then the month, then the years since 2000; the top byte
// is ignored. 0x18021D is year 24, month 2, day 29: "24.02.29" when Short, else "February 29,
// 2024" without a formatter.
std::string FormatBuildDate(uint32_t Packed, bool Short) {
  const int Year = (Packed >> 16) & 0xFF;
  const int Month = (Packed >> 8) & 0xFF;
  const int Day = Packed & 0xFF;
  char Text[32];
  // The short form is written without a date check, so zero parts come out as "00.00.00"; the long
  // form gives an empty text for an impossible date.
  if (Short) {
    std::snprintf(Text, sizeof Text, "%.2d.%.2d.%.2d", Year, Month, Day);
    return Text;
  }
  // This check also guards the month's use as an index into kMonths below, and a formatter gets
  // only dates that exist.
  if (!IsValidDate(2000 + Year, Month, Day))
    return {};
  if (LongDateFormatter)
    return LongDateFormatter(2000 + Year, Month, Day);
  static constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
  std::snprintf(Text, sizeof Text, "%s %d, %d", kMonths[Month - 1], Day, 2000 + Year);
  return Text;
}
