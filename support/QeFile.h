#pragma once
// Byte-level file access: every raw file the program reads or writes goes through here.
// Nothing here throws or shows anything; failures show only in the results.

#include "support/GuardedMapping.h"

#include <cstdint>
#include <string>
#include <utility>

// Open modes: the access in the low two bits.
constexpr uint8_t fmOpenRead = 0x00;
constexpr uint8_t fmOpenWrite = 0x01;
constexpr uint8_t fmOpenReadWrite = 0x02;

// A file descriptor (on Windows a file HANDLE) owned: closed when it goes or is replaced,
// handed over on a move.
class TDescriptor {
public:
  TDescriptor() = default;
  explicit TDescriptor(TNativeHandle Handle) : Handle(Handle) {}
  ~TDescriptor() { Reset(); }
  TDescriptor(TDescriptor&& Other) noexcept : Handle(std::exchange(Other.Handle, kNoHandle)) {}
  TDescriptor& operator=(TDescriptor&& Other) noexcept {
    if (this != &Other)
      Reset(std::exchange(Other.Handle, kNoHandle));
    return *this;
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;

  TNativeHandle Get() const { return Handle; }
  bool IsOpen() const { return Handle >= 0; }
  void Reset(TNativeHandle NewHandle = kNoHandle); // closes the one held

private:
  TNativeHandle Handle = kNoHandle;
};

// An open file with its own current position. Reads and writes go through pread/pwrite at
// that position, so a seek costs no system call and positions are 64-bit throughout.
//
// A file opened for reading only is mapped whole at its first small read (see GuardedMapping.h),
// and reads of a few bytes (a chunk's header, an embedded header, a length field) are copied
// from the mapping without a system call. Bytes past the end of a file cut since read as
// missing, at the latest a moment after the cut. Anything beyond the mapping (a file that grew),
// and every small read of a file that cannot be mapped, is read with pread. Not for use by two
// threads at once.
class TQeFile {
public:
  bool IsOpen() const { return Handle.IsOpen(); }
  const std::string& Path() const { return FilePath; }
  uint64_t Position() const { return Pos; }
  void Seek(uint64_t Position) { Pos = Position; }
  int64_t Size() const; // -1 when the file is not open
  bool Truncate();      // cuts the file at the current position
  void Close();

  // Low-level transfers at an explicit position; they do not move the current position.
  int64_t ReadAt(uint64_t Position, void* Buffer, uint64_t Count) const;
  int64_t WriteAt(uint64_t Position, const void* Buffer, uint64_t Count);
  // A read by pread whatever its size, never from the mapping: for a walk that visits each
  // place once, where the first touch of a page of the mapping (a fault) costs more than the
  // system call. It changes nothing in the object, so any number of threads may make it at once
  // while the file stays open.
  int64_t ReadDirect(uint64_t Position, void* Buffer, uint64_t Count) const;

private:
  friend bool OpenFileForRead(const std::string&, TQeFile&, uint8_t);
  friend bool OpenFileForWrite(const std::string&, TQeFile&, bool, uint8_t);
  friend bool OpenSharedCopy(const TQeFile&, TQeFile&);
  friend class TQeFolder;
  void Adopt(TDescriptor NewHandle, std::string NewPath, bool NewReadOnly);

  TDescriptor Handle;
  uint64_t Pos = 0;
  std::string FilePath;
  bool ReadOnly = false; // only a file opened for reading is mapped
  // Mapped at the first small read, not at open: a file read in one block (the catalogue, the
  // name table) never pays for a mapping. A read changes only what is known of the file.
  mutable TGuardedMapping Mapping;
};

// What opening an entry inside a folder came to.
enum class TOpenResult {
  Opened,
  IsLink, // a symbolic link stands at the name: refused, never followed
  Failed, // see errno
};

// A folder held open, so that the entries made in it are made there and nowhere else: a name
// is looked up in this folder only, and a symbolic link at that name is never followed. This
// is how files are written inside a tree whose entries someone else may have planted.
class TQeFolder {
public:
  bool IsOpen() const { return Handle.IsOpen(); }
  void Close() { Handle.Reset(); }

  // Opens the folder at Path; a link on the way is followed, since the caller chose the path.
  bool Open(const std::string& Path);
  // Makes the folder Name inside this one unless it is there, and opens it as Folder.
  TOpenResult MakeSubfolder(const std::string& Name, TQeFolder& Folder) const;
  // Removes the file (or link) Name in this folder.
  bool RemoveFile(const std::string& Name) const;
  // Whether anything (a file, a folder, a link, even a broken one) stands at Name here.
  bool HasEntry(const std::string& Name) const;

