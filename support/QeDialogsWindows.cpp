// Starting programs on Windows: ShellExecute for documents, CreateProcess for programs.
#include "support/QeDialogs.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

namespace {

std::wstring Wide(const std::string& Text) {
  if (Text.empty())
    return {};
  // The first call, given no buffer, returns only the number of UTF-16 units needed; the second
  // fills a string of that size. A failed count leaves the result empty.
  const int Length =
      ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring Result(static_cast<size_t>(Length > 0 ? Length : 0), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(),
                        Length);
  return Result;
}

// Turns an empty text into the null that the Windows calls take as "not given". The pointer lives
// only as long as Text, so callers keep the string in a local until their call is over.
const wchar_t* OrNull(const std::wstring& Text) {
  return Text.empty() ? nullptr : Text.c_str();
}

// The ShellExecute code for the last error of CreateProcess.
int32_t ShellCodeFromLastError() {
  switch (::GetLastError()) {
  case ERROR_FILE_NOT_FOUND:
    return kShellFileNotFound;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_DIRECTORY:
    return kShellPathNotFound;
  case ERROR_ACCESS_DENIED:
    return kShellAccessDenied;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return kShellOutOfMemory;
  case ERROR_BAD_EXE_FORMAT:
    return kShellBadFormat;
  default:
    return kShellNoAssociation;
  }
}

} // namespace

void AppendWindowsArgument(std::wstring& Line, const std::wstring& Argument) {
  if (!Line.empty())
    Line += L' ';
  // An empty argument is quoted too: without the quotes it would vanish from the line and shift
  // those after it.
  if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    Line += Argument;
    return;
  }
  Line += L'"';
  size_t Backslashes = 0;
  for (wchar_t C : Argument) {
    if (C == L'\\') {
      ++Backslashes;
      continue;
    }
    // Backslashes are held back until the next character is known. Before a quote they double and
    // one more escapes it, so a\"b becomes a\\\"b; before anything else they stay as they were.
    Line.append(C == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Line += C;
  }
  Line.append(2 * Backslashes, L'\\');
  Line += L'"';
}

int32_t DesktopOpen(const std::string& FileName, const std::string& Parameters,
                    const std::string& Directory) {
  if (FileName.empty())
    return kShellFileNotFound;
  const std::wstring File = Wide(FileName), Arguments = Wide(Parameters), Folder = Wide(Directory);
  const auto Result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      nullptr, L"open", File.c_str(), OrNull(Arguments), OrNull(Folder), SW_SHOWNORMAL));
  return Result > 32 ? kShellOk : static_cast<int32_t>(Result);
}

int32_t SpawnDetached(const std::vector<std::string>& Arguments, const std::string& Directory) {
  if (Arguments.empty() || Arguments[0].empty())
    return kShellFileNotFound;
  // CreateProcessW may write into its command line, so it gets a modifiable buffer.
  std::wstring CommandLine;
  for (const std::string& Argument : Arguments)
    AppendWindowsArgument(CommandLine, Wide(Argument));
  const std::wstring Folder = Wide(Directory);
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process{};
  // The first argument is looked up as Windows does (the program's folder, PATH, ".exe").
  if (!::CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, OrNull(Folder),
                        &Startup, &Process))
    return ShellCodeFromLastError();
  ::CloseHandle(Process.hThread);
  ::CloseHandle(Process.hProcess);
  // Closing the two handles only gives up this process's references; the started program runs on.
  return kShellOk;
}
