#pragma once
// Byte-level file access: every raw file the program reads or writes goes through here.
// Nothing here throws or shows anything; failures show only in the results.

#include <cstdint>
#include <memory>
#include <string>

// Open modes: access in the low two bits, sharing in bits 4 to 6. POSIX has no sharing
// modes, so only the access half has an effect here.
constexpr uint8_t fmOpenRead = 0x00;
constexpr uint8_t fmOpenWrite = 0x01;
constexpr uint8_t fmOpenReadWrite = 0x02;
constexpr uint8_t fmShareCompat = 0x00;
constexpr uint8_t fmShareExclusive = 0x10;
constexpr uint8_t fmShareDenyWrite = 0x20;
constexpr uint8_t fmShareDenyRead = 0x30;
constexpr uint8_t fmShareDenyNone = 0x40;

// An open file with its own current position. Reads and writes go through pread/pwrite at
// that position, so a seek costs no system call and positions are 64-bit throughout.
//
// A file opened for reading only is mapped whole at its first small read, and reads of a few bytes
// (a chunk's header, an embedded header, a length field) are copied from the mapping without a
// system call. Another program may shrink or rewrite the file while it is open, and a mapped page
// that now lies wholly past the end of the file faults when touched. Two things keep that safe: a
// small read is served from the mapping only inside the size the file had when last asked
// (asked again when that answer is more than a moment old), and the copy itself is guarded, so
// that a fault in it makes the read fall back to pread, which reads short at the new end. Bytes
// past the end thus read as missing, at the latest a moment after the cut. Anything beyond the
// mapping (a file that grew) is read with pread. Where the file cannot be mapped, small reads
// go through a copied 4 kB read window trusted for the same moment. Not for use by two threads
// at once.
class TQeFile {
public:
  TQeFile() = default;
  ~TQeFile();
  TQeFile(TQeFile&& Other) noexcept;
  TQeFile& operator=(TQeFile&& Other) noexcept;
  TQeFile(const TQeFile&) = delete;
  TQeFile& operator=(const TQeFile&) = delete;

  bool IsOpen() const { return Handle >= 0; }
  const std::string& Path() const { return FilePath; }
  uint64_t Position() const { return Pos; }
  void Seek(uint64_t Position) { Pos = Position; }
  int64_t Size() const; // -1 when the file is not open
  bool Truncate();      // cuts the file at the current position
  void Close();

  // Low-level transfers at an explicit position; they do not move the current position.
  int64_t ReadAt(uint64_t Position, void* Buffer, uint64_t Count) const;
  int64_t WriteAt(uint64_t Position, const void* Buffer, uint64_t Count);

private:
  friend bool OpenFileForRead(const std::string&, TQeFile&, uint8_t);
  friend bool OpenFileForWrite(const std::string&, TQeFile&, bool, uint8_t);
  friend class TQeFolder;
  void Adopt(int NewHandle, std::string NewPath);
  int64_t ReadDirect(uint64_t Position, void* Buffer, uint64_t Count) const;

  int64_t ReadSmallMapped(uint64_t Position, void* Buffer, uint64_t Count) const;
  void MapForSmallReads() const;
  void Unmap();

  int Handle = -1;
  uint64_t Pos = 0;
  std::string FilePath;
  bool Windowed = false; // opened for reading only
  // The whole file as it was at its first small read, read-only; null when not mapped.
  mutable const unsigned char* Map = nullptr;
  mutable uint64_t MapLength = 0;
  mutable bool MapTried = false;
  mutable uint64_t KnownSize = 0;     // the file's size when last asked
  mutable int64_t KnownSizeUntil = 0; // when to ask again, in ns of the monotonic clock
  mutable std::unique_ptr<unsigned char[]> Window;
  mutable uint64_t WindowAt = 0;
  mutable uint64_t WindowLength = 0;
  mutable int64_t WindowTime = 0; // when it was read, in nanoseconds of the monotonic clock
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
  TQeFolder() = default;
  ~TQeFolder();
  TQeFolder(TQeFolder&& Other) noexcept;
  TQeFolder& operator=(TQeFolder&& Other) noexcept;
  TQeFolder(const TQeFolder&) = delete;
  TQeFolder& operator=(const TQeFolder&) = delete;

  bool IsOpen() const { return Handle >= 0; }
  void Close();

  // Opens the folder at Path; a link on the way is followed, since the caller chose the path.
  bool Open(const std::string& Path);
  // Makes the folder Name inside this one unless it is there, and opens it as Folder.
  TOpenResult MakeSubfolder(const std::string& Name, TQeFolder& Folder) const;
  // Creates the file Name inside this folder, or empties the file there, for writing. A file
  // without any write permission bit, or anything but a plain file, is refused (Failed).
  TOpenResult CreateFile(const std::string& Name, TQeFile& File) const;
  // Removes the file (or link) Name in this folder.
  bool RemoveFile(const std::string& Name) const;

private:
  TOpenResult Failure(const std::string& Name) const;
  int Handle = -1;
};

// Reads of at most this many bytes are small reads: copied from the mapping, or where there is
// none, served from a read window of kReadWindowSize bytes.
constexpr uint64_t kReadWindowSmallRead = 256;
constexpr uint64_t kReadWindowSize = 4096;
// How long the file's size last asked (and the window's bytes) are taken as the file's.
constexpr int64_t kReadWindowLifetimeNs = 100'000'000;

// Copies Count bytes from a mapping of a file that may have been cut underneath. Returns false,
// instead of letting the bus error end the program, when a page of From lies past the file's
// end; To then holds an unknown part of the bytes. A bus error anywhere else still ends the
// program as it would have without this.
bool CopyFromMapping(void* To, const void* From, uint64_t Count);

bool OpenFileForRead(const std::string& Path, TQeFile& File, uint8_t Mode);
bool OpenFileForWrite(const std::string& Path, TQeFile& File, bool Overwrite, uint8_t Mode);

// Transfers up to Count bytes at the current position and advances it by the number moved.
int64_t ReadBlock(TQeFile& File, int64_t Count, void* Buffer);
int64_t WriteBlock(TQeFile& File, int64_t Count, const void* Buffer);
void ReadChars(TQeFile& File, int32_t Count, std::string& Text);
int32_t WriteChars(TQeFile& File, int32_t Count, const std::string& Text); // -1: whole text
uint32_t ReadInt(TQeFile& File, int ByteCount, bool Reverse);              // 1..4 bytes, LE
int32_t WriteInt(TQeFile& File, int ByteCount, uint32_t Value);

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
