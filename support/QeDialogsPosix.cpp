// Starting programs on POSIX systems: fork and exec, xdg-open for documents.
#include "support/QeDialogs.h"

#include "support/QeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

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