  // A file that takes the place of Name only once it is whole: the bytes go to a temporary file
  // in this folder (unnamed where the system allows, so that a process killed while writing
  // leaves nothing behind), which CommitReplacement then renames over Name. Until then the file
  // that was at Name stays as it was. A link at Name is refused (IsLink), and so is a file
  // without any write permission bit or anything but a plain file (Failed).
  TOpenResult CreateReplacement(const std::string& Name, TQeFile& File) const;
  // Puts the replacement File in place of Name and closes it; false (see errno) when it could
  // not be, and the temporary file is gone.
  bool CommitReplacement(TQeFile& File, const std::string& Name) const;
  // Closes a replacement that is not to be used and removes its temporary file.
  void DiscardReplacement(TQeFile& File) const;

private:
  TOpenResult Failure(const std::string& Name) const;
  TDescriptor Handle;
#ifdef _WIN32
  // Windows opens no file relative to a folder handle: entries are named by the folder's path,
  // and the handle, which shares no deletion, keeps the folder from being moved or replaced.
  std::string FolderPath;
#endif
};

// Reads of at most this many bytes are small reads, copied from the mapping where there is one.
constexpr uint64_t kSmallReadLimit = 256;

bool OpenFileForRead(const std::string& Path, TQeFile& File, uint8_t Mode);
bool OpenFileForWrite(const std::string& Path, TQeFile& File, bool Overwrite, uint8_t Mode);
// Opens Copy on the same file as File (opened for reading only) through a handle of its own,
// which stays open when File is closed: what work on other threads reads while the window may
// close and open the data files again. False for a file not open, or open for writing.
bool OpenSharedCopy(const TQeFile& File, TQeFile& Copy);

// Transfers up to Count bytes at the current position and advances it by the number moved.
int64_t ReadBlock(TQeFile& File, int64_t Count, void* Buffer);
int64_t WriteBlock(TQeFile& File, int64_t Count, const void* Buffer);
void ReadChars(TQeFile& File, int32_t Count, std::string& Text);
int32_t WriteChars(TQeFile& File, int32_t Count, const std::string& Text); // -1: whole text
int32_t WriteInt(TQeFile& File, int ByteCount, uint32_t Value);            // 1..4 bytes, LE

// Size of the first match of Path (which may hold * and ? in its last part), -1 when none.
// A folder matches too and gives 0.
int64_t GetFileSizeByName(const std::string& Path);

// File-system questions with the program's meanings.
bool PathExists(const std::string& Path);
bool IsFolder(const std::string& Path);
bool IsReadOnlyFile(const std::string& Path); // no write permission bit at all

// Tells the system that Count bytes at Memory are about to be written whole, so that it may
// back them with large pages: one page fault per 2 MB instead of one per 4 kB when a block of
// many megabytes is first filled. Only a hint; nothing happens where the system cannot do it,
// nor for a block under 4 MB, which seldom holds a whole aligned large page and is not worth
// the system call.
void AdviseLargeBlock(void* Memory, uint64_t Count);

// Replaces the file at Path with Bytes so that a crash or a full disk mid-way leaves the old
// file intact: the bytes go to a temporary file in the same folder (unnamed where the system
// allows, so that a save killed half-way leaves nothing behind), which then takes the file's
// place with the file's mode and owner. A symbolic link at Path keeps standing: the file it
// leads to is replaced. Where the folder takes no new file but the file itself is writable,
// the file is rewritten in place instead. Temporary files that earlier saves of Path left
// behind are removed. A read-only file or a folder at Path is refused and left unchanged.
// On failure, Reason (when given) tells why, in the system's words.
bool SaveFileAtomically(const std::string& Path, const void* Bytes, uint64_t Count,
                        std::string* Reason = nullptr);

// "Could not save "<Path>": <Reason>", what a failed save tells the user.
std::string SaveFailedText(const std::string& Path, const std::string& Reason);

// How the temporary files of a save of FileName are named: FileName + this + six characters.
constexpr char kSaveTemporaryInfix[] = ".tmp-";
// How a replacement's temporary file is named for the moment of its rename: this and six
// characters, short whatever the name it replaces.
constexpr char kReplacementPrefix[] = ".tolvane-";
