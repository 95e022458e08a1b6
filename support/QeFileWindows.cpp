// The file layer on Windows: positioned reads and writes through OVERLAPPED offsets, paths in
// UTF-8 turned to UTF-16 at each system call, a read-only file being one with the read-only
// attribute, and links (reparse points) refused inside a held folder as on other systems.
#include "support/QeFile.h"
#include "support/QeFilePlatform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

HANDLE AsHandle(TNativeHandle Handle) {
  return reinterpret_cast<HANDLE>(Handle);
}

TNativeHandle FromHandle(HANDLE Handle) {
  return Handle == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<TNativeHandle>(Handle);
}

// errno for the last system error, so that callers read failures the same way everywhere.
int ErrnoFromLastError() {
  switch (::GetLastError()) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_WRITE_PROTECT:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return EACCES;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
  case ERROR_INVALID_PARAMETER:
  case ERROR_NO_UNICODE_TRANSLATION:
    return EINVAL;
  case ERROR_DIRECTORY:
    return ENOTDIR;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return ENOMEM;
  default:
    return EIO;
  }
}

bool SetErrno() {
  errno = ErrnoFromLastError();
  return false;
}

// The UTF-16 form of a UTF-8 path, empty for an empty path or bytes that are no UTF-8 (which
// name no file, so that the system call then fails).
std::wstring Wide(const std::string& Path) {
  if (Path.empty() || Path.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return {};
  const int Length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(),
                                           static_cast<int>(Path.size()), nullptr, 0);
  if (Length <= 0)
    return {};
  std::wstring Text(static_cast<size_t>(Length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), static_cast<int>(Path.size()),
                        Text.data(), Length);
  return Text;
}

