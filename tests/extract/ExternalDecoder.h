#pragma once
// Runs Pillow (Debian's python3-pil) on files the program wrote: a decoder no one here wrote.
// The program is started with an argument vector, never through a shell.

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <string>
#include <vector>

struct TProgramResult {
  int ExitCode = -1;
  std::string Output; // stdout and stderr together
};

#ifdef _WIN32
// The checkers are Debian's programs: none is there in a Windows build, and the tests that need
// one skip (ProgramAvailable) before they would run it.
inline bool ProgramAvailable(const char*) {
  return false;
}
inline TProgramResult RunProgram(const std::vector<std::string>&) {
  return {};
}
#else
inline bool ProgramAvailable(const char* Path) {
  return ::access(Path, X_OK) == 0;
}

inline TProgramResult RunProgram(const std::vector<std::string>& Arguments) {
  TProgramResult Result;
  int Pipe[2];
  if (Arguments.empty() || ::pipe(Pipe) != 0)
    return Result;
  std::vector<char*> Argv;
  for (const auto& Argument : Arguments)
    Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  pid_t Child = ::fork();
  if (Child == 0) {
    ::dup2(Pipe[1], 1);
    ::dup2(Pipe[1], 2);
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    ::execv(Argv[0], Argv.data());
    ::_exit(127);
  }
  ::close(Pipe[1]);
  if (Child < 0) {
    ::close(Pipe[0]);
    return Result;
  }
  std::array<char, 4096> Buffer;
  ssize_t Got;
  while ((Got = ::read(Pipe[0], Buffer.data(), Buffer.size())) > 0)
    Result.Output.append(Buffer.data(), static_cast<size_t>(Got));
  ::close(Pipe[0]);
  int Status = 0;
  if (::waitpid(Child, &Status, 0) == Child && WIFEXITED(Status))
    Result.ExitCode = WEXITSTATUS(Status);
  return Result;
}
#endif

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kNoPillow[] = "/usr/bin/python3 has no PIL (python3-pil; none in a Windows build)";

inline bool PillowAvailable() {
  return ProgramAvailable(kPython) && RunProgram({kPython, "-c", "import PIL.Image"}).ExitCode == 0;
}

// Runs a Python snippet with Pillow; the snippet sees the files as sys.argv[1:].
inline TProgramResult RunPillow(const std::string& Script, const std::vector<std::string>& Files) {
  std::vector<std::string> Arguments = {kPython, "-c", Script};
  Arguments.insert(Arguments.end(), Files.begin(), Files.end());
  return RunProgram(Arguments);
}
