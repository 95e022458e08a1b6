#include "support/QeFile.h"

#include "support/ByteReader.h"
#include "support/Utf8Path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef CreateFile // TQeFolder's
#else
#include <sys/mman.h>
#include <sys/wait.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

} // namespace

class QeFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() /
             ("qefile-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override {
#ifdef _WIN32
    // Windows removes no read-only file.
    for (const auto& Item : fs::recursive_directory_iterator(Folder))
      fs::permissions(Item.path(), fs::perms::owner_write, fs::perm_options::add);
#endif
    fs::permissions(Folder, fs::perms::all, fs::perm_options::add);
    fs::remove_all(Folder);
  }
  std::string PathOf(const std::string& Name) {
    return (Folder / Name).string();
  }
  void WriteBytes(const std::string& Name, const std::string& Bytes) {
    std::ofstream(PathOf(Name), std::ios::binary) << Bytes;
  }
  fs::path Folder;
};

TEST_F(QeFileTest, OpenForReadRefusesFoldersAndMissingPaths) {
  TQeFile File;
  fs::create_directories(Folder / "sub");
  EXPECT_FALSE(OpenFileForRead(PathOf("sub"), File, fmOpenRead));
  EXPECT_FALSE(OpenFileForRead(PathOf("missing"), File, fmOpenRead));
  EXPECT_FALSE(File.IsOpen());

  WriteBytes("ro", "abc");
  fs::permissions(PathOf("ro"), fs::perms::owner_read);
  EXPECT_TRUE(OpenFileForRead(PathOf("ro"), File, fmOpenRead));
  EXPECT_EQ(File.Size(), 3);
}

TEST_F(QeFileTest, OpenForWriteCreatesTruncatesAndRefuses) {
  TQeFile File;
  EXPECT_TRUE(OpenFileForWrite(PathOf("new"), File, true, fmOpenWrite));
  EXPECT_EQ(File.Size(), 0);
  File.Close();

  WriteBytes("hundred", std::string(100, 'x'));
  EXPECT_TRUE(OpenFileForWrite(PathOf("hundred"), File, true, fmOpenWrite));
  File.Close();
  EXPECT_EQ(fs::file_size(PathOf("hundred")), 0u);

  WriteBytes("keep", "data");
  EXPECT_FALSE(OpenFileForWrite(PathOf("keep"), File, false, fmOpenWrite));
  fs::permissions(PathOf("keep"), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(OpenFileForWrite(PathOf("keep"), File, true, fmOpenWrite));
  fs::create_directories(Folder / "dir");
  EXPECT_FALSE(OpenFileForWrite(PathOf("dir"), File, true, fmOpenWrite));
  EXPECT_FALSE(File.IsOpen());
  EXPECT_EQ(fs::file_size(PathOf("keep")), 4u);
}

TEST_F(QeFileTest, ReadsStopAtTheEndAndMoveThePosition) {
  WriteBytes("ints", std::string("\xFF\xD8\xFF\x01\x00\x00\x00", 7));
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("ints"), File, fmOpenRead));
  unsigned char Bytes[4] = {};
  EXPECT_EQ(ReadBlock(File, 3, Bytes), 3);
  EXPECT_EQ(TByteReader(Bytes).ReadU32LE(), 0xFFD8FFu);
  EXPECT_EQ(File.Position(), 3u);
  EXPECT_EQ(ReadBlock(File, 4, Bytes), 4);
  EXPECT_EQ(TByteReader(Bytes).ReadU32LE(), 1u);
  File.Seek(5);
  std::string Text;
  ReadChars(File, 4, Text);
  EXPECT_EQ(Text.size(), 2u);
  EXPECT_EQ(File.Position(), 7u);
  EXPECT_EQ(ReadBlock(File, 4, Bytes), 0); // at the end: nothing read
  EXPECT_EQ(File.Position(), 7u);
  ReadChars(File, 0, Text);
  EXPECT_TRUE(Text.empty());
}

