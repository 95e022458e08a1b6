#include "support/QeFile.h"
#include "support/QeFilePlatform.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <limits>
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

void TDescriptor::Reset(TNativeHandle NewHandle) {
  if (Handle >= 0 && Handle != NewHandle)
    ::close(Handle);
  Handle = NewHandle;
}

int64_t TQeFile::Size() const {
  struct stat Info;
  if (!Handle.IsOpen() || ::fstat(Handle.Get(), &Info) != 0)
    return -1;
  return Info.st_size;
}

bool TQeFile::Truncate() {
  Mapping.ForgetSize();
  return Handle.IsOpen() && ::ftruncate(Handle.Get(), static_cast<off_t>(Pos)) == 0;
}

int64_t TQeFile::ReadDirect(uint64_t Position, void* Buffer, uint64_t Count) const {
  if (!Handle.IsOpen())
    return 0;
  auto* Out = static_cast<char*>(Buffer);
  uint64_t Done = 0;
  while (Done < Count) {
    ssize_t Got =
        ::pread(Handle.Get(), Out + Done, Count - Done, static_cast<off_t>(Position + Done));
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0)
      break;
    Done += static_cast<uint64_t>(Got);
  }
  return static_cast<int64_t>(Done);
}

int64_t TQeFile::WriteAt(uint64_t Position, const void* Buffer, uint64_t Count) {
  if (!Handle.IsOpen())
    return 0;
  Mapping.ForgetSize();
  const auto* In = static_cast<const char*>(Buffer);
  uint64_t Done = 0;
  while (Done < Count) {
    ssize_t Put =
        ::pwrite(Handle.Get(), In + Done, Count - Done, static_cast<off_t>(Position + Done));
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
  TDescriptor Handle(::open(Path.c_str(), AccessFlags(Mode) | O_CLOEXEC | O_NONBLOCK));
  if (!Handle.IsOpen() || ::fstat(Handle.Get(), &Info) != 0 || !S_ISREG(Info.st_mode))
    return false;
  File.Adopt(std::move(Handle), Path, (Mode & 0x03) == fmOpenRead);
  return true;
}

bool OpenSharedCopy(const TQeFile& File, TQeFile& Copy) {
  if (!File.IsOpen() || !File.ReadOnly)
    return false;
  TDescriptor Handle(::fcntl(File.Handle.Get(), F_DUPFD_CLOEXEC, 0));
  if (!Handle.IsOpen())
    return false;
  Copy.Adopt(std::move(Handle), File.FilePath, true);
  return true;
}

bool OpenFileForWrite(const std::string& Path, TQeFile& File, bool Overwrite, uint8_t Mode) {
  struct stat Info;
  bool Exists = StatPath(Path, Info);
  if (Exists && (!S_ISREG(Info.st_mode) || IsReadOnlyFile(Path) || !Overwrite))
    return false;
  int Flags = Exists ? (AccessFlags(Mode) | O_TRUNC) : (O_RDWR | O_CREAT | O_EXCL);
  TDescriptor Handle(::open(Path.c_str(), Flags | O_CLOEXEC, 0644));
  if (!Handle.IsOpen())
    return false;
  File.Adopt(std::move(Handle), Path, false);
  return true;
}

bool TQeFolder::Open(const std::string& Path) {
  Handle.Reset(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return Handle.IsOpen();
}

TOpenResult TQeFolder::Failure(const std::string& Name) const {
  const int Error = errno;
  struct stat Info;
  if (::fstatat(Handle.Get(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(Info.st_mode))
    return TOpenResult::IsLink;
  errno = Error;
  return TOpenResult::Failed;
}

TOpenResult TQeFolder::MakeSubfolder(const std::string& Name, TQeFolder& Folder) const {
  Folder.Close();
  if (!Handle.IsOpen() || Name.empty() || Name.find('/') != std::string::npos) {
    errno = EINVAL;
    return TOpenResult::Failed;
  }
  ::mkdirat(Handle.Get(), Name.c_str(), 0777); // one that is there already is fine
  Folder.Handle.Reset(
      ::openat(Handle.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return Folder.IsOpen() ? TOpenResult::Opened : Failure(Name);
}

bool TQeFolder::RemoveFile(const std::string& Name) const {
  return Handle.IsOpen() && ::unlinkat(Handle.Get(), Name.c_str(), 0) == 0;
}

bool TQeFolder::HasEntry(const std::string& Name) const {
  struct stat Info;
  return Handle.IsOpen() && !Name.empty() &&
         ::fstatat(Handle.Get(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0;
}

TOpenResult TQeFolder::CreateReplacement(const std::string& Name, TQeFile& File) const {
  if (!Handle.IsOpen() || Name.empty() || Name.find('/') != std::string::npos) {
    errno = EINVAL;
    return TOpenResult::Failed;
  }
  struct stat Info;
  if (::fstatat(Handle.Get(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(Info.st_mode))
      return TOpenResult::IsLink;
    if (!S_ISREG(Info.st_mode) || (Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      errno = EACCES;
      return TOpenResult::Failed;
    }
  }
#ifdef O_TMPFILE
  // Unnamed, and named only a moment before its rename (through /proc).
  if (::access("/proc/self/fd", X_OK) == 0) {
    TDescriptor Unnamed(::openat(Handle.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (Unnamed.IsOpen()) {
      File.Adopt(std::move(Unnamed), std::string(), false);
      return TOpenResult::Opened;
    }
  }
#endif
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    const std::string Temporary = kReplacementPrefix + RandomTemporarySuffix();
    TDescriptor Named(::openat(Handle.Get(), Temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (Named.IsOpen()) {
      File.Adopt(std::move(Named), Temporary, false);
      return TOpenResult::Opened;
    }
    if (errno != EEXIST)
      break;
  }
  return TOpenResult::Failed;
}

bool TQeFolder::CommitReplacement(TQeFile& File, const std::string& Name) const {
  std::string Temporary = File.Path();
  bool Done = Handle.IsOpen() && File.IsOpen();
  if (Done && Temporary.empty()) {
    const std::string Self = "/proc/self/fd/" + std::to_string(File.Handle.Get());
    // Where nothing stands at Name yet, the whole file simply gets it: one entry made, as a
    // plain create makes one. Otherwise it is named beside it and renamed over it.
    if (::linkat(AT_FDCWD, Self.c_str(), Handle.Get(), Name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      File.Close();
      return true;
    }
    Done = false;
    for (int Attempt = 0; Attempt < 100 && !Done; ++Attempt) {
      Temporary = kReplacementPrefix + RandomTemporarySuffix();
      Done =
          ::linkat(AT_FDCWD, Self.c_str(), Handle.Get(), Temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!Done && errno != EEXIST)
        break;
    }
    if (!Done)
      Temporary.clear();
  }
  File.Close();
  Done = Done && ::renameat(Handle.Get(), Temporary.c_str(), Handle.Get(), Name.c_str()) == 0;
  if (!Done && !Temporary.empty()) {
    const int Error = errno;
    ::unlinkat(Handle.Get(), Temporary.c_str(), 0);
    errno = Error;
  }
  return Done;
}

void TQeFolder::DiscardReplacement(TQeFile& File) const {
  if (!File.IsOpen())
    return; // committed, or never made
  const std::string Temporary = File.Path();
  File.Close();
  if (!Temporary.empty())
    RemoveFile(Temporary);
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

// Gives an unnamed temporary file a name of ours in Folder, so that it can be renamed over
// the file. It is named only now, a moment before the rename.
bool NameTemporary(int Handle, const std::string& Folder, const std::string& Name,
                   std::string& NamedPath) {
  const std::string Self = "/proc/self/fd/" + std::to_string(Handle);
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    NamedPath = Folder + Name + kSaveTemporaryInfix + RandomTemporarySuffix();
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
