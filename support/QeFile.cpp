#include "QeFile.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <limits>
#include <utility>

namespace {

bool StatPath(const std::string& Path, struct stat& Info) {
  return !Path.empty() && ::stat(Path.c_str(), &Info) == 0;
}

int AccessFlags(uint8_t Mode) {
  switch (Mode & 0x03) {
  case fmOpenWrite:
    return O_WRONLY;
  case fmOpenReadWrite:
    return O_RDWR;
  default:
    return O_RDONLY;
  }
}

} // namespace

TQeFile::~TQeFile() {
  Close();
}

TQeFile::TQeFile(TQeFile&& Other) noexcept
    : Handle(std::exchange(Other.Handle, -1)), Pos(std::exchange(Other.Pos, 0)),
      FilePath(std::move(Other.FilePath)), Windowed(std::exchange(Other.Windowed, false)),
      Map(std::exchange(Other.Map, nullptr)), MapLength(std::exchange(Other.MapLength, 0)),
      MapTried(std::exchange(Other.MapTried, false)), KnownSize(std::exchange(Other.KnownSize, 0)),
      KnownSizeUntil(std::exchange(Other.KnownSizeUntil, 0)), Window(std::move(Other.Window)),
      WindowAt(std::exchange(Other.WindowAt, 0)),
      WindowLength(std::exchange(Other.WindowLength, 0)),
      WindowTime(std::exchange(Other.WindowTime, 0)) {}

TQeFile& TQeFile::operator=(TQeFile&& Other) noexcept {
  if (this != &Other) {
    Close();
    Handle = std::exchange(Other.Handle, -1);
    Pos = std::exchange(Other.Pos, 0);
    FilePath = std::move(Other.FilePath);
    Windowed = std::exchange(Other.Windowed, false);
    Map = std::exchange(Other.Map, nullptr);
    MapLength = std::exchange(Other.MapLength, 0);
    MapTried = std::exchange(Other.MapTried, false);
    KnownSize = std::exchange(Other.KnownSize, 0);
    KnownSizeUntil = std::exchange(Other.KnownSizeUntil, 0);
    Window = std::move(Other.Window);
    WindowAt = std::exchange(Other.WindowAt, 0);
    WindowLength = std::exchange(Other.WindowLength, 0);
    WindowTime = std::exchange(Other.WindowTime, 0);
  }
  return *this;
}

int64_t TQeFile::Size() const {
  struct stat Info;
  if (Handle < 0 || ::fstat(Handle, &Info) != 0)
    return -1;
  return Info.st_size;
}

bool TQeFile::Truncate() {
  WindowLength = 0;
  KnownSizeUntil = 0;
  return Handle >= 0 && ::ftruncate(Handle, static_cast<off_t>(Pos)) == 0;
}

void TQeFile::Unmap() {
  if (Map)
    ::munmap(const_cast<unsigned char*>(Map), MapLength);
  Map = nullptr;
  MapLength = 0;
  MapTried = false;
  KnownSize = 0;
  KnownSizeUntil = 0;
}

void TQeFile::Close() {
  Unmap();
  if (Handle >= 0)
    ::close(Handle);
  Handle = -1;
  Pos = 0;
  Windowed = false;
  WindowLength = 0;
}

namespace {

int64_t MonotonicNs() {
  timespec Now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &Now);
  return static_cast<int64_t>(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}

// A guarded copy in progress: the bytes it reads and where a bus error in them jumps to.
struct TCopyGuard {
  sigjmp_buf Jump;
  uintptr_t Begin, End;
};

// The guarded copy in progress on this thread, if any. Volatile because the bus error handler
// reads it in the middle of the copy.
thread_local TCopyGuard* volatile ActiveCopyGuard = nullptr;

struct sigaction PreviousBusAction;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  (void)Context;
  TCopyGuard* Guard = ActiveCopyGuard;
  // Ours only when the kernel reports a fault in the bytes being copied; a bus error sent by
  // another program, or one elsewhere in memory, is not.
  if (Guard && Info && Info->si_code > 0) {
    const auto Address = reinterpret_cast<uintptr_t>(Info->si_addr);
    if (Address >= Guard->Begin && Address < Guard->End) {
      ActiveCopyGuard = nullptr;
      siglongjmp(Guard->Jump, 1);
    }
  }
  // Not ours: give the signal back to whoever had it before. A fault happens again when the
  // faulting instruction is re-run on return; a sent signal must be sent again.
  ::sigaction(SIGBUS, &PreviousBusAction, nullptr);
  if (!Info || Info->si_code <= 0)
    ::raise(Signal);
}

