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
#include <random>
#include <string_view>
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

void TQeFile::Adopt(int NewHandle, std::string NewPath) {
  Close();
  Handle = NewHandle;
  Pos = 0;
  FilePath = std::move(NewPath);
}

TQeFolder::~TQeFolder() {
  Close();
}

TQeFolder::TQeFolder(TQeFolder&& Other) noexcept : Handle(std::exchange(Other.Handle, -1)) {}

TQeFolder& TQeFolder::operator=(TQeFolder&& Other) noexcept {
  if (this != &Other) {
    Close();
    Handle = std::exchange(Other.Handle, -1);
  }
  return *this;
}

void TQeFolder::Close() {
  if (Handle >= 0)
    ::close(Handle);
  Handle = -1;
}

bool TQeFolder::Open(const std::string& Path) {
  Close();
  Handle = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return Handle >= 0;
}

TOpenResult TQeFolder::Failure(const std::string& Name) const {
  const int Error = errno;
  struct stat Info;
  if (::fstatat(Handle, Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(Info.st_mode))
    return TOpenResult::IsLink;
  errno = Error;
  return TOpenResult::Failed;
}

TOpenResult TQeFolder::MakeSubfolder(const std::string& Name, TQeFolder& Folder) const {
  Folder.Close();
  if (Handle < 0 || Name.empty() || Name.find('/') != std::string::npos) {
    errno = EINVAL;
    return TOpenResult::Failed;
  }
  ::mkdirat(Handle, Name.c_str(), 0777); // one that is there already is fine
  Folder.Handle = ::openat(Handle, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return Folder.Handle >= 0 ? TOpenResult::Opened : Failure(Name);
}

TOpenResult TQeFolder::CreateFile(const std::string& Name, TQeFile& File) const {
  if (Handle < 0 || Name.empty() || Name.find('/') != std::string::npos) {
    errno = EINVAL;
    return TOpenResult::Failed;
  }
  struct stat Info;
  if (::fstatat(Handle, Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(Info.st_mode))
      return TOpenResult::IsLink;
    if (!S_ISREG(Info.st_mode) || (Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      errno = EACCES;
      return TOpenResult::Failed;
    }
  }
  int NewHandle =
      ::openat(Handle, Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (NewHandle < 0)
    return Failure(Name);
  File.Adopt(NewHandle, Name);
  return TOpenResult::Opened;
}

bool TQeFolder::RemoveFile(const std::string& Name) const {
  return Handle >= 0 && ::unlinkat(Handle, Name.c_str(), 0) == 0;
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

namespace {

// Sets Reason to the system's words for errno, when the caller asked for a reason.
bool Fail(std::string* Reason, int Error) {
  if (Reason)
    *Reason = std::strerror(Error);
  return false;
}

std::string FolderOf(const std::string& Path) {
  size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash + 1);
}

std::string NameOf(const std::string& Path) {
  size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The file a path stands for once every symbolic link on its last part is followed: a save
// replaces that file and leaves the links as they are. A link to nothing leads to where its
// file would be. Gives up (and keeps the last link) after as many links as the system does.
std::string FollowLinks(std::string Path) {
  for (int Hops = 0; Hops < 40; ++Hops) {
    struct stat Info;
    if (::lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode))
      break;
    std::string Target(static_cast<size_t>(Info.st_size > 0 ? Info.st_size : 4096) + 1, '\0');
    ssize_t Length = ::readlink(Path.c_str(), Target.data(), Target.size());
    if (Length <= 0 || static_cast<size_t>(Length) >= Target.size())
      break;
    Target.resize(static_cast<size_t>(Length));
    Path = Target.front() == '/' ? Target : FolderOf(Path) + Target;
  }
  return Path;
}

bool WriteAll(int Handle, const void* Bytes, uint64_t Count) {
  const auto* In = static_cast<const char*>(Bytes);
  uint64_t Done = 0;
  while (Done < Count) {
    ssize_t Put = ::pwrite(Handle, In + Done, Count - Done, static_cast<off_t>(Done));
    if (Put < 0 && errno == EINTR)
      continue;
    if (Put < 0)
      return false;
    if (Put == 0) {
      errno = EIO;
      return false;
    }
    Done += static_cast<uint64_t>(Put);
  }
  return true;
}

constexpr size_t kTemporarySuffixLength = 6; // as mkstemp's XXXXXX
// A temporary file younger than this may belong to a save still under way in another process.
constexpr time_t kStaleTemporaryAge = 60;

// Removes what saves of Name killed half-way left in Folder: files named as our temporaries.
void RemoveStaleTemporaries(const std::string& Folder, const std::string& Name) {
  const std::string Prefix = Name + kSaveTemporaryInfix;
  DIR* Dir = ::opendir(Folder.c_str());
  if (!Dir)
    return;
  const time_t Now = ::time(nullptr);
  while (dirent* Entry = ::readdir(Dir)) {
    std::string_view Found = Entry->d_name;
    if (Found.size() != Prefix.size() + kTemporarySuffixLength || !Found.starts_with(Prefix))
      continue;
    struct stat Info;
    if (::fstatat(::dirfd(Dir), Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(Info.st_mode) && Now - Info.st_mtime >= kStaleTemporaryAge)
      ::unlinkat(::dirfd(Dir), Entry->d_name, 0);
  }
  ::closedir(Dir);
}

// A temporary file in Folder for the new bytes. Unnamed where the system can make one, so that
// nothing is left if the save dies; otherwise named after the file (NamedPath says so).
int CreateTemporary(const std::string& Folder, const std::string& Name, std::string& NamedPath) {
  NamedPath.clear();
#ifdef O_TMPFILE
  // Named later through /proc; without it, the temporary file is named from the start.
  int Handle = ::access("/proc/self/fd", X_OK) != 0
                   ? -1
                   : ::open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (Handle >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT))
    return Handle;
#endif
  NamedPath = Folder + Name + kSaveTemporaryInfix + std::string(kTemporarySuffixLength, 'X');
  return ::mkstemp(NamedPath.data());
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 Generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> Pick(0, sizeof kChars - 2);
  std::string Suffix(kTemporarySuffixLength, ' ');
  for (char& C : Suffix)
    C = kChars[Pick(Generator)];
  return Suffix;
}

// Gives an unnamed temporary file a name of ours in Folder, so that it can be renamed over
// the file. It is named only now, a moment before the rename.
bool NameTemporary(int Handle, const std::string& Folder, const std::string& Name,
                   std::string& NamedPath) {
  const std::string Self = "/proc/self/fd/" + std::to_string(Handle);
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    NamedPath = Folder + Name + kSaveTemporaryInfix + RandomSuffix();
    if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, NamedPath.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST)
      break;
  }
  NamedPath.clear();
  return false;
}

bool IsPermissionError(int Error) {
  return Error == EACCES || Error == EPERM;
}

// Writes the bytes to a temporary file and renames it over Target. Sets errno on failure.
bool ReplaceThroughTemporary(const std::string& Target, const struct stat* Old, const void* Bytes,
                             uint64_t Count) {
  const std::string Folder = FolderOf(Target);
  const std::string Name = NameOf(Target);
  std::string NamedPath;
  int Handle = CreateTemporary(Folder, Name, NamedPath);
  if (Handle < 0)
    return false;
  bool Done = WriteAll(Handle, Bytes, Count);
  // The temporary file is private; the file keeps the permissions and the owner it had.
  Done = Done && ::fchmod(Handle, Old ? (Old->st_mode & 07777) : 0644) == 0;
  if (Done && Old && (Old->st_uid != ::geteuid() || Old->st_gid != ::getegid()))
    Done = ::fchown(Handle, Old->st_uid, Old->st_gid) == 0;
  // The bytes must be on disk before the rename makes them the file, or a power cut could
  // leave an empty file where the old one was.
  Done = Done && ::fsync(Handle) == 0;
  Done = Done && (!NamedPath.empty() || NameTemporary(Handle, Folder, Name, NamedPath));
  Done = Done && ::rename(NamedPath.c_str(), Target.c_str()) == 0;
  const int Error = errno;
  ::close(Handle);
  if (!Done && !NamedPath.empty())
    ::unlink(NamedPath.c_str());
  errno = Error;
  return Done;
}

// Rewrites the file itself: for a file that is writable in a folder that is not. Not safe
// against a crash half-way, but the only way such a file can be saved at all. Sets errno.
bool RewriteInPlace(const std::string& Target, const void* Bytes, uint64_t Count) {
  int Handle = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (Handle < 0)
    return false;
  // Written first and cut after, so that the file is never shorter than what it will hold.
  bool Done = WriteAll(Handle, Bytes, Count) &&
              ::ftruncate(Handle, static_cast<off_t>(Count)) == 0 && ::fsync(Handle) == 0;
  const int Error = errno;
  Done = (::close(Handle) == 0) && Done;
  errno = Done ? 0 : Error;
  return Done;
}

} // namespace

bool SaveFileAtomically(const std::string& Path, const void* Bytes, uint64_t Count,
                        std::string* Reason) {
  const std::string Target = FollowLinks(Path);
  struct stat Info;
  const bool Exists = StatPath(Target, Info);
  if (Exists && !S_ISREG(Info.st_mode))
    return Fail(Reason, EISDIR);
  if (Exists && IsReadOnlyFile(Target))
    return Fail(Reason, EACCES);
  RemoveStaleTemporaries(FolderOf(Target), NameOf(Target));
  if (ReplaceThroughTemporary(Target, Exists ? &Info : nullptr, Bytes, Count))
    return true;
  // A folder that takes no new file, or a file whose owner only root could keep.
  if (!Exists || !IsPermissionError(errno))
    return Fail(Reason, errno);
  if (RewriteInPlace(Target, Bytes, Count))
    return true;
  return Fail(Reason, errno);
}

std::string SaveFailedText(const std::string& Path, const std::string& Reason) {
  return "Could not save \"" + Path + "\": " + Reason;
}