TEST_F(QeFileTest, WritesIntsCharsAndExtendsPastTheEnd) {
  TQeFile File;
  ASSERT_TRUE(OpenFileForWrite(PathOf("out"), File, true, fmOpenWrite));
  EXPECT_EQ(WriteInt(File, 2, 258), 2);
  EXPECT_EQ(WriteInt(File, 1, 258), 1);
  EXPECT_EQ(WriteChars(File, -1, ""), 0);
  EXPECT_EQ(WriteChars(File, -1, "ab"), 2);
  File.Seek(10);
  EXPECT_EQ(WriteChars(File, 1, "z"), 1);
  File.Close();
  std::ifstream In(PathOf("out"), std::ios::binary);
  std::string Bytes((std::istreambuf_iterator<char>(In)), {});
  EXPECT_EQ(Bytes, std::string("\x02\x01\x02"
                               "ab\0\0\0\0\0z",
                               11));
}

TEST_F(QeFileTest, FileSizeByName) {
  EXPECT_EQ(GetFileSizeByName(PathOf("missing")), -1);
  WriteBytes("empty.bin", "");
  WriteBytes("five.dat", "12345");
  EXPECT_EQ(GetFileSizeByName(PathOf("empty.bin")), 0);
  EXPECT_EQ(GetFileSizeByName(PathOf("five.*")), 5);
  EXPECT_EQ(GetFileSizeByName(PathOf("*.none")), -1);
}

TEST_F(QeFileTest, AtomicSaveReplacesWholeOrLeavesTheOldFile) {
  WriteBytes("cache", "old");
  EXPECT_TRUE(SaveFileAtomically(PathOf("cache"), "newer", 5));
  EXPECT_EQ(fs::file_size(PathOf("cache")), 5u);

  fs::permissions(PathOf("cache"), fs::perms::owner_read);
  EXPECT_FALSE(SaveFileAtomically(PathOf("cache"), "x", 1));
  EXPECT_EQ(fs::file_size(PathOf("cache")), 5u);

  fs::create_directories(Folder / "folder");
  EXPECT_FALSE(SaveFileAtomically(PathOf("folder"), "x", 1));
  EXPECT_TRUE(fs::is_directory(Folder / "folder"));
  // No temporary files are left behind either way.
  size_t Files = 0;
  for ([[maybe_unused]] auto& Item : fs::directory_iterator(Folder))
    ++Files;
  EXPECT_EQ(Files, 2u);
}

// The game's updater moves aside, replaces and removes data files while the program has them
// open: an open file must not be locked against that (Windows locks unless asked not to).
TEST_F(QeFileTest, AnOpenFileCanBeMovedReplacedAndRemovedByAnother) {
  WriteBytes("00.rdbdata", "old bytes");
  WriteBytes("new", "new bytes");
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("00.rdbdata"), File, fmOpenRead));
  std::error_code Error;
  fs::rename(PathOf("00.rdbdata"), PathOf("00.old"), Error);
  EXPECT_FALSE(Error) << Error.message();
  fs::rename(PathOf("new"), PathOf("00.rdbdata"), Error);
  EXPECT_FALSE(Error) << Error.message();
  EXPECT_EQ(ReadText(PathOf("00.rdbdata")), "new bytes");
  char Byte = 0;
  EXPECT_EQ(File.ReadAt(0, &Byte, 1), 1); // the moved file still reads
  EXPECT_EQ(Byte, 'o');
  EXPECT_TRUE(fs::remove(PathOf("00.old"), Error)) << Error.message();
}

#ifdef _WIN32
fs::path Utf8Path(const std::string& Text) {
  return fs::path(std::u8string(Text.begin(), Text.end()));
}