void InstallBusErrorHandler() {
  struct sigaction Action;
  std::memset(&Action, 0, sizeof Action);
  Action.sa_sigaction = OnBusError;
  // No signal is blocked on entry, so that leaving by siglongjmp needs no mask restored (a
  // system call per guarded copy otherwise); on the alternate stack where one is set up.
  Action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  ::sigaction(SIGBUS, &Action, &PreviousBusAction);
}

} // namespace

bool CopyFromMapping(void* To, const void* From, uint64_t Count) {
  static const bool Installed = (InstallBusErrorHandler(), true);
  (void)Installed;
  TCopyGuard Guard;
  Guard.Begin = reinterpret_cast<uintptr_t>(From);
  Guard.End = Guard.Begin + Count;
  if (sigsetjmp(Guard.Jump, 0) != 0)
    return false; // the handler has cleared the guard
  ActiveCopyGuard = &Guard;
  // The copy's loads must stay between setting and clearing the guard.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(To, From, Count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ActiveCopyGuard = nullptr;
  return true;
}

int64_t TQeFile::ReadSmallMapped(uint64_t Position, void* Buffer, uint64_t Count) const {
  const int64_t Now = MonotonicNs();
  if (Now >= KnownSizeUntil) {
    struct stat Info;
    KnownSize =
        (::fstat(Handle, &Info) == 0 && Info.st_size > 0) ? static_cast<uint64_t>(Info.st_size) : 0;
    KnownSizeUntil = Now + kReadWindowLifetimeNs;
  }
  // Past the size last seen, or past the mapping of a file that has grown since, pread answers.
  const uint64_t Limit = std::min(KnownSize, MapLength);
  if (Position < Limit && Count <= Limit - Position) {
    if (CopyFromMapping(Buffer, Map + Position, Count))
      return static_cast<int64_t>(Count);
    KnownSizeUntil = 0; // the file was cut: ask its size again on the next read
  }
  return ReadDirect(Position, Buffer, Count);
}

// Mapped whole at the first small read, not at open: a file read in one block (the catalogue,
// the name table) never pays for a mapping. Where mapping fails the read window serves instead.
void TQeFile::MapForSmallReads() const {
  MapTried = true;
  struct stat Info;
  if (::fstat(Handle, &Info) != 0 || Info.st_size <= 0 ||
      static_cast<uint64_t>(Info.st_size) > std::numeric_limits<size_t>::max())
    return;
  const auto Length = static_cast<size_t>(Info.st_size);
  void* Mapping = ::mmap(nullptr, Length, PROT_READ, MAP_SHARED, Handle, 0);
  if (Mapping == MAP_FAILED)
    return;
  Map = static_cast<const unsigned char*>(Mapping);
  MapLength = Length;
  KnownSize = Length;
  KnownSizeUntil = MonotonicNs() + kReadWindowLifetimeNs;
}

int64_t TQeFile::ReadAt(uint64_t Position, void* Buffer, uint64_t Count) const {
  if (!Windowed || Count > kReadWindowSmallRead || Count == 0 || Handle < 0)
    return ReadDirect(Position, Buffer, Count);
  if (!MapTried)
    MapForSmallReads();
  if (Map)
    return ReadSmallMapped(Position, Buffer, Count);
  const int64_t Now = MonotonicNs();
  const bool Fresh = WindowLength > 0 && Now - WindowTime < kReadWindowLifetimeNs;
  // A read that lies in the window, or starts in it where the window reached the end of the
  // file, is answered from it.
  if (!Fresh || Position < WindowAt || Position - WindowAt >= WindowLength ||
      (Position - WindowAt + Count > WindowLength && WindowLength == kReadWindowSize)) {
    if (!Window)
      Window = std::make_unique_for_overwrite<unsigned char[]>(kReadWindowSize);
    WindowLength = 0;
    const int64_t Got = ReadDirect(Position, Window.get(), kReadWindowSize);
    if (Got <= 0)
      return 0;
    WindowAt = Position;
    WindowLength = static_cast<uint64_t>(Got);
    WindowTime = Now;
  }
  const uint64_t From = Position - WindowAt;
  const uint64_t Taken = std::min(Count, WindowLength - From);
  std::memcpy(Buffer, Window.get() + From, Taken);
  return static_cast<int64_t>(Taken);
}

