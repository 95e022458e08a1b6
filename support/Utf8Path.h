#pragma once
// The program keeps every path as UTF-8 text. std::filesystem reads and gives narrow text in
// the system's code page on Windows, so paths cross into and out of it through these (the
// environment and main()'s arguments: support/Platform.h).

#include <filesystem>
#include <string>

inline std::filesystem::path PathFromUtf8(const std::string& Text) {
  return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& Path) {
  const std::u8string Text = Path.u8string();
  return std::string(Text.begin(), Text.end());
}