// Paths are UTF-8 in the program and UTF-16 for the system: a name beyond the ANSI code page
// is the same file on both sides.
TEST_F(QeFileTest, Utf8NamesAreTheSystemsWideNames) {
  const std::string Name = "Stygian \xC3\x84sir \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC";
  const std::string Path = Utf8FromPath(Folder) + "\\" + Name + ".dat";
  TQeFile File;
  ASSERT_TRUE(OpenFileForWrite(Path, File, true, fmOpenWrite));
  EXPECT_EQ(WriteChars(File, -1, "12345"), 5);
  File.Close();
  EXPECT_EQ(fs::file_size(Utf8Path(Path)), 5u);
  EXPECT_TRUE(PathExists(Path));
  EXPECT_EQ(GetFileSizeByName(Utf8FromPath(Folder) + "\\Stygian*.dat"), 5);
  ASSERT_TRUE(SaveFileAtomically(Path, "abc", 3));
  EXPECT_EQ(ReadText(Utf8Path(Path)), "abc");
  TQeFolder Held;
  ASSERT_TRUE(Held.Open(Utf8FromPath(Folder)));
  TQeFolder Sub;
  ASSERT_EQ(Held.MakeSubfolder(Name, Sub), TOpenResult::Opened);
  ASSERT_EQ(Sub.CreateReplacement(Name + ".png", File), TOpenResult::Opened);
  EXPECT_EQ(WriteChars(File, -1, "png"), 3);
  ASSERT_TRUE(Sub.CommitReplacement(File, Name + ".png"));
  EXPECT_EQ(ReadText(Utf8Path(Path).parent_path() / Utf8Path(Name) / Utf8Path(Name + ".png")),
            "png");
  // Bytes that are no UTF-8 name no file.
  EXPECT_FALSE(OpenFileForWrite(Utf8FromPath(Folder) + "\\bad\xFF", File, true, fmOpenWrite));
}

// A link (a reparse point) inside a held folder is refused, never followed, and the file it
// leads to stays as it was.
TEST_F(QeFileTest, LinksInAHeldFolderAreRefused) {
  fs::create_directories(Folder / "elsewhere");
  WriteBytes("elsewhere/kept.txt", "kept");
  // Through the system: std::filesystem makes no links with mingw-w64.
  constexpr DWORD kUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!::CreateSymbolicLinkW((Folder / "link.txt").wstring().c_str(),
                             (Folder / "elsewhere" / "kept.txt").wstring().c_str(),
                             kUnprivileged) ||
      !::CreateSymbolicLinkW((Folder / "linked").wstring().c_str(),
                             (Folder / "elsewhere").wstring().c_str(),
                             kUnprivileged | SYMBOLIC_LINK_FLAG_DIRECTORY))
    GTEST_SKIP() << "this system makes no symbolic links here (error " << ::GetLastError() << ")";
  // Wine makes a Unix link, which it shows as the file it leads to or not at all: no link can
  // be seen there.
  const DWORD LinkAttributes = ::GetFileAttributesW((Folder / "link.txt").wstring().c_str());
  if (LinkAttributes == INVALID_FILE_ATTRIBUTES ||
      (LinkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "this system does not show links as reparse points (Wine)";
  TQeFolder Held;
  ASSERT_TRUE(Held.Open(Utf8FromPath(Folder)));
  TQeFile File;
  EXPECT_EQ(Held.CreateReplacement("link.txt", File), TOpenResult::IsLink);
  TQeFolder Sub;
  EXPECT_EQ(Held.MakeSubfolder("linked", Sub), TOpenResult::IsLink);
  EXPECT_FALSE(File.IsOpen());
  EXPECT_FALSE(Sub.IsOpen());
  EXPECT_EQ(ReadText(Folder / "elsewhere" / "kept.txt"), "kept");
}

// Windows reads separators both ways and more: a name that names more than one entry is refused.
TEST_F(QeFileTest, EntryNamesHoldNoPathOfTheirOwn) {
  TQeFolder Held;
  ASSERT_TRUE(Held.Open(Utf8FromPath(Folder)));
  TQeFile File;
  TQeFolder Sub;
  for (const std::string Name : {"a\\b", "a/b", "C:x", "..", ".", ""}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(Held.CreateReplacement(Name, File), TOpenResult::Failed);
    EXPECT_EQ(Held.MakeSubfolder(Name, Sub), TOpenResult::Failed);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 0);
}
#endif

// Users, permission bits, links and named pipes as POSIX has them; Windows' counterparts are
// tested in the block after this one.
#ifndef _WIN32
namespace {

constexpr uid_t kOtherUser = 65534; // "nobody"
constexpr gid_t kOtherGroup = 65534;

// Runs Test as a user who is not root, so that folder permissions apply: as "nobody" in a child
// when the tests run as root (as CI does), here otherwise. Owner hands the given paths to that
// user first. Gives what Test returned.
bool AsPlainUser(const std::vector<fs::path>& Owned, const std::function<bool()>& Test) {
  if (::geteuid() != 0)
    return Test();
  for (const fs::path& Path : Owned)
    if (::lchown(Path.c_str(), kOtherUser, kOtherGroup) != 0)
      return false;
  pid_t Child = ::fork();
  if (Child == 0) {
    bool Passed = ::setgid(kOtherGroup) == 0 && ::setuid(kOtherUser) == 0 && Test();
    ::_exit(Passed ? 0 : 1);
  }
  int Status = 0;
  return Child > 0 && ::waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) &&
         WEXITSTATUS(Status) == 0;
}

} // namespace

