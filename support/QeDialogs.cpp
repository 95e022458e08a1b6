#include "QeDialogs.h"

#include "QeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The host's handlers and handles; the window sets them once at start-up.
TMessageBoxHandler MessageBoxHandler;
TShellOpenHandler ShellOpenHandler;
TLongDateFormatter LongDateFormatter;
THandle ShellOwner = nullptr;
THandle DialogOwner = nullptr;
THandle Module = nullptr;

int32_t ShellCodeFromErrno(int Error) {
  switch (Error) {
  case ENOENT:
    return kShellFileNotFound;
  case ENOTDIR:
    return kShellPathNotFound;
  case EACCES:
  case EPERM:
    return kShellAccessDenied;
  case ENOMEM:
    return kShellOutOfMemory;
  case ENOEXEC:
    return kShellBadFormat;
  default:
    return kShellNoAssociation;
  }
}

// The program a name stands for: a path as given, or the first executable match in PATH.
std::string FindProgram(const std::string& Name) {
  if (Name.empty() || Name.find('/') != std::string::npos)
    return Name;
  const char* Path = std::getenv("PATH");
  std::string Dirs = Path ? Path : "/usr/local/bin:/usr/bin:/bin";
  size_t Start = 0;
  while (Start <= Dirs.size()) {
    size_t End = Dirs.find(':', Start);
    if (End == std::string::npos)
      End = Dirs.size();
    // An empty entry stands for the current folder.
    const std::string Candidate =
        (End > Start ? Dirs.substr(Start, End - Start) : std::string(1, '.')) + "/" + Name;
    if (!IsFolder(Candidate) && access(Candidate.c_str(), X_OK) == 0)
      return Candidate;
    Start = End + 1;
  }
  return {};
}

// "mailto:x", "https://x": an address for the desktop rather than a file.
bool IsAddress(const std::string& Name) {
  const size_t Colon = Name.find(':');
  if (Colon == std::string::npos || Colon < 2)
    return false;
  for (size_t i = 0; i < Colon; ++i) {
    const char C = Name[i];
    const bool Ok = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
                    (i > 0 && ((C >= '0' && C <= '9') || C == '+' || C == '-' || C == '.'));
    if (!Ok)
      return false;
  }
  return true;
}

} // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler) {
  std::swap(MessageBoxHandler, Handler);
  return Handler;
}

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
  return DesktopOpen(FileName, Parameters, Directory);
}

int32_t DesktopOpen(const std::string& FileName, const std::string& Parameters,
                    const std::string& Directory) {
  if (FileName.empty())
    return kShellFileNotFound;
  std::vector<std::string> Arguments;
  if (Parameters.empty()) {
    if (!IsAddress(FileName) && !PathExists(FileName))
      return kShellFileNotFound;
    Arguments = {"xdg-open", FileName};
  } else {
    Arguments.push_back(FileName);
    size_t Start = 0;
    while (Start < Parameters.size()) {
      const size_t End = std::min(Parameters.find(' ', Start), Parameters.size());
      if (End > Start)
        Arguments.push_back(Parameters.substr(Start, End - Start));
      Start = End + 1;
    }
  }
  return SpawnDetached(Arguments, Directory);
}

int32_t SpawnDetached(const std::vector<std::string>& Arguments, const std::string& Directory) {
  if (Arguments.empty())
    return kShellFileNotFound;
  const std::string Program = FindProgram(Arguments[0]);
  if (Program.empty())
    return Arguments[0] == "xdg-open" ? kShellNoAssociation : kShellFileNotFound;

  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<char*> Argv;
  for (const std::string& Argument : Arguments)
    Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  const char* Dir = Directory.empty() ? nullptr : Directory.c_str();

  // The grandchild reports a failed exec through a pipe that closes itself on success.
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0)
    return ShellCodeFromErrno(errno);
  const pid_t Child = fork();
  if (Child < 0) {
    const int Error = errno;
    close(Pipe[0]);
    close(Pipe[1]);
    return ShellCodeFromErrno(Error);
  }
  if (Child == 0) {
    // The intermediate child exits at once, so the program is adopted and never a zombie here.
    close(Pipe[0]);
    setsid();
    const pid_t Grandchild = fork();
    if (Grandchild != 0) {
      if (Grandchild < 0) {
        const int Error = errno;
        [[maybe_unused]] ssize_t Written = write(Pipe[1], &Error, sizeof Error);
      }
      _exit(0);
    }
    if (Dir && chdir(Dir) != 0) {
      const int Error = errno;
      [[maybe_unused]] ssize_t Written = write(Pipe[1], &Error, sizeof Error);
      _exit(127);
    }
    execve(Program.c_str(), Argv.data(), environ);
    const int Error = errno;
    [[maybe_unused]] ssize_t Written = write(Pipe[1], &Error, sizeof Error);
    _exit(127);
  }
  close(Pipe[1]);
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  int Error = 0;
  ssize_t Got;
  while ((Got = read(Pipe[0], &Error, sizeof Error)) < 0 && errno == EINTR) {
  }
  close(Pipe[0]);
  if (Got == static_cast<ssize_t>(sizeof Error))
    return ShellCodeFromErrno(Error);
  return kShellOk;
}

void SetShellOwnerWindow(THandle Window) {
  ShellOwner = Window;
}
THandle ShellOwnerWindow() {
  return ShellOwner;
}

void SetDialogOwner(THandle Owner, THandle NewModule) {
  DialogOwner = Owner;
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
  const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Day <= kDays[Month - 1] + (Month == 2 && Leap ? 1 : 0);
}

TLongDateFormatter SetLongDateFormatter(TLongDateFormatter Formatter) {
  std::swap(LongDateFormatter, Formatter);
  return Formatter;
}

std::string FormatBuildDate(uint32_t Packed, bool Short) {
  const int Year = (Packed >> 16) & 0xFF;
  const int Month = (Packed >> 8) & 0xFF;
  const int Day = Packed & 0xFF;
  char Text[32];
  if (Short) {
    std::snprintf(Text, sizeof Text, "%.2d.%.2d.%.2d", Year, Month, Day);
    return Text;
  }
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
