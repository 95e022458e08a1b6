/*
 * Answers the questions of Platform.h on a POSIX system, mostly by a direct system or library
 * call. Text passes through as bytes, so names need no checking or rewriting and the console no
 * preparation. The only state is the earlier SIGINT action, which CatchInterrupt saves and
 * ReleaseInterrupt puts back, so they are to be called in that order.
 */
#include "support/Platform.h"

#include "support/Utf8Path.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

struct sigaction PreviousInterrupt;

} // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentValue(const char* Name) {
  const char* Value = std::getenv(Name);
  if (Value == nullptr)
    return std::nullopt;
  return std::string(Value);
}

std::string RunningProgramPath() {
  std::error_code Error;
  // The kernel keeps this link pointing at the running executable; where it cannot be read, the
  // answer is empty.
  const auto Program = std::filesystem::read_symlink("/proc/self/exe", Error);
  return Error ? std::string() : Utf8FromPath(Program);
}

std::string AccountHomeFolder() {
  // The entry lies in storage the library reuses, so the folder is copied out at once.
  if (const passwd* User = getpwuid(getuid()); User != nullptr && User->pw_dir != nullptr)
    return User->pw_dir;
  return "/";
}

std::string UserDataBase(const std::string& UserHome) {
  // Unset and empty come to the same: an empty string is not absolute, so the default under
  // UserHome is used.
  const std::string Xdg = EnvironmentValue("XDG_DATA_HOME").value_or(std::string());
  if (IsAbsolutePath(Xdg))
    return Xdg;
  return Utf8FromPath(PathFromUtf8(UserHome) / ".local" / "share");
}

std::string DefaultProgramFilesFolder(const std::string& UserHome) {
  // Adds a separator only where one is missing: /home/me gives /home/me/.wine/drive_c/Program
  // Files/. An empty UserHome stays empty, which gives a relative path rather than one at the
  // root.
  const std::string Home =
      UserHome.empty() || EndsInSeparator(UserHome) ? UserHome : UserHome + kPathDelimiter;
  return Home + ".wine/drive_c/Program Files/";
}

bool FolderWritable(const std::string& Folder) {
  return access(Folder.c_str(), W_OK) == 0;
}

bool IsAbsolutePath(const std::string& Path) {
  return !Path.empty() && Path.front() == '/';
}

bool EndsInSeparator(std::string_view Path) {
  return !Path.empty() && Path.back() == '/';
}

bool SystemRefusesName(std::string_view) {
  return false;
}

std::string_view NameAsSystemStores(std::string_view Name) {
  return Name;
}

void PrepareConsole() {}

void CatchInterrupt(void (*Handler)(int)) {
  struct sigaction Action {};
  Action.sa_handler = Handler;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESETHAND; // a second Ctrl+C ends the program at once
  sigaction(SIGINT, &Action, &PreviousInterrupt);
}

void ReleaseInterrupt() {
  sigaction(SIGINT, &PreviousInterrupt, nullptr);
}