// A folder that takes no new file does not stop a file that is writable from being saved.
TEST_F(QeFileTest, SaveRewritesInPlaceWhereTheFolderTakesNoNewFile) {
  fs::create_directories(Folder / "locked");
  const fs::path Kept = Folder / "locked" / "chunks.dat";
  const fs::path Missing = Folder / "locked" / "new.dat";
  std::ofstream(Kept, std::ios::binary) << "an older and longer catalogue";
  fs::permissions(Folder, fs::perms::all, fs::perm_options::add); // for the plain user
  const bool Passed = AsPlainUser({Folder / "locked", Kept}, [&] {
    fs::permissions(Folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::string Reason;
    return SaveFileAtomically(Kept.string(), "newer", 5) &&
           !SaveFileAtomically(Missing.string(), "x", 1, &Reason) && Reason == "Permission denied";
  });
  EXPECT_TRUE(Passed);
  EXPECT_EQ(ReadText(Kept), "newer");
  EXPECT_FALSE(fs::exists(Missing));
}

// A link stays a link: the file it leads to takes the bytes, with its mode and owner.
TEST_F(QeFileTest, SaveReplacesALinksTargetAndKeepsModeAndOwner) {
  fs::create_directories(Folder / "elsewhere");
  const fs::path Target = Folder / "elsewhere" / "config.ini";
  std::ofstream(Target, std::ios::binary) << "old";
  ::chmod(Target.c_str(), 0640);
  const bool Root = ::geteuid() == 0;
  if (Root) { // a user's file saved by root stays the user's
    ASSERT_EQ(::chown(Target.c_str(), kOtherUser, kOtherGroup), 0);
  }
  fs::create_symlink("elsewhere/config.ini", Folder / "config.ini");

  std::string Reason;
  ASSERT_TRUE(SaveFileAtomically(PathOf("config.ini"), "new", 3, &Reason)) << Reason;
  EXPECT_TRUE(fs::is_symlink(Folder / "config.ini"));
  EXPECT_EQ(ReadText(Target), "new");
  struct stat Info;
  ASSERT_EQ(::stat(Target.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  if (Root) {
    EXPECT_EQ(Info.st_uid, kOtherUser);
  }
  // A link to nothing yet leads to where its file will be.
  fs::create_symlink("elsewhere/later.ini", Folder / "later.ini");
  ASSERT_TRUE(SaveFileAtomically(PathOf("later.ini"), "made", 4));
  EXPECT_TRUE(fs::is_symlink(Folder / "later.ini"));
  EXPECT_EQ(ReadText(Folder / "elsewhere" / "later.ini"), "made");
}

// Temporary files of earlier saves that were killed half-way are cleared by the next save;
// one young enough to be another save's, still under way, is left alone.
TEST_F(QeFileTest, SaveRemovesStaleTemporariesOfItsFile) {
  WriteBytes("chunks.dat", "old");
  const std::string Stale = "chunks.dat" + std::string(kSaveTemporaryInfix) + "a1B2c3";
  const std::string Young = "chunks.dat" + std::string(kSaveTemporaryInfix) + "z9Y8x7";
  const std::string Other = "other.dat" + std::string(kSaveTemporaryInfix) + "a1B2c3";
  for (const std::string& Name : {Stale, Young, Other})
    WriteBytes(Name, std::string(1000, 'x'));
  const auto LongAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(PathOf(Stale), LongAgo);
  fs::last_write_time(PathOf(Other), LongAgo);

  ASSERT_TRUE(SaveFileAtomically(PathOf("chunks.dat"), "new", 3));
  std::set<std::string> Left;
  for (const auto& Item : fs::directory_iterator(Folder))
    Left.insert(Item.path().filename().string());
  EXPECT_EQ(Left, (std::set<std::string>{"chunks.dat", Young, Other}));
}

#endif

TEST_F(QeFileTest, NamedPipesAreRefusedWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no named pipes in folders";
#else
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0644), 0);
  TQeFile File;
  EXPECT_FALSE(OpenFileForRead(PathOf("pipe"), File, fmOpenRead));
  EXPECT_FALSE(OpenFileForWrite(PathOf("pipe"), File, true, fmOpenWrite));
  EXPECT_FALSE(SaveFileAtomically(PathOf("pipe"), "x", 1));
  EXPECT_FALSE(File.IsOpen());
#endif
}

TEST_F(QeFileTest, SmallReadsMatchTheFileMappedOrNot) {
  // Longer than a few pages, with every byte telling its position.
  constexpr uint64_t W = 4096;
  std::string Bytes(3 * W + 123, '\0');
  for (size_t i = 0; i < Bytes.size(); ++i)
    Bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  struct TRead {
    uint64_t At, Count;
  };
  const uint64_t End = Bytes.size();
  const TRead Reads[] = {{0, 8},        {8, 8},          {4, 16},          {W - 4, 8},
                         {W + 10, 256}, {2, 4},          {W * 3 + 100, 8}, {End - 2, 8},
                         {End, 4},      {End + 50, 4},   {W * 2, 257},     {W * 2 + 1, 1},
                         {0, 0},        {W * 3 + 120, 8}};
  // A file empty when opened cannot be mapped: its small reads go through pread.
  for (const bool EmptyAtOpen : {false, true}) {
    SCOPED_TRACE(EmptyAtOpen ? "pread" : "mapping");
    WriteBytes("data", EmptyAtOpen ? "" : Bytes);
    TQeFile File;
    ASSERT_TRUE(OpenFileForRead(PathOf("data"), File, fmOpenRead));
    if (EmptyAtOpen)
      WriteBytes("data", Bytes);
    for (const auto& Read : Reads) {
      SCOPED_TRACE(testing::Message() << "at " << Read.At << " count " << Read.Count);
      std::string Got(Read.Count, '?');
      const int64_t N = File.ReadAt(Read.At, Got.data(), Read.Count);
      const std::string Expected = Read.At < End ? Bytes.substr(Read.At, Read.Count) : "";
      ASSERT_EQ(N, static_cast<int64_t>(Expected.size()));
      EXPECT_EQ(Got.substr(0, Expected.size()), Expected);
    }
  }
}

TEST_F(QeFileTest, AShrunkFileReadsAsMissingPastItsNewEnd) {
  WriteBytes("data", std::string(1000, 'a'));
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("data"), File, fmOpenRead));
  char Buffer[8];
  ASSERT_EQ(File.ReadAt(0, Buffer, 8), 8);
  fs::resize_file(PathOf("data"), 100); // another program cuts the file
  // The size is taken as the file's only for a moment; after it, the new end counts.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kKnownSizeLifetimeNs) +
                              std::chrono::milliseconds(50));
  EXPECT_EQ(File.ReadAt(500, Buffer, 8), 0);
  EXPECT_EQ(File.ReadAt(96, Buffer, 8), 4);
  unsigned char Word[4] = {};
  EXPECT_EQ(ReadBlock(File, 4, Word), 4); // position 0
  EXPECT_EQ(TByteReader(Word).ReadU32LE(), 0x61616161u);
}

