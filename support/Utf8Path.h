#pragma once
// The program keeps every path as UTF-8 text. std::filesystem, getenv and main's arguments
// read and give narrow text in the system's code page on Windows, so paths cross into and out
// of them through these.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

inline std::filesystem::path PathFromUtf8(const std::string& Text) {
  return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& Path) {
  const std::u8string Text = Path.u8string();
  return std::string(Text.begin(), Text.end());
}

// The value of an environment variable, in UTF-8; nothing when it is unset.
inline std::optional<std::string> EnvironmentValue(const char* Name) {
#ifdef _WIN32
  const std::wstring WideName = std::filesystem::path(Name).wstring(); // names are ASCII
  const wchar_t* Value = ::_wgetenv(WideName.c_str());
  if (Value == nullptr)
    return std::nullopt;
  return Utf8FromPath(std::filesystem::path(Value));
#else
  const char* Value = std::getenv(Name);
  if (Value == nullptr)
    return std::nullopt;
  return std::string(Value);
#endif
}
