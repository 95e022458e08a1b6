/*
 * Implements the parts of file access that are the same on each system. A read tries the mapping
 * first and falls back to a direct read, while the block functions transfer at the file's current
 * position and then advance it by the bytes moved. Text and integer transfers are built on those
 * blocks, so a short transfer shows only as a smaller count or a shorter text.
 */
#include "support/QeFile.h"
#include "support/QeFilePlatform.h"

#include <algorithm>
#include <random>
#include <utility>

// What every system does alike; the system calls are in QeFilePosix.cpp and QeFileWindows.cpp.

void TQeFile::Close() {
  Mapping = {};
  Handle.Reset();
  Pos = 0;
  ReadOnly = false;
}

int64_t TQeFile::ReadAt(uint64_t Position, void* Buffer, uint64_t Count) const {
  if (ReadOnly && Count != 0 && Count <= kSmallReadLimit && Handle.IsOpen() &&
      Mapping.MapOnce(Handle.Get()) && Mapping.Read(Handle.Get(), Position, Buffer, Count))
    return static_cast<int64_t>(Count);
  return ReadDirect(Position, Buffer, Count);
}

// Close comes first: it clears ReadOnly and the position, so run later it would undo the new
// state.
void TQeFile::Adopt(TDescriptor NewHandle, std::string NewPath, bool NewReadOnly) {
  Close();
  Handle = std::move(NewHandle);
  FilePath = std::move(NewPath);
  ReadOnly = NewReadOnly;
}

int64_t ReadBlock(TQeFile& File, int64_t Count, void* Buffer) {
  if (Count <= 0)
    return 0;
  int64_t Got = File.ReadAt(File.Position(), Buffer, static_cast<uint64_t>(Count));
  File.Seek(File.Position() + static_cast<uint64_t>(Got));
  return Got;
}

int64_t WriteBlock(TQeFile& File, int64_t Count, const void* Buffer) {
  if (Count <= 0)
    return 0;
  int64_t Put = File.WriteAt(File.Position(), Buffer, static_cast<uint64_t>(Count));
  File.Seek(File.Position() + static_cast<uint64_t>(Put));
  return Put;
}

void ReadChars(TQeFile& File, int32_t Count, std::string& Text) {
  Text.clear();
  if (Count <= 0)
    return;
  Text.resize(static_cast<size_t>(Count));
  // A short read at the end of the file trims the text to the bytes that arrived.
  Text.resize(static_cast<size_t>(ReadBlock(File, Count, Text.data())));
}

int32_t WriteChars(TQeFile& File, int32_t Count, const std::string& Text) {
  int64_t Length = static_cast<int64_t>(Text.size());
  // For a text of 3 characters, a Count of 10 or -1 writes 3 and a Count of 2 writes 2.
  int64_t Wanted = (Count < 0) ? Length : std::min<int64_t>(Count, Length);
  return static_cast<int32_t>(WriteBlock(File, Wanted, Text.data()));
}

int32_t WriteInt(TQeFile& File, int ByteCount, uint32_t Value) {
  ByteCount = std::clamp(ByteCount, 0, 4);
  unsigned char Bytes[4];
  // Lowest byte first, whatever the machine's order: 0x0102 with a ByteCount of 2 is written as 02
  // 01.
  for (int i = 0; i < 4; ++i)
    Bytes[i] = static_cast<unsigned char>(Value >> (8 * i));
  return static_cast<int32_t>(WriteBlock(File, ByteCount, Bytes));
}

std::string RandomTemporarySuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 Generator{std::random_device{}()};
  // Both bounds are inclusive and sizeof counts the closing zero: 63 - 2 = 61 is the last of the
  // 62 characters.
  std::uniform_int_distribution<size_t> Pick(0, sizeof kChars - 2);
  std::string Suffix(kTemporarySuffixLength, ' ');
  for (char& C : Suffix)
    C = kChars[Pick(Generator)];
  return Suffix;
}

std::string SaveFailedText(const std::string& Path, const std::string& Reason) {
  return "Could not save \"" + Path + "\": " + Reason;
}
