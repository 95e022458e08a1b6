#pragma once
// The payload files of tests/data, built into make-demo-archive (see EmbedFiles.cmake).

#include <cstddef>
#include <span>

struct TEmbeddedFile {
  const char* Name;
  const unsigned char* Data;
  size_t Size;
};

// Every embedded file, sorted by name.
std::span<const TEmbeddedFile> EmbeddedFiles();