int64_t TQeFile::ReadDirect(uint64_t Position, void* Buffer, uint64_t Count) const {
  if (Handle < 0)
    return 0;
  auto* Out = static_cast<char*>(Buffer);
  uint64_t Done = 0;
  while (Done < Count) {
    ssize_t Got = ::pread(Handle, Out + Done, Count - Done, static_cast<off_t>(Position + Done));
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0)
      break;
    Done += static_cast<uint64_t>(Got);
  }
  return static_cast<int64_t>(Done);
}

int64_t TQeFile::WriteAt(uint64_t Position, const void* Buffer, uint64_t Count) {
  if (Handle < 0)
    return 0;
  WindowLength = 0;
  KnownSizeUntil = 0;
  const auto* In = static_cast<const char*>(Buffer);
  uint64_t Done = 0;
  while (Done < Count) {
    ssize_t Put = ::pwrite(Handle, In + Done, Count - Done, static_cast<off_t>(Position + Done));
    if (Put < 0 && errno == EINTR)
      continue;
    if (Put <= 0)
      break;
    Done += static_cast<uint64_t>(Put);
  }
  return static_cast<int64_t>(Done);
}

bool PathExists(const std::string& Path) {
  struct stat Info;
  return StatPath(Path, Info);
}

bool IsFolder(const std::string& Path) {
  struct stat Info;
  return StatPath(Path, Info) && S_ISDIR(Info.st_mode);
}

