#include "QeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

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
    fs::permissions(Folder, fs::perms::all, fs::perm_options::add);
    fs::remove_all(Folder);
  }
  std::string PathOf(const std::string& Name) { return (Folder / Name).string(); }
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
  EXPECT_TRUE(OpenFileForRead(PathOf("ro"), File, fmOpenRead | fmShareDenyWrite));
  EXPECT_EQ(File.Size(), 3);
}

TEST_F(QeFileTest, OpenForWriteCreatesTruncatesAndRefuses) {
  TQeFile File;
  EXPECT_TRUE(OpenFileForWrite(PathOf("new"), File, true, fmOpenWrite | fmShareDenyWrite));
  EXPECT_EQ(File.Size(), 0);
  File.Close();

  WriteBytes("hundred", std::string(100, 'x'));
  EXPECT_TRUE(OpenFileForWrite(PathOf("hundred"), File, true, fmOpenWrite | fmShareDenyWrite));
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

TEST_F(QeFileTest, ReadsStopAtTheEndAndIntegersAreLittleEndian) {
  WriteBytes("ints", std::string("\xFF\xD8\xFF\x01\x00\x00\x00", 7));
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("ints"), File, fmOpenRead));
  EXPECT_EQ(ReadInt(File, 3, false), 0xFFD8FFu);
  File.Seek(0);
  EXPECT_EQ(ReadInt(File, 3, true), 0xFFD8FFu);
  EXPECT_EQ(ReadInt(File, 4, false), 1u);
  File.Seek(3);
  EXPECT_EQ(ReadInt(File, 4, true), 16777216u);
  File.Seek(5);
  std::string Text;
  ReadChars(File, 4, Text);
  EXPECT_EQ(Text.size(), 2u);
  EXPECT_EQ(ReadInt(File, 4, false), 0u); // at the end: nothing read, value stays zero
  ReadChars(File, 0, Text);
  EXPECT_TRUE(Text.empty());
}

TEST_F(QeFileTest, WritesIntsCharsAndExtendsPastTheEnd) {
  TQeFile File;
  ASSERT_TRUE(OpenFileForWrite(PathOf("out"), File, true, fmOpenWrite | fmShareDenyWrite));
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

TEST_F(QeFileTest, NamedPipesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0644), 0);
  TQeFile File;
  EXPECT_FALSE(OpenFileForRead(PathOf("pipe"), File, fmOpenRead));
  EXPECT_FALSE(OpenFileForWrite(PathOf("pipe"), File, true, fmOpenWrite));
  EXPECT_FALSE(SaveFileAtomically(PathOf("pipe"), "x", 1));
  EXPECT_FALSE(File.IsOpen());
}

TEST_F(QeFileTest, SmallReadsThroughTheWindowMatchTheFile) {
  // Longer than two windows, with every byte telling its position.
  std::string Bytes(3 * kReadWindowSize + 123, '\0');
  for (size_t i = 0; i < Bytes.size(); ++i)
    Bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  WriteBytes("data", Bytes);
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("data"), File, fmOpenRead | fmShareDenyWrite));
  struct TRead {
    uint64_t At, Count;
  };
  const uint64_t W = kReadWindowSize, End = Bytes.size();
  const TRead Reads[] = {{0, 8},        {8, 8},          {4, 16},          {W - 4, 8},
                         {W + 10, 256}, {2, 4},          {W * 3 + 100, 8}, {End - 2, 8},
                         {End, 4},      {End + 50, 4},   {W * 2, 257},     {W * 2 + 1, 1},
                         {0, 0},        {W * 3 + 120, 8}};
  for (const auto& Read : Reads) {
    SCOPED_TRACE(testing::Message() << "at " << Read.At << " count " << Read.Count);
    std::string Got(Read.Count, '?');
    const int64_t N = File.ReadAt(Read.At, Got.data(), Read.Count);
    const std::string Expected = Read.At < End ? Bytes.substr(Read.At, Read.Count) : "";
    ASSERT_EQ(N, static_cast<int64_t>(Expected.size()));
    EXPECT_EQ(Got.substr(0, Expected.size()), Expected);
  }
}

TEST_F(QeFileTest, AShrunkFileReadsAsMissingPastItsNewEnd) {
  WriteBytes("data", std::string(1000, 'a'));
  TQeFile File;
  ASSERT_TRUE(OpenFileForRead(PathOf("data"), File, fmOpenRead | fmShareDenyWrite));
  char Buffer[8];
  ASSERT_EQ(File.ReadAt(0, Buffer, 8), 8);
  fs::resize_file(PathOf("data"), 100); // another program cuts the file
  // The window is taken as the file's only for a moment; after it, the new end counts.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kReadWindowLifetimeNs) +
                              std::chrono::milliseconds(50));
  EXPECT_EQ(File.ReadAt(500, Buffer, 8), 0);
  EXPECT_EQ(File.ReadAt(96, Buffer, 8), 4);
  EXPECT_EQ(ReadInt(File, 4, false), 0x61616161u); // position 0
}

TEST_F(QeFileTest, FilesOpenForWritingReadWhatWasJustWritten) {
  TQeFile File;
  ASSERT_TRUE(OpenFileForWrite(PathOf("out"), File, true, fmOpenWrite | fmShareDenyWrite));
  EXPECT_EQ(WriteChars(File, -1, "abcd"), 4);
  char Buffer[4] = {};
  EXPECT_EQ(File.ReadAt(0, Buffer, 4), 4);
  EXPECT_EQ(WriteInt(File, 1, 'z'), 1);
  EXPECT_EQ(File.ReadAt(4, Buffer, 1), 1);
  EXPECT_EQ(Buffer[0], 'z');
}