TEST_F(QeFileTest, FilesOpenForWritingReadWhatWasJustWritten) {
  TQeFile File;
  ASSERT_TRUE(OpenFileForWrite(PathOf("out"), File, true, fmOpenWrite));
  EXPECT_EQ(WriteChars(File, -1, "abcd"), 4);
  char Buffer[4] = {};
  EXPECT_EQ(File.ReadAt(0, Buffer, 4), 4);
  EXPECT_EQ(WriteInt(File, 1, 'z'), 1);
  EXPECT_EQ(File.ReadAt(4, Buffer, 1), 1);
  EXPECT_EQ(Buffer[0], 'z');
}

namespace {

#ifdef _WIN32
const uint64_t kPage = 4096;
#else
const uint64_t kPage = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
#endif

// Bytes that tell their position, so that a read from the wrong place cannot pass.
std::string PositionBytes(uint64_t Count) {
  std::string Bytes(Count, '\0');
  for (uint64_t i = 0; i < Count; ++i)
    Bytes[i] = static_cast<char>((i * 13 + i / 4093 + 1) & 0xFF);
  return Bytes;
}

// Another program's handle on the file: it may cut, rewrite or extend it.
#ifdef _WIN32
// Through the C++ library, which opens the file anew for each change: that works only while
// the program shares the file for writing, as it must with the game's updater.
class TOtherWriter {
public:
  explicit TOtherWriter(const std::string& FilePath) : Path(FilePath) {}
  bool Cut(uint64_t Size) {
    std::error_code Error;
    fs::resize_file(Path, Size, Error);
    return !Error;
  }
  bool Write(uint64_t At, const std::string& Bytes) {
    std::fstream Out(Path, std::ios::in | std::ios::out | std::ios::binary);
    Out.seekp(static_cast<std::streamoff>(At));
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    Out.close();
    return !Out.fail();
  }

private:
  std::string Path;
};
#else
class TOtherWriter {
public:
  explicit TOtherWriter(const std::string& Path) : Handle(::open(Path.c_str(), O_RDWR)) {}
  ~TOtherWriter() {
    if (Handle >= 0)
      ::close(Handle);
  }
  bool Cut(uint64_t Size) { return ::ftruncate(Handle, static_cast<off_t>(Size)) == 0; }
  bool Write(uint64_t At, const std::string& Bytes) {
    return ::pwrite(Handle, Bytes.data(), Bytes.size(), static_cast<off_t>(At)) ==
           static_cast<ssize_t>(Bytes.size());
  }

private:
  int Handle;
};
#endif

// What a small read at At returns now, as a string of the bytes that arrived.
std::string ReadNow(const TQeFile& File, uint64_t At, uint64_t Count) {
  std::string Got(Count, '?');
  const int64_t N = File.ReadAt(At, Got.data(), Count);
  Got.resize(N > 0 ? static_cast<size_t>(N) : 0);
  return Got;
}

} // namespace