bool IsReadOnlyFile(const std::string& Path) {
  // Permission bits, not access(2): root passes access() for every file.
  struct stat Info;
  return StatPath(Path, Info) && !S_ISDIR(Info.st_mode) &&
         (Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool OpenFileForRead(const std::string& Path, TQeFile& File, uint8_t Mode) {
  struct stat Info;
  if (!StatPath(Path, Info) || S_ISDIR(Info.st_mode))
    return false;
  // Non-blocking, so that a named pipe in place of a file cannot hang the open; anything but a
  // regular file is refused (for regular files the flag has no effect).
  int Handle = ::open(Path.c_str(), AccessFlags(Mode) | O_CLOEXEC | O_NONBLOCK);
  if (Handle < 0)
    return false;
  if (::fstat(Handle, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    ::close(Handle);
    return false;
  }
  File.Close();
  File.Handle = Handle;
  File.Pos = 0;
  File.FilePath = Path;
  File.Windowed = (Mode & 0x03) == fmOpenRead;
  return true;
}

bool OpenFileForWrite(const std::string& Path, TQeFile& File, bool Overwrite, uint8_t Mode) {
  struct stat Info;
  bool Exists = StatPath(Path, Info);
  if (Exists && (!S_ISREG(Info.st_mode) || IsReadOnlyFile(Path) || !Overwrite))
    return false;
  int Flags = Exists ? (AccessFlags(Mode) | O_TRUNC) : (O_RDWR | O_CREAT | O_EXCL);
  int Handle = ::open(Path.c_str(), Flags | O_CLOEXEC, 0644);
  if (Handle < 0)
    return false;
  File.Close();
  File.Handle = Handle;
  File.Pos = 0;
  File.FilePath = Path;
  return true;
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
  Text.resize(static_cast<size_t>(ReadBlock(File, Count, Text.data())));
}

int32_t WriteChars(TQeFile& File, int32_t Count, const std::string& Text) {
  int64_t Length = static_cast<int64_t>(Text.size());
  int64_t Wanted = (Count < 0) ? Length : std::min<int64_t>(Count, Length);
  return static_cast<int32_t>(WriteBlock(File, Wanted, Text.data()));
}

uint32_t ReadInt(TQeFile& File, int ByteCount, bool Reverse) {
  ByteCount = std::clamp(ByteCount, 0, 4);
  unsigned char Bytes[4] = {0, 0, 0, 0};
  int64_t Got = ReadBlock(File, ByteCount, Bytes);
  uint32_t Value = 0;
  for (int64_t i = 0; i < Got; ++i) {
    int Shift = Reverse ? static_cast<int>(Got - 1 - i) * 8 : static_cast<int>(i) * 8;
    Value |= static_cast<uint32_t>(Bytes[i]) << Shift;
  }
  return Value;
}

int32_t WriteInt(TQeFile& File, int ByteCount, uint32_t Value) {
  ByteCount = std::clamp(ByteCount, 0, 4);
  unsigned char Bytes[4];
  for (int i = 0; i < 4; ++i)
    Bytes[i] = static_cast<unsigned char>(Value >> (8 * i));
  return static_cast<int32_t>(WriteBlock(File, ByteCount, Bytes));
}

int64_t GetFileSizeByName(const std::string& Path) {
  struct stat Info;
  if (Path.find_first_of("*?") == std::string::npos) {
    if (!StatPath(Path, Info))
      return -1;
    return S_ISDIR(Info.st_mode) ? 0 : Info.st_size;
  }
  // A pattern: the first entry of its folder that matches the last part.
  size_t Slash = Path.find_last_of('/');
  std::string Folder = (Slash == std::string::npos) ? "." : Path.substr(0, Slash + 1);
  std::string Pattern = (Slash == std::string::npos) ? Path : Path.substr(Slash + 1);
  DIR* Dir = ::opendir(Folder.c_str());
  if (!Dir)
    return -1;
  int64_t Result = -1;
  while (dirent* Entry = ::readdir(Dir)) {
    std::string Name = Entry->d_name;
    if (Name == "." || Name == ".." || ::fnmatch(Pattern.c_str(), Name.c_str(), 0) != 0)
      continue;
    std::string Full = (Slash == std::string::npos) ? Name : Folder + Name;
    if (StatPath(Full, Info)) {
      Result = S_ISDIR(Info.st_mode) ? 0 : Info.st_size;
      break;
    }
  }
  ::closedir(Dir);
  return Result;
}

void AdviseLargeBlock(void* Memory, uint64_t Count) {
#ifdef MADV_HUGEPAGE
  if (Count < (uint64_t{4} << 20))
    return;
  // madvise works on whole pages: take those that lie entirely inside the block.
  const uintptr_t Page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t Start = (reinterpret_cast<uintptr_t>(Memory) + Page - 1) & ~(Page - 1);
  const uintptr_t End = (reinterpret_cast<uintptr_t>(Memory) + Count) & ~(Page - 1);
  if (End > Start)
    ::madvise(reinterpret_cast<void*>(Start), End - Start, MADV_HUGEPAGE);
#else
  (void)Memory;
  (void)Count;
#endif
}

bool SaveFileAtomically(const std::string& Path, const void* Bytes, uint64_t Count) {
  struct stat Info;
  bool Exists = StatPath(Path, Info);
  if (Exists && (!S_ISREG(Info.st_mode) || IsReadOnlyFile(Path)))
    return false;
  std::string Temporary = Path + ".tmp-XXXXXX";
  int Handle = ::mkstemp(Temporary.data());
  if (Handle < 0)
    return false;
  const auto* In = static_cast<const char*>(Bytes);
  uint64_t Done = 0;
  while (Done < Count) {
    ssize_t Put = ::write(Handle, In + Done, Count - Done);
    if (Put < 0 && errno == EINTR)
      continue;
    if (Put <= 0)
      break;
    Done += static_cast<uint64_t>(Put);
  }
  bool Written = (Done == Count);
  // mkstemp makes the file private; the replacement keeps the old file's permissions.
  Written = Written && ::fchmod(Handle, Exists ? (Info.st_mode & 07777) : 0644) == 0;
  // The bytes must be on disk before the rename makes them the file, or a power cut could
  // leave an empty file where the old one was.
  Written = Written && ::fsync(Handle) == 0;
  Written = (::close(Handle) == 0) && Written;
  if (!Written || ::rename(Temporary.c_str(), Path.c_str()) != 0) {
    ::unlink(Temporary.c_str());
    return false;
  }
  return true;
}