std::string Narrow(const std::wstring& Text) {
  if (Text.empty())
    return {};
  const int Length = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string Result(static_cast<size_t>(std::max(Length, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(),
                        Length, nullptr, nullptr);
  return Result;
}

bool IsSeparator(char C) {
  return C == '\\' || C == '/';
}

size_t LastSeparator(const std::string& Path) {
  return Path.find_last_of("\\/");
}

// Attributes of what stands at Path (a link itself, not what it leads to); false when nothing.
bool AttributesOf(const std::string& Path, WIN32_FILE_ATTRIBUTE_DATA& Info) {
  const std::wstring Name = Wide(Path);
  return !Name.empty() && ::GetFileAttributesExW(Name.c_str(), GetFileExInfoStandard, &Info) != 0;
}

// A link or junction stands at Path (asked of the entry itself, never of what it leads to).
bool IsReparsePoint(const std::string& Path) {
  const std::wstring Name = Wide(Path);
  const DWORD Attributes =
      Name.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(Name.c_str());
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsDirectory(DWORD Attributes) {
  return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Who else may use a file while it is open here: everyone, for every purpose, as with POSIX
// descriptors. The game and its updater must never find a data file locked by this program.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD AccessFlags(uint8_t Mode) {
  switch (Mode & 0x03) {
  case fmOpenWrite:
    return GENERIC_WRITE;
  case fmOpenReadWrite:
    return GENERIC_READ | GENERIC_WRITE;
  default:
    return GENERIC_READ;
  }
}

// One ReadFile or WriteFile moves at most this much.
constexpr uint64_t kTransferLimit = 1u << 30;

OVERLAPPED At(uint64_t Position) {
  OVERLAPPED Where{};
  Where.Offset = static_cast<DWORD>(Position);
  Where.OffsetHigh = static_cast<DWORD>(Position >> 32);
  return Where;
}

uint64_t WriteAllAt(HANDLE Handle, uint64_t Position, const void* Buffer, uint64_t Count) {
  const auto* In = static_cast<const char*>(Buffer);
  uint64_t Done = 0;
  while (Done < Count) {
    OVERLAPPED Where = At(Position + Done);
    DWORD Put = 0;
    const auto Step = static_cast<DWORD>(std::min(Count - Done, kTransferLimit));
    if (!::WriteFile(Handle, In + Done, Step, &Put, &Where) || Put == 0)
      break;
    Done += Put;
  }
  return Done;
}

bool Information(HANDLE Handle, BY_HANDLE_FILE_INFORMATION& Info) {
  return ::GetFileInformationByHandle(Handle, &Info) != 0;
}

} // namespace

void TDescriptor::Reset(TNativeHandle NewHandle) {
  if (Handle >= 0 && Handle != NewHandle)
    ::CloseHandle(AsHandle(Handle));
  Handle = NewHandle;
}

int64_t TQeFile::Size() const {
  LARGE_INTEGER Length;
  if (!Handle.IsOpen() || !::GetFileSizeEx(AsHandle(Handle.Get()), &Length))
    return -1;
  return Length.QuadPart;
}

bool TQeFile::Truncate() {
  Mapping.ForgetSize();
  FILE_END_OF_FILE_INFO End{};
  End.EndOfFile.QuadPart = static_cast<LONGLONG>(Pos);
  return Handle.IsOpen() && ::SetFileInformationByHandle(AsHandle(Handle.Get()), FileEndOfFileInfo,
                                                         &End, sizeof End) != 0;
}

int64_t TQeFile::ReadDirect(uint64_t Position, void* Buffer, uint64_t Count) const {
  if (!Handle.IsOpen())
    return 0;
  auto* Out = static_cast<char*>(Buffer);
  uint64_t Done = 0;
  while (Done < Count) {
    OVERLAPPED Where = At(Position + Done);
    DWORD Got = 0;
    const auto Step = static_cast<DWORD>(std::min(Count - Done, kTransferLimit));
    // A read that starts at or past the end fails with ERROR_HANDLE_EOF: a short read.
    if (!::ReadFile(AsHandle(Handle.Get()), Out + Done, Step, &Got, &Where) || Got == 0)
      break;
    Done += Got;
  }
  return static_cast<int64_t>(Done);
}

int64_t TQeFile::WriteAt(uint64_t Position, const void* Buffer, uint64_t Count) {
  if (!Handle.IsOpen())
    return 0;
  Mapping.ForgetSize();
  return static_cast<int64_t>(WriteAllAt(AsHandle(Handle.Get()), Position, Buffer, Count));
}

bool PathExists(const std::string& Path) {
  WIN32_FILE_ATTRIBUTE_DATA Info;
  return AttributesOf(Path, Info);
}

bool IsFolder(const std::string& Path) {
  WIN32_FILE_ATTRIBUTE_DATA Info;
  return AttributesOf(Path, Info) && IsDirectory(Info.dwFileAttributes);
}

bool IsReadOnlyFile(const std::string& Path) {
  WIN32_FILE_ATTRIBUTE_DATA Info;
  return AttributesOf(Path, Info) && !IsDirectory(Info.dwFileAttributes) &&
         (Info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool OpenFileForRead(const std::string& Path, TQeFile& File, uint8_t Mode) {
  const std::wstring Name = Wide(Path);
  if (Name.empty() || IsFolder(Path))
    return false;
  TDescriptor Handle(FromHandle(::CreateFileW(Name.c_str(), AccessFlags(Mode), kShareAll, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  // A pipe or a device in place of a file is refused.
  if (!Handle.IsOpen() || ::GetFileType(AsHandle(Handle.Get())) != FILE_TYPE_DISK)
    return false;
  File.Adopt(std::move(Handle), Path, (Mode & 0x03) == fmOpenRead);
  return true;
}

bool OpenSharedCopy(const TQeFile& File, TQeFile& Copy) {
  if (!File.IsOpen() || !File.ReadOnly)
    return false;
  HANDLE Duplicate = INVALID_HANDLE_VALUE;
  // The same access as the original, which reads only.
  if (!::DuplicateHandle(::GetCurrentProcess(), AsHandle(File.Handle.Get()), ::GetCurrentProcess(),
                         &Duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return false;
  Copy.Adopt(TDescriptor(FromHandle(Duplicate)), File.FilePath, true);
  return true;
}

bool OpenFileForWrite(const std::string& Path, TQeFile& File, bool Overwrite, uint8_t Mode) {
  const std::wstring Name = Wide(Path);
  WIN32_FILE_ATTRIBUTE_DATA Info;
  const bool Exists = AttributesOf(Path, Info);
  if (Name.empty() ||
      (Exists && (IsDirectory(Info.dwFileAttributes) ||
                  (Info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || !Overwrite)))
    return false;
  const DWORD Access =
      Exists ? (AccessFlags(Mode) | GENERIC_WRITE) : (GENERIC_READ | GENERIC_WRITE);
  TDescriptor Handle(FromHandle(::CreateFileW(Name.c_str(), Access, kShareAll, nullptr,
                                              Exists ? TRUNCATE_EXISTING : CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!Handle.IsOpen() || ::GetFileType(AsHandle(Handle.Get())) != FILE_TYPE_DISK)
    return false;
  File.Adopt(std::move(Handle), Path, false);
  return true;
}

bool TQeFolder::Open(const std::string& Path) {
  const std::wstring Name = Wide(Path);
  FolderPath.clear();
  // Backup semantics: the only way to open a folder. No FILE_SHARE_DELETE: while held, the
  // folder can be neither removed nor renamed and replaced by another.
  Handle.Reset(Name.empty()
                   ? kNoHandle
                   : FromHandle(::CreateFileW(Name.c_str(), FILE_LIST_DIRECTORY,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (!Handle.IsOpen())
    errno = Name.empty() ? EINVAL : ErrnoFromLastError();
  if (Handle.IsOpen()) {
    FolderPath = Path;
    if (!IsSeparator(FolderPath.back()))
      FolderPath += '\\';
  }
  return Handle.IsOpen();
}

TOpenResult TQeFolder::Failure(const std::string& Name) const {
  const int Error = ErrnoFromLastError();
  if (IsReparsePoint(FolderPath + Name))
    return TOpenResult::IsLink;
  errno = Error;
  return TOpenResult::Failed;
}

namespace {

// A name for an entry of a folder: one part, no separator, nothing Windows reads otherwise.
bool IsEntryName(const std::string& Name) {
  return !Name.empty() && Name.find_first_of("\\/:") == std::string::npos && Name != "." &&
         Name != "..";
}

} // namespace

TOpenResult TQeFolder::MakeSubfolder(const std::string& Name, TQeFolder& Folder) const {
  Folder.Close();
  if (!Handle.IsOpen() || !IsEntryName(Name)) {
    errno = EINVAL;
    return TOpenResult::Failed;
  }
  if (IsReparsePoint(FolderPath + Name))
    return TOpenResult::IsLink;
  const std::wstring Path = Wide(FolderPath + Name);
  ::CreateDirectoryW(Path.c_str(), nullptr); // one that is there already is fine
  // The entry itself, never what a link (or junction) there leads to.
  TDescriptor Opened(FromHandle(::CreateFileW(
      Path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!Opened.IsOpen())
    return Failure(Name);
  BY_HANDLE_FILE_INFORMATION Info;
  if (!Information(AsHandle(Opened.Get()), Info))
    return Failure(Name);
  if ((Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return TOpenResult::IsLink;
  if (!IsDirectory(Info.dwFileAttributes)) {
    errno = ENOTDIR;
    return TOpenResult::Failed;
  }
  Folder.Handle = std::move(Opened);
  Folder.FolderPath = FolderPath + Name + '\\';
  return TOpenResult::Opened;
}

bool TQeFolder::RemoveFile(const std::string& Name) const {
  const std::wstring Path = Wide(FolderPath + Name);
  return Handle.IsOpen() && IsEntryName(Name) && ::DeleteFileW(Path.c_str()) != 0;
}

bool TQeFolder::HasEntry(const std::string& Name) const {
  const std::wstring Path = Wide(FolderPath + Name);
  return Handle.IsOpen() && IsEntryName(Name) &&
         ::GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TOpenResult TQeFolder::CreateReplacement(const std::string& Name, TQeFile& File) const {
  if (!Handle.IsOpen() || !IsEntryName(Name)) {
    errno = EINVAL;
    return TOpenResult::Failed;
  }
  if (IsReparsePoint(FolderPath + Name))
    return TOpenResult::IsLink;
  const std::wstring Path = Wide(FolderPath + Name);
  const DWORD Attributes = ::GetFileAttributesW(Path.c_str());
  if (Attributes != INVALID_FILE_ATTRIBUTES &&
      (IsDirectory(Attributes) || (Attributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    errno = EACCES;
    return TOpenResult::Failed;
  }
  // Windows has no unnamed file that can be named later: the temporary file has its name from
  // the start.
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    const std::string Temporary = kReplacementPrefix + RandomTemporarySuffix();
    TDescriptor Made(
        FromHandle(::CreateFileW(Wide(FolderPath + Temporary).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (Made.IsOpen()) {
      File.Adopt(std::move(Made), Temporary, false);
      return TOpenResult::Opened;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS)
      break;
  }
  errno = ErrnoFromLastError();
  return TOpenResult::Failed;
}

bool TQeFolder::CommitReplacement(TQeFile& File, const std::string& Name) const {
  const std::string Temporary = File.Path();
  const bool Ready =
      Handle.IsOpen() && File.IsOpen() && IsEntryName(Name) && IsEntryName(Temporary);
  File.Close();
  if (!Ready) {
    errno = EINVAL;
    return false;
  }
  const std::wstring From = Wide(FolderPath + Temporary);
  if (::MoveFileExW(From.c_str(), Wide(FolderPath + Name).c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  const int Error = ErrnoFromLastError();
  ::DeleteFileW(From.c_str());
  errno = Error;
  return false;
}

void TQeFolder::DiscardReplacement(TQeFile& File) const {
  if (!File.IsOpen())
    return; // committed, or never made
  const std::string Temporary = File.Path();
  File.Close();
  if (IsEntryName(Temporary))
    RemoveFile(Temporary);
}

int64_t GetFileSizeByName(const std::string& Path) {
  // FindFirstFile takes * and ? in the last part itself, and a plain name as well.
  const std::wstring Pattern = Wide(Path);
  if (Pattern.empty())
    return -1;
  WIN32_FIND_DATAW Found;
  HANDLE Search = ::FindFirstFileW(Pattern.c_str(), &Found);
  if (Search == INVALID_HANDLE_VALUE)
    return IsFolder(Path) ? 0 : -1; // a drive's root is found by no search
  int64_t Result = -1;
  do {
    const std::wstring_view Name = Found.cFileName;
    if (Name == L"." || Name == L"..")
      continue;
    Result = IsDirectory(Found.dwFileAttributes)
                 ? 0
                 : static_cast<int64_t>((uint64_t{Found.nFileSizeHigh} << 32) | Found.nFileSizeLow);
    break;
  } while (::FindNextFileW(Search, &Found));
  ::FindClose(Search);
  return Result;
}

void AdviseLargeBlock(void* Memory, uint64_t Count) {
  // Large pages need a privilege that a user seldom has: nothing to advise here.
  (void)Memory;
  (void)Count;
}

namespace {

bool Fail(std::string* Reason, int Error) {
  if (Reason)
    *Reason = std::strerror(Error);
  return false;
}

std::string FolderOf(const std::string& Path) {
  const size_t Slash = LastSeparator(Path);
  return Slash == std::string::npos ? std::string(".\\") : Path.substr(0, Slash + 1);
}

std::string NameOf(const std::string& Path) {
  const size_t Slash = LastSeparator(Path);
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The file a path stands for once the link at its last part is followed: a save replaces that
// file and leaves the link as it is. A link to nothing stays as given.
std::string FollowLinks(const std::string& Path) {
  WIN32_FILE_ATTRIBUTE_DATA Info;
  if (!AttributesOf(Path, Info) || (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return Path;
  const std::wstring Name = Wide(Path);
  HANDLE Target = ::CreateFileW(Name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Target == INVALID_HANDLE_VALUE)
    return Path;
  std::wstring Final(MAX_PATH, L'\0');
  DWORD Length = ::GetFinalPathNameByHandleW(Target, Final.data(), static_cast<DWORD>(Final.size()),
                                             FILE_NAME_NORMALIZED);
  if (Length >= Final.size()) {
    Final.resize(Length + 1);
    Length = ::GetFinalPathNameByHandleW(Target, Final.data(), static_cast<DWORD>(Final.size()),
                                         FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(Target);
  if (Length == 0 || Length >= Final.size())
    return Path;
  Final.resize(Length);
  return Narrow(Final);
}

int64_t FileTimeSeconds(const FILETIME& Time) {
  return static_cast<int64_t>((uint64_t{Time.dwHighDateTime} << 32 | Time.dwLowDateTime) /
                              10'000'000);
}

// Removes what saves of Name killed half-way left in Folder: files named as our temporaries.
void RemoveStaleTemporaries(const std::string& Folder, const std::string& Name) {
  const std::wstring Pattern =
      Wide(Folder + Name + kSaveTemporaryInfix + std::string(kTemporarySuffixLength, '?'));
  WIN32_FIND_DATAW Found;
  HANDLE Search =
      Pattern.empty() ? INVALID_HANDLE_VALUE : ::FindFirstFileW(Pattern.c_str(), &Found);
  if (Search == INVALID_HANDLE_VALUE)
    return;
  FILETIME Now;
  ::GetSystemTimeAsFileTime(&Now);
  const std::string Prefix = Name + kSaveTemporaryInfix;
  do {
    const std::string Entry = Narrow(Found.cFileName);
    // ? also matches nothing at the end in FindFirstFile: the length is checked again.
    if (Entry.size() != Prefix.size() + kTemporarySuffixLength ||
        (Found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                   FILE_ATTRIBUTE_READONLY)) != 0 ||
        FileTimeSeconds(Now) - FileTimeSeconds(Found.ftLastWriteTime) < kStaleTemporaryAge)
      continue;
    ::DeleteFileW(Wide(Folder + Entry).c_str());
  } while (::FindNextFileW(Search, &Found));
  ::FindClose(Search);
}

bool WriteWhole(HANDLE Handle, const void* Bytes, uint64_t Count) {
  if (WriteAllAt(Handle, 0, Bytes, Count) == Count)
    return true;
  errno = ::GetLastError() == ERROR_SUCCESS ? EIO : ErrnoFromLastError();
  return false;
}

bool IsPermissionError(int Error) {
  return Error == EACCES || Error == EPERM;
}

// Attributes that a replaced file keeps; read-only is refused before, the rest are the system's.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Writes the bytes to a temporary file and moves it over Target. Sets errno on failure.
bool ReplaceThroughTemporary(const std::string& Target, const WIN32_FILE_ATTRIBUTE_DATA* Old,
                             const void* Bytes, uint64_t Count) {
  const std::string Folder = FolderOf(Target);
  const std::string Prefix = Folder + NameOf(Target) + kSaveTemporaryInfix;
  std::string NamedPath;
  HANDLE Handle = INVALID_HANDLE_VALUE;
  for (int Attempt = 0; Attempt < 100 && Handle == INVALID_HANDLE_VALUE; ++Attempt) {
    NamedPath = Prefix + RandomTemporarySuffix();
    Handle = ::CreateFileW(Wide(NamedPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
      return SetErrno();
  }
  if (Handle == INVALID_HANDLE_VALUE)
    return SetErrno();
  // The bytes must be on disk before the move makes them the file, or a power cut could leave
  // an empty file where the old one was.
  bool Done = WriteWhole(Handle, Bytes, Count);
  if (Done && !::FlushFileBuffers(Handle))
    Done = SetErrno();
  ::CloseHandle(Handle);
  const std::wstring From = Wide(NamedPath);
  if (Done && Old)
    ::SetFileAttributesW(From.c_str(),
                         (Old->dwFileAttributes & kKeptAttributes) | FILE_ATTRIBUTE_NORMAL);
  if (Done && !::MoveFileExW(From.c_str(), Wide(Target).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    Done = SetErrno();
  if (!Done) {
    const int Error = errno;
    ::DeleteFileW(From.c_str());
    errno = Error;
  }
  return Done;
}

// Rewrites the file itself: for a file that is writable in a folder that takes no new file.
// Not safe against a crash half-way, but the only way such a file can be saved at all.
bool RewriteInPlace(const std::string& Target, const void* Bytes, uint64_t Count) {
  HANDLE Handle = ::CreateFileW(Wide(Target).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (Handle == INVALID_HANDLE_VALUE)
    return SetErrno();
  // Written first and cut after, so that the file is never shorter than what it will hold.
  FILE_END_OF_FILE_INFO End{};
  End.EndOfFile.QuadPart = static_cast<LONGLONG>(Count);
  bool Done = WriteWhole(Handle, Bytes, Count);
  if (Done && (!::SetFileInformationByHandle(Handle, FileEndOfFileInfo, &End, sizeof End) ||
               !::FlushFileBuffers(Handle)))
    Done = SetErrno();
  ::CloseHandle(Handle);
  return Done;
}

} // namespace

bool SaveFileAtomically(const std::string& Path, const void* Bytes, uint64_t Count,
                        std::string* Reason) {
  const std::string Target = FollowLinks(Path);
  WIN32_FILE_ATTRIBUTE_DATA Info;
  const bool Exists = AttributesOf(Target, Info);
  if (Exists && IsDirectory(Info.dwFileAttributes))
    return Fail(Reason, EISDIR);
  if (Exists && (Info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
    return Fail(Reason, EACCES);
  RemoveStaleTemporaries(FolderOf(Target), NameOf(Target));
  if (ReplaceThroughTemporary(Target, Exists ? &Info : nullptr, Bytes, Count))
    return true;
  // A folder that takes no new file.
  if (!Exists || !IsPermissionError(errno))
    return Fail(Reason, errno);
  if (RewriteInPlace(Target, Bytes, Count))
    return true;
  return Fail(Reason, errno);
}
