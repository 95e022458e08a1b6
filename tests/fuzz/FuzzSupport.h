#pragma once
// What every harness shares: the property check that stops the run, a scratch folder of the
// process for parsers that read files, and the byte helpers that build those files.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using TFuzzBytes = std::vector<unsigned char>;

// A property that does not hold is a finding like a crash: libFuzzer keeps the input.
[[noreturn]] inline void FuzzPropertyFailed(const char* Condition, const char* File, int Line) {
  std::fprintf(stderr, "property does not hold: %s (%s:%d)\n", Condition, File, Line);
  std::abort();
}
#define FUZZ_CHECK(Condition)                                                                      \
  ((Condition) ? (void)0 : FuzzPropertyFailed(#Condition, __FILE__, __LINE__))

// One folder per process under $TMPDIR (default /tmp), made at the first call and reused by
// every input (a new folder per input would cost more than most parsers); removed when the
// process ends normally. fuzz.sh points TMPDIR at a memory file system where there is one: the
// core syncs what it saves, which a disk makes a hundred times slower.
inline const std::string& FuzzFolder() {
  // Never destroyed, so the exit handler below still finds it.
  static const std::string* const Folder = [] {
    const char* Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/tolvane-fuzz-XXXXXX";
    if (::mkdtemp(Template.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code Ignored;
      std::filesystem::remove_all(FuzzFolder(), Ignored);
    });
    return new std::string(Template + "/");
  }();
  return *Folder;
}

// Replaces the file at Path with Bytes; a fixture that cannot be written ends the run. The old
// file is removed first: ext4 flushes a file that is truncated and written again when it is
// closed, which would make most harnesses wait for the disk at every input.
inline void FuzzWriteFile(const std::string& Path, std::span<const unsigned char> Bytes) {
  ::unlink(Path.c_str());
  int Handle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  size_t Done = 0;
  while (Handle >= 0 && Done < Bytes.size()) {
    ssize_t Put = ::write(Handle, Bytes.data() + Done, Bytes.size() - Done);
    if (Put <= 0)
      break;
    Done += static_cast<size_t>(Put);
  }
  if (Handle < 0 || Done != Bytes.size()) {
    std::perror(Path.c_str());
    std::abort();
  }
  ::close(Handle);
}

inline void FuzzWriteFile(const std::string& Path, std::string_view Text) {
  FuzzWriteFile(Path, std::span(reinterpret_cast<const unsigned char*>(Text.data()), Text.size()));
}

// The whole file, or nothing when it is missing.
inline TFuzzBytes FuzzReadFile(const std::string& Path) {
  std::error_code Error;
  const auto Size = std::filesystem::file_size(Path, Error);
  TFuzzBytes Bytes(Error ? 0 : Size);
  int Handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t Got = Handle >= 0 ? ::read(Handle, Bytes.data(), Bytes.size()) : 0;
  Bytes.resize(Got > 0 ? static_cast<size_t>(Got) : 0);
  if (Handle >= 0)
    ::close(Handle);
  return Bytes;
}

inline void FuzzRemove(const std::string& Path) {
  std::error_code Ignored;
  std::filesystem::remove_all(Path, Ignored);
}

// Little-endian fields read the slow, obvious way: a byte past the end reads as zero. The
// harnesses' own models of the formats use these, not the core's readers.
inline uint32_t ByteAt(std::span<const unsigned char> Bytes, uint64_t Position) {
  return Position < Bytes.size() ? Bytes[Position] : 0;
}
inline uint32_t U32At(std::span<const unsigned char> Bytes, uint64_t Position) {
  return ByteAt(Bytes, Position) | ByteAt(Bytes, Position + 1) << 8 |
         ByteAt(Bytes, Position + 2) << 16 | ByteAt(Bytes, Position + 3) << 24;
}
inline uint32_t U16At(std::span<const unsigned char> Bytes, uint64_t Position) {
  return ByteAt(Bytes, Position) | ByteAt(Bytes, Position + 1) << 8;
}

inline void PutU32(TFuzzBytes& Out, uint32_t Value) {
  for (int i = 0; i < 4; ++i)
    Out.push_back(static_cast<unsigned char>(Value >> (8 * i)));
}

// Data files as the scan harnesses take them from one input: the files back to back, each
// starting with its magic "RDB0" (the magic is where the next file begins). Bytes before the
// first magic are Lead. At most MaxFiles files; the rest stays in the last one.
struct TFuzzArchive {
  std::span<const unsigned char> Lead;
  std::vector<std::span<const unsigned char>> Files;
};

inline TFuzzArchive SplitFuzzArchive(std::span<const unsigned char> Input, size_t MaxFiles) {
  constexpr std::string_view Magic("RDB0");
  std::string_view Text(reinterpret_cast<const char*>(Input.data()), Input.size());
  TFuzzArchive Archive;
  size_t At = Text.find(Magic);
  Archive.Lead = Input.first(At == std::string_view::npos ? Input.size() : At);
  while (At != std::string_view::npos) {
    size_t Next = Archive.Files.size() + 1 < MaxFiles ? Text.find(Magic, At + 4) : Text.npos;
    size_t End = Next == std::string_view::npos ? Input.size() : Next;
    Archive.Files.push_back(Input.subspan(At, End - At));
    At = Next;
  }
  return Archive;
}