#ifndef _WIN32 // no mapping, so no guarded copy, on Windows
TEST_F(QeFileTest, CopyFromACutMappingFailsInsteadOfFaulting) {
  const std::string Bytes = PositionBytes(4 * kPage);
  WriteBytes("data", Bytes);
  const int Handle = ::open(PathOf("data").c_str(), O_RDONLY);
  ASSERT_GE(Handle, 0);
  void* Map = ::mmap(nullptr, Bytes.size(), PROT_READ, MAP_SHARED, Handle, 0);
  ASSERT_NE(Map, MAP_FAILED);
  const auto* Mapped = static_cast<const unsigned char*>(Map);
  const uint64_t NewSize = kPage + 10;
  TOtherWriter Other(PathOf("data"));
  ASSERT_TRUE(Other.Cut(NewSize));
  struct TCase {
    uint64_t At, Count;
    bool Copied;
  };
  const TCase Cases[] = {
      {0, 16, true},             // in a page the file keeps whole
      {kPage, 8, true},          // in the page holding the new end: no fault there
      {kPage + 100, 8, true},    // past the end in that page reads zeros, but does not fault
      {2 * kPage, 8, false},     // a page wholly past the new end
      {2 * kPage - 4, 8, false}, // runs into such a page
      {4 * kPage - 1, 1, false}, // the mapping's last byte
      {kPage - 4, 8, true},      // across the boundary of kept pages
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "at " << Case.At << " count " << Case.Count);
    unsigned char Got[16] = {};
    ASSERT_EQ(CopyFromMapping(Got, Mapped + Case.At, Case.Count), Case.Copied);
    for (uint64_t i = 0; Case.Copied && i < Case.Count; ++i) {
      const uint64_t At = Case.At + i;
      EXPECT_EQ(Got[i], At < NewSize ? static_cast<unsigned char>(Bytes[At]) : 0) << "byte " << At;
    }
  }
  ::munmap(Map, Bytes.size());
  ::close(Handle);
}

