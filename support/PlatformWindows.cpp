/*
 * Answers the questions of Platform.h on Windows. The wide system calls are used and their results
 * converted to UTF-8, so characters outside the system code page survive. Either slash counts as a
 * separator, and names are checked against what the system refuses or rewrites. CatchInterrupt
 * keeps the earlier SIGINT handler for ReleaseInterrupt, which is to be called after it.
 */
#include "support/Platform.h"

#include "support/Utf8Path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace {

// Windows has no sigaction; its signal() already puts the default back before the handler runs,
// as SA_RESETHAND does.
void (*PreviousInterrupt)(int) = SIG_DFL;

bool IsSeparator(char C) {
  return C == '\\' || C == '/';
}

} // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int Count = 0;
  // The array and its strings are one block, released by a single LocalFree once they are
  // converted. If the split fails, main()'s own arguments serve instead.
  if (wchar_t** Wide = ::CommandLineToArgvW(::GetCommandLineW(), &Count)) {
    std::vector<std::string> Arguments;
    for (int i = 0; i < Count; ++i)
      Arguments.push_back(Utf8FromPath(std::filesystem::path(Wide[i])));
    ::LocalFree(Wide);
    return Arguments;
  }
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentValue(const char* Name) {
  const std::wstring WideName = std::filesystem::path(Name).wstring(); // names are ASCII
  const wchar_t* Value = ::_wgetenv(WideName.c_str());
  if (Value == nullptr)
    return std::nullopt;
  return Utf8FromPath(std::filesystem::path(Value));
}

std::string RunningProgramPath() {
  std::wstring Path(32768, L'\0'); // the longest path Windows has
  // The call returns the number of characters written without the terminator, so the buffer
  // shrinks to the path itself; on failure it returns 0 and the path is empty.
  Path.resize(::GetModuleFileNameW(nullptr, Path.data(), static_cast<DWORD>(Path.size())));
  return Utf8FromPath(std::filesystem::path(Path));
}

std::string AccountHomeFolder() {
  // A variable that is set but empty counts as unset, so the result is never empty.
  if (std::optional<std::string> Profile = EnvironmentValue("USERPROFILE");
      Profile && !Profile->empty())
    return *Profile;
  return "C:\\";
}

std::string UserDataBase(const std::string&) {
  // Empty when APPDATA is unset; there is no other folder to fall back on.
  return EnvironmentValue("APPDATA").value_or(std::string());
}

std::string DefaultProgramFilesFolder(const std::string&) {
  return "C:\\Program Files\\";
}

bool FolderWritable(const std::string& Folder) {
  return _waccess(PathFromUtf8(Folder).c_str(), 2) == 0;
}

bool IsAbsolutePath(const std::string& Path) {
  // A network path (\\server\share) too, which std::filesystem here takes for a relative one.
  return (Path.size() > 2 && IsSeparator(Path[0]) && IsSeparator(Path[1])) ||
         PathFromUtf8(Path).is_absolute();
}

bool EndsInSeparator(std::string_view Path) {
  return !Path.empty() && IsSeparator(Path.back());
}

// Looks at single characters only. Separators are not in the list because Name is one part of a
// path. The bytes are taken as unsigned, so those of UTF-8 sequences, 0x80 and up, do not pass for
// control characters.
bool SystemRefusesName(std::string_view Name) {
  for (unsigned char C : Name)
    if (C < 0x20 ||
        std::string_view("<>:\"|?*").find(static_cast<char>(C)) != std::string_view::npos)
      return true;
  return false;
}

std::string_view NameAsSystemStores(std::string_view Name) {
  // "data. ." becomes "data". For a name of dots and blanks alone the search gives npos, and npos
  // + 1 wraps to 0, so the result is empty. The result is a view into Name's own characters.
  return Name.substr(0, Name.find_last_not_of(". ") + 1);
}

void PrepareConsole() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
}

void CatchInterrupt(void (*Handler)(int)) {
  PreviousInterrupt = std::signal(SIGINT, Handler);
}

void ReleaseInterrupt() {
  // SIG_ERR is what a failed std::signal returned, not a handler that can be installed, so the
  // default takes its place.
  std::signal(SIGINT, PreviousInterrupt == SIG_ERR ? SIG_DFL : PreviousInterrupt);
}
