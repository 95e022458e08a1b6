#pragma once
// Message boxes, shell opening and the build date: the program's thin layer over the desktop.
// The core calls these functions only; whoever hosts it (the window, the CLI, a test) installs
// the handlers that actually show or open something.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A window or module handle of the host; nullptr means none.
using THandle = void*;

// Message box flags and results, with the values callers have always passed and tested.
constexpr uint32_t kMbOk = 0x00;
constexpr uint32_t kMbOkCancel = 0x01;
constexpr uint32_t kMbYesNo = 0x04;
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kMbButtonMask = 0x0F;
constexpr uint32_t kMbIconMask = 0xF0;
constexpr int32_t kIdOk = 1;
constexpr int32_t kIdCancel = 2;
constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;

// Shows a modal box and returns the id of the button that closed it. Owner nullptr: the host
// picks the window in front.
using TMessageBoxHandler = std::function<int32_t(
    const std::string& Text, const std::string& Caption, uint32_t Flags, THandle Owner)>;
// Installs Handler (empty: none) and returns the one it replaces. Without a handler the box is
// written to stderr and answered as if dismissed: OK for a lone OK button, else Cancel or No.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler);
int32_t ShowMessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags,
                       THandle Owner = nullptr);
// The answer a box gets when nobody can see it.
int32_t DismissedAnswer(uint32_t Flags);

// Results of ShellOpen: above 32 is success, 32 or below one of these failure codes.
constexpr int32_t kShellOk = 42;
constexpr int32_t kShellFileNotFound = 2;
constexpr int32_t kShellPathNotFound = 3;
constexpr int32_t kShellAccessDenied = 5;
constexpr int32_t kShellOutOfMemory = 8;
constexpr int32_t kShellBadFormat = 11;
constexpr int32_t kShellNoAssociation = 31;
// A one-line text for a failure code, empty for an unknown one.
std::string ShellErrorText(int32_t Code);

constexpr int32_t kSwShowNormal = 1;

// Opens FileName with its default application, or runs it with Parameters when there are
// any, in Directory (empty: the current one). Never blocks on the program it starts.
using TShellOpenHandler =
    std::function<int32_t(const std::string& FileName, const std::string& Parameters,
                          const std::string& Directory, int32_t ShowCmd)>;
TShellOpenHandler SetShellOpenHandler(TShellOpenHandler Handler); // empty: the desktop's
int32_t ShellOpen(const std::string& FileName, const std::string& Parameters,
                  const std::string& Directory, int32_t ShowCmd);
// The desktop's way, used when no handler is installed: xdg-open for documents and addresses,
// the program itself when there are parameters (split at blanks); an argument vector, never
// a shell command line. On Windows, ShellExecute with the parameters as given.
int32_t DesktopOpen(const std::string& FileName, const std::string& Parameters,
                    const std::string& Directory);
// Starts Arguments[0] (a path, or a name looked up in PATH) detached from this process, in
// Directory when not empty. Success (kShellOk) once the program is running.
int32_t SpawnDetached(const std::vector<std::string>& Arguments, const std::string& Directory);
#ifdef _WIN32
// Argument appended to a Windows command line as CommandLineToArgvW reads it back: quoted when
// it holds a blank or a quote, backslashes doubled only where a quote follows them.
void AppendWindowsArgument(std::wstring& Line, const std::wstring& Argument);
#endif

// The windows boxes and shell calls belong to.
void SetShellOwnerWindow(THandle Window);
THandle ShellOwnerWindow();
// Owner nullptr is stored too; a Module of nullptr keeps the current one.
void SetDialogOwner(THandle Owner, THandle Module);
THandle DialogOwnerWindow();
THandle DialogModule();

// The build date packed as year-2000 << 16 | month << 8 | day (bits 24-31 ignored).
constexpr uint32_t kBuildDate = 722437; // 5 June 2011

// Short: "yy.mm.dd" with at least two digits each. Long: the user's long date format, or the
// empty text when the three numbers are no calendar date.
std::string FormatBuildDate(uint32_t Packed, bool Short);
// The user's long date format for a valid date; the window installs the locale's. Without
// one, "June 5, 2011".
using TLongDateFormatter = std::function<std::string(int Year, int Month, int Day)>;
TLongDateFormatter SetLongDateFormatter(TLongDateFormatter Formatter);
bool IsValidDate(int Year, int Month, int Day);