#endif

TEST_F(QeFileTest, AFileCutUnderneathReadsAsMissingPastItsNewEnd) {
  const std::string Bytes = PositionBytes(4 * kPage);
  WriteBytes("data", Bytes);
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("data"), File, fmOpenRead));
  ASSERT_EQ(ReadNow(File, 3 * kPage + 10, 8), Bytes.substr(3 * kPage + 10, 8));
  const uint64_t NewSize = kPage + 100;
  TOtherWriter Other(PathOf("data"));
  ASSERT_TRUE(Other.Cut(NewSize));
  // Right after the cut: a page wholly past the new end reads as missing, without a crash.
  EXPECT_EQ(ReadNow(File, 3 * kPage + 10, 8), "");
  EXPECT_EQ(ReadNow(File, 2 * kPage, 20), "");
  EXPECT_EQ(ReadNow(File, 10, 8), Bytes.substr(10, 8));
  EXPECT_EQ(ReadNow(File, kPage + 90, 8), Bytes.substr(kPage + 90, 8));
  // Once the size last seen is no longer trusted, the rest of the new end's page is missing too.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kKnownSizeLifetimeNs) +
                              std::chrono::milliseconds(50));
  EXPECT_EQ(ReadNow(File, NewSize, 8), "");
  EXPECT_EQ(ReadNow(File, NewSize - 4, 8), Bytes.substr(NewSize - 4, 4));
  EXPECT_EQ(ReadNow(File, 3 * kPage + 10, 8), "");
}

TEST_F(QeFileTest, ACutInsideTheLastPageIsSeenOnceTheSizeIsAskedAgain) {
  // No page lies wholly past the new end here, so nothing faults: only the size tells.
  const std::string Bytes = PositionBytes(kPage + 500);
  WriteBytes("data", Bytes);
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("data"), File, fmOpenRead));
  ASSERT_EQ(ReadNow(File, kPage + 300, 8), Bytes.substr(kPage + 300, 8));
  TOtherWriter Other(PathOf("data"));
  ASSERT_TRUE(Other.Cut(kPage + 200));
  std::this_thread::sleep_for(std::chrono::nanoseconds(kKnownSizeLifetimeNs) +
                              std::chrono::milliseconds(50));
  EXPECT_EQ(ReadNow(File, kPage + 300, 8), "");
  EXPECT_EQ(ReadNow(File, kPage + 196, 8), Bytes.substr(kPage + 196, 4));
}

TEST_F(QeFileTest, BytesRewrittenByAnotherProgramAreReadAtOnce) {
  const std::string Bytes = PositionBytes(3 * kPage);
  WriteBytes("data", Bytes);
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("data"), File, fmOpenRead));
  TOtherWriter Other(PathOf("data"));
  const uint64_t Places[] = {0, 100, kPage - 3, 2 * kPage + 7, 3 * kPage - 6};
  for (const uint64_t At : Places) {
    SCOPED_TRACE(testing::Message() << "at " << At);
    const uint64_t Count = std::min<uint64_t>(6, Bytes.size() - At);
    ASSERT_EQ(ReadNow(File, At, Count), Bytes.substr(At, Count));
    const std::string New = std::string("REWRIT").substr(0, Count);
    ASSERT_TRUE(Other.Write(At, New));
    EXPECT_EQ(ReadNow(File, At, Count), New);
  }
}

