#pragma once
// What differs between Linux and Windows, in one place: PlatformPosix.cpp and
// PlatformWindows.cpp hold the two halves. Every text here is UTF-8 on both systems; the
// system's own encoding stays inside those two files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
constexpr bool kWindowsSystem = true;
// The native path separator, the one the program writes into paths it composes.
constexpr char kPathDelimiter = '\\';
#else
constexpr bool kWindowsSystem = false;
constexpr char kPathDelimiter = '/';
#endif

// main()'s arguments in UTF-8. Windows hands main() its system code page, so there they are
// read again from the wide command line.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The value of an environment variable, in UTF-8; nothing when it is unset.
std::optional<std::string> EnvironmentValue(const char* Name);

// The running program's file, or empty when the system does not say.
std::string RunningProgramPath();

// The user's home folder as the system's account records have it (the password entry; on
// Windows %USERPROFILE%), else the root of the file system.
std::string AccountHomeFolder();

// The folder programs keep their users' data under: $XDG_DATA_HOME when it is absolute (a
// relative one is invalid, as the XDG rules and Qt have it), else <UserHome>/.local/share; on
// Windows %APPDATA%, and UserHome plays no part.
std::string UserDataBase(const std::string& UserHome);

// The Program Files folder a Windows game installs under by default, ending in the separator:
// C:\Program Files\ on Windows, elsewhere the one in the default Wine prefix under UserHome.
std::string DefaultProgramFilesFolder(const std::string& UserHome);

// Whether this process may make files in Folder.
bool FolderWritable(const std::string& Folder);

// Whether Path names a place independent of the working folder.
bool IsAbsolutePath(const std::string& Path);

// Whether Path ends in a separator the system takes as one ('/' on both; '\' on Windows too).
bool EndsInSeparator(std::string_view Path);

// Whether the system refuses Name (one part of a path, without separators) for a file or
// folder, or reads it as something else: Windows has reserved characters and the ':' of a
// file's stream.
bool SystemRefusesName(std::string_view Name);
// Name as the system writes it to disk: Windows drops trailing dots and blanks.
std::string_view NameAsSystemStores(std::string_view Name);

// stdout and stderr take the bytes as written (no line-end translation) and the console shows
// them as UTF-8.
void PrepareConsole();

// From CatchInterrupt on, Ctrl+C calls Handler (in a signal's context) instead of ending the
// program, once: the next Ctrl+C ends it as usual. ReleaseInterrupt puts back what was before.
void CatchInterrupt(void (*Handler)(int));
void ReleaseInterrupt();