TEST_F(QeFileTest, BytesAddedAfterOpenAreRead) {
  const std::string Bytes = PositionBytes(2 * kPage + 300);
  for (const uint64_t SizeAtOpen : {uint64_t{0}, kPage + 50, 2 * kPage}) {
    SCOPED_TRACE(testing::Message() << "size at open " << SizeAtOpen);
    WriteBytes("data", Bytes.substr(0, SizeAtOpen));
    TQeFile File;
    ASSERT_TRUE(OpenFileForRead(PathOf("data"), File, fmOpenRead));
    if (SizeAtOpen > 0) {
      ASSERT_EQ(ReadNow(File, 0, 8), Bytes.substr(0, 8));
    }
    TOtherWriter Other(PathOf("data"));
    ASSERT_TRUE(Other.Write(SizeAtOpen, Bytes.substr(SizeAtOpen)));
    const uint64_t End = Bytes.size();
    for (const uint64_t At : {SizeAtOpen, SizeAtOpen + 1, End - 8}) {
      EXPECT_EQ(ReadNow(File, At, 8), Bytes.substr(At, 8)) << "at " << At;
    }
    if (SizeAtOpen >= 4) { // across the old end
      EXPECT_EQ(ReadNow(File, SizeAtOpen - 4, 8), Bytes.substr(SizeAtOpen - 4, 8));
    }
    EXPECT_EQ(ReadNow(File, End - 2, 8), Bytes.substr(End - 2));
  }
}

TEST_F(QeFileTest, AMovedFileKeepsItsMapping) {
  const std::string Bytes = PositionBytes(2 * kPage);
  WriteBytes("a", Bytes);
  WriteBytes("b", "other");
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("a"), File, fmOpenRead));
  TQeFile Moved(std::move(File));
  EXPECT_EQ(ReadNow(Moved, kPage + 3, 8), Bytes.substr(kPage + 3, 8));
  EXPECT_EQ(ReadNow(File, kPage + 3, 8), "");
  TQeFile Other;
  ASSERT_TRUE(OpenFileForRead(PathOf("b"), Other, fmOpenRead));
  Other = std::move(Moved); // the mapping of "b" is let go, that of "a" taken over
  EXPECT_EQ(ReadNow(Other, 5, 8), Bytes.substr(5, 8));
  // Opening another file over an open one replaces its mapping too.
  ASSERT_TRUE(OpenFileForRead(PathOf("b"), Other, fmOpenRead));
  EXPECT_EQ(ReadNow(Other, 0, 8), "other");
}

#ifndef _WIN32
TEST_F(QeFileTest, ABusErrorOutsideAGuardedCopyStillEndsTheProgram) {
  const std::string Bytes = PositionBytes(3 * kPage);
  WriteBytes("data", Bytes);
  const auto GuardedReadThen = [&](auto Fault) {
    TQeFile File;
    if (OpenFileForRead(PathOf("data"), File, fmOpenRead) && ReadNow(File, 1, 8).size() == 8)
      Fault();
  };
  // One sent by a program, and a real fault in a mapping of our own that no guard covers.
  EXPECT_DEATH(GuardedReadThen([] { std::raise(SIGBUS); }), "");
  EXPECT_DEATH(GuardedReadThen([&] {
                 const int Handle = ::open(PathOf("data").c_str(), O_RDWR);
                 void* Map = ::mmap(nullptr, Bytes.size(), PROT_READ, MAP_SHARED, Handle, 0);
                 if (Map != MAP_FAILED && ::ftruncate(Handle, 0) == 0)
                   std::printf("%d\n", static_cast<const volatile char*>(Map)[2 * kPage]);
               }),
               "");
}
#endif
