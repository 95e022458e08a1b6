/*
 * Builds small archives and the program's own data files byte by byte, so that tests can state
 * exactly what is on disk. Chunks, raw bytes and extra index records are first collected in
 * memory, with one item list for each data file and a separate list for the order of the index.
 * Layout then turns these lists into offsets, and the functions that write files or predict scan
 * results run it themselves, so chunks may be altered until then. The predicted entry tables come
 * from the same lists as the written bytes. Writing goes through one sparse file class, and a
 * failure there ends the process instead of returning an error.
 */
#include "tests/builder/ArchiveBuilder.h"

#include "catalogue/RdbFiles.h"
#include "support/ByteReader.h"
#include "support/FolderRemoval.h"
#include "support/QeFuncLib.h"
#include "support/Utf8Path.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Aborting keeps a test from running on a half-written fixture. Being noreturn, it also lets
// callers such as CheckedU32 go on without a value for the failing branch.
[[noreturn]] void Fail(const std::string& What, const std::string& Path) {
  std::fprintf(stderr, "archive builder: %s: %s\n", What.c_str(), Path.c_str());
  std::abort();
}

#ifdef _WIN32
// No pwrite, ftruncate nor O_CLOEXEC on Windows: a seek and a write, _chsize_s, binary mode.
constexpr int O_CLOEXEC = O_BINARY;

// Unlike the POSIX call, this moves the handle's file position. _write returns an int, so one call
// is limited to 1 << 30 bytes; the caller has to loop over the rest, as WriteAllAt does.
int64_t pwrite(int Handle, const unsigned char* Data, size_t Count, int64_t Position) {
  if (::_lseeki64(Handle, Position, SEEK_SET) != Position)
    return -1;
  return ::_write(Handle, Data, static_cast<unsigned>(std::min<size_t>(Count, 1u << 30)));
}

// _chsize_s returns an error number on failure, which is turned into the -1 of the POSIX call.
int ftruncate(int Handle, int64_t Size) {
  return ::_chsize_s(Handle, Size) == 0 ? 0 : -1;
}

// Paths are UTF-8, as the program's; the narrow open takes the system's code page.
int OpenFile(const std::string& Path, int Flags) {
  return ::_wopen(PathFromUtf8(Path).c_str(), Flags, 0644);
}
#else
// POSIX systems take the path as plain bytes, so the UTF-8 needs no conversion here.
int OpenFile(const std::string& Path, int Flags) {
  return ::open(Path.c_str(), Flags, 0644);
}
#endif

// A write may take fewer bytes than asked, so the loop goes on from where the last one stopped. A
// result of 0 counts as failure too, since the loop would otherwise not advance.
void WriteAllAt(int Handle, uint64_t Position, const unsigned char* Data, size_t Count,
                const std::string& Path) {
  size_t Done = 0;
  while (Done < Count) {
    ssize_t Put = pwrite(Handle, Data + Done, Count - Done, static_cast<int64_t>(Position + Done));
    if (Put <= 0)
      Fail("cannot write", Path);
    Done += static_cast<size_t>(Put);
  }
}

// Sparse writer: pieces at positions, the file cut or extended to its final size.
class TSparseFile {
public:
  // Without Truncate an existing file keeps its bytes, and the pieces put later overwrite just
  // their own ranges. A missing file is created in both cases.
  explicit TSparseFile(const std::string& FilePath, bool Truncate = true) : Path(FilePath) {
    Handle = OpenFile(Path, O_WRONLY | O_CREAT | O_CLOEXEC | (Truncate ? O_TRUNC : 0));
    if (Handle < 0)
      Fail("cannot create", Path);
  }
  ~TSparseFile() { ::close(Handle); }
  // The object owns the handle, and a copy would close it a second time.
  TSparseFile(const TSparseFile&) = delete;
  TSparseFile& operator=(const TSparseFile&) = delete;

  void Put(uint64_t Position, const unsigned char* Data, size_t Count) {
    WriteAllAt(Handle, Position, Data, Count, Path);
  }
  void Put(uint64_t Position, const TBytes& Data) { Put(Position, Data.data(), Data.size()); }
  // Bytes added by growing the file read as zero, so a large size costs no writing.
  void SetSize(uint64_t Size) {
    if (ftruncate(Handle, static_cast<int64_t>(Size)) != 0)
      Fail("cannot size", Path);
  }

private:
  std::string Path;
  int Handle = -1;
};

// Offsets are 32-bit fields on disk. 4294967295 still passes; one more aborts here, where a plain
// cast would wrap to 0.
uint32_t CheckedU32(uint64_t Value, const char* What) {
  if (Value > UINT32_MAX)
    Fail("position beyond 32 bits", What);
  return static_cast<uint32_t>(Value);
}

} // namespace

// Four little-endian words make 16 bytes, the amount by which Layout steps over a header as
// kChunkHeaderSize. The two have to agree, or the offsets would point beside the data.
TBytes ChunkHeaderBytes(uint32_t Ident, uint32_t Id, uint32_t Size, uint32_t Length) {
  TBytes Out;
  AppendU32LE(Out, Ident);
  AppendU32LE(Out, Id);
  AppendU32LE(Out, Size);
  AppendU32LE(Out, Length);
  return Out;
}

// ---- bytes ---------------------------------------------------------------------------------

TBytes Bytes(std::string_view Text) {
  // Copies the text without a closing zero. A plain literal passed here ends at its first zero
  // byte, because that is where string_view stops.
  return TBytes(Text.begin(), Text.end());
}

void AppendU32LE(TBytes& Out, uint32_t Value) {
  unsigned char Four[4];
  PutU32LE(Four, Value);
  Out.insert(Out.end(), Four, Four + 4);
}

// The low byte goes first, so 0x1234 becomes 34 12 whatever the machine's byte order.
void AppendU16LE(TBytes& Out, uint16_t Value) {
  Out.push_back(static_cast<unsigned char>(Value & 0xFF));
  Out.push_back(static_cast<unsigned char>(Value >> 8));
}

// More must not be Out itself: insert does not allow a range taken from the vector it changes.
void AppendBytes(TBytes& Out, const TBytes& More) {
  Out.insert(Out.end(), More.begin(), More.end());
}

void AppendText(TBytes& Out, std::string_view Text) {
  Out.insert(Out.end(), Text.begin(), Text.end());
}

// The file is truncated on opening, so shorter content leaves no tail of the old one. The parent
// folder has to exist already.
void WriteFileBytes(const std::string& Path, const TBytes& Content) {
  TSparseFile File(Path);
  File.Put(0, Content);
}

void WriteFileText(const std::string& Path, std::string_view Content) {
  WriteFileBytes(Path, Bytes(Content));
}

// A file that is missing gives the same empty result as one of zero length.
TBytes ReadFileBytes(const std::string& Path) {
  std::error_code Error;
  const auto Size = fs::file_size(PathFromUtf8(Path), Error);
  if (Error)
    return {};
  return ReadFileRange(Path, 0, Size);
}

// Near the end of the file the result is shorter than Count, because it is cut to what was read: 5
// bytes asked for at position 8 of a 10-byte file give 2.
TBytes ReadFileRange(const std::string& Path, uint64_t Position, uint64_t Count) {
  std::ifstream In(PathFromUtf8(Path), std::ios::binary);
  if (!In || !In.seekg(static_cast<std::streamoff>(Position)))
    return {};
  TBytes Content(Count);
  In.read(reinterpret_cast<char*>(Content.data()), static_cast<std::streamsize>(Count));
  Content.resize(static_cast<size_t>(In.gcount()));
  return Content;
}

// The system's own separator, as the program adds it (Windows takes '/' as one too).
std::string WithSeparator(const std::string& Folder) {
  // A folder that already ends in a separator is returned unchanged, so repeated calls add
  // nothing. An empty name becomes the separator alone.
  if (!Folder.empty() && (Folder.back() == '/' || Folder.back() == kPathDelimiter))
    return Folder;
  return Folder + kPathDelimiter;
}

// The process id separates test programs running at the same time, and the counter separates the
// folders within one program.
TTempFolder::TTempFolder(const std::string& Tag) {
  static std::atomic<unsigned> Counter{0};
  fs::path Base = fs::temp_directory_path() / ("tolvane-" + Tag + "-" + std::to_string(::getpid()) +
                                               "-" + std::to_string(Counter++));
  // Process ids are reused, so a folder left behind by an earlier run can have this very name. It
  // is removed first so the test starts empty.
  RemoveFolderTree(Base);
  fs::create_directories(Base);
  Folder = WithSeparator(Utf8FromPath(Base));
}

TTempFolder::~TTempFolder() {
  // The overloads with an error code do not throw, which matters in a destructor. When opening or
  // stepping fails, the iterator becomes the end iterator and the loop stops.
  std::error_code Ignored;
  // Tests make files read-only on purpose; give the owner rights back so removal works.
  for (auto It = fs::recursive_directory_iterator(PathFromUtf8(Folder), Ignored);
       It != fs::recursive_directory_iterator(); It.increment(Ignored))
    fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ignored);
  // A job of the pool may still hold one of the files and let it go meanwhile.
  RemoveFolderTree(PathFromUtf8(Folder));
}

// Folder already ends in a separator, so the name is appended directly. A subfolder that exists is
// no error.
std::string TTempFolder::SubFolder(const std::string& Name) const {
  fs::create_directories(PathFromUtf8(Folder + Name));
  return WithSeparator(Folder + Name);
}

// ---- data files and le.idx -----------------------------------------------------------------

uint32_t TBuiltChunk::DataSize() const {
  // Counts the bytes really written after the chunk header. The size and length fields in the
  // header are separate values and may differ from it, which is why Layout looks at both.
  return static_cast<uint32_t>((EmbeddedHeader ? kEmbeddedHeaderSize : 0) + Payload.size());
}

// The content range equals the whole data range, as long as nobody has looked inside the chunk for
// an embedded header. The braces set the remaining fields to zero.
TChunkEntry UnprobedEntry(uint32_t Offset, uint32_t Ident, uint32_t Id, uint32_t Size,
                          uint8_t FileNumber) {
  TChunkEntry Entry{};
  Entry.Offset = Offset;
  Entry.Ident = Ident;
  Entry.Id = Id;
  Entry.Size = Size;
  Entry.ContentOffset = Offset;
  Entry.ContentSize = Size;
  Entry.FileNumber = FileNumber;
  return Entry;
}

// The ident and id pairs come first as one table, and the 44-byte location records follow as a
// second, so both loops must keep the same order. Two records take 28 + 2 * 8 + 2 * 44 = 132
// bytes. Count replaces the stored number without changing the records, for an index whose count
// does not match.
TBytes IndexFileBytes(const std::vector<TIndexRecord>& Records, std::optional<uint32_t> Count,
                      std::string_view Magic) {
  TBytes Out;
  AppendText(Out, Magic);
  Out.resize(24, 0); // 20 bytes the program does not read
  AppendU32LE(Out, Count ? *Count : static_cast<uint32_t>(Records.size()));
  for (const auto& Record : Records) {
    AppendU32LE(Out, Record.Ident);
    AppendU32LE(Out, Record.Id);
  }
  for (const auto& Record : Records) {
    AppendU32LE(Out, Record.FileWord);
    AppendU32LE(Out, Record.Offset);
    AppendU32LE(Out, Record.Size);
    // 32 bytes the program does not read; filled so a reader that takes them shows up
    for (int i = 0; i < 32; ++i)
      Out.push_back(static_cast<unsigned char>(0xA0 + i));
  }
  return Out;
}

// Grows the list up to FileNumber. Numbers skipped on the way become files without items, which
// are still written with their four-byte mark. A later call may move the entries, so the reference
// is for immediate use.
TArchiveBuilder::TFileLayout& TArchiveBuilder::FileItems(uint8_t FileNumber) {
  if (Files.size() <= FileNumber)
    Files.resize(size_t{FileNumber} + 1);
  return Files[FileNumber];
}

// The returned reference lets a test change the chunk's fields before writing. Offset is not set
// here, since Layout computes it.
TBuiltChunk& TArchiveBuilder::AddChunk(uint8_t FileNumber, uint32_t Ident, uint32_t Id,
                                       TBytes Payload, bool EmbeddedHeader) {
  TBuiltChunk Chunk;
  Chunk.FileNumber = FileNumber;
  Chunk.Ident = Ident;
  Chunk.Id = Id;
  Chunk.Payload = std::move(Payload);
  Chunk.EmbeddedHeader = EmbeddedHeader;
  ChunkList.push_back(std::move(Chunk));
  // Both lists refer to the chunk by its number, which stays valid when the chunk list grows.
  FileItems(FileNumber).Items.push_back({true, ChunkList.size() - 1});
  IndexOrder.push_back({true, ChunkList.size() - 1});
  return ChunkList.back();
}

// Adds a record with no chunk behind it, at its place among the chunks in the index order.
void TArchiveBuilder::AddIndexRecord(const TIndexRecord& Record) {
  Extra.push_back(Record);
  IndexOrder.push_back({false, Extra.size() - 1});
}

// The bytes take up room between the chunks of the file but get neither a header nor an index
// record.
void TArchiveBuilder::AddRawBytes(uint8_t FileNumber, TBytes Raw) {
  RawList.push_back(std::move(Raw));
  FileItems(FileNumber).Items.push_back({false, RawList.size() - 1});
}

void TArchiveBuilder::AddEndMark(uint8_t FileNumber) {
  AddRawBytes(FileNumber, ChunkHeaderBytes(0, 0, 0, 0));
}

void TArchiveBuilder::SetFileCount(size_t Count) {
  // Checked before the cast below, which would wrap a count too large for uint8_t. A count lower
  // than the present one removes nothing.
  if (Count > kMaxRdbFiles)
    Fail("too many data files", std::to_string(Count));
  if (Count > 0)
    FileItems(static_cast<uint8_t>(Count - 1));
}

size_t TArchiveBuilder::FileCount() const {
  return Files.size();
}

// Offset points at a chunk's data, past its header. With a 16-byte header the first one lies at 4
// and its data at 20; if the length field is 9, the next header is at 29 and its data at 45. The
// positions are computed afresh on each call, so calling it repeatedly does no harm.
void TArchiveBuilder::Layout() {
  for (auto& File : Files) {
    uint64_t Position = 4; // past "RDB0"
    uint64_t End = 4;
    for (auto& Item : File.Items) {
      if (Item.IsChunk) {
        TBuiltChunk& Chunk = ChunkList[Item.Number];
        Chunk.Offset = CheckedU32(Position + kChunkHeaderSize, "chunk offset");
        const uint64_t Data = Position + kChunkHeaderSize;
        // The file has to reach as far as both the bytes written and the size claimed in the
        // header. The length field moves the next item but does not extend the file by itself.
        End = std::max({End, Data + Chunk.DataSize(), Data + Chunk.HeaderSizeField()});
        Position += kChunkHeaderSize + Chunk.LengthField();
      } else {
        Item.At = Position;
        Position += RawList[Item.Number].size();
        End = std::max(End, Position);
      }
    }
    File.End = End;
  }
}

// With InPlace the old files are not emptied first, so bytes that no piece covers keep their
// former content; otherwise such gaps read as zero.
void TArchiveBuilder::WriteDataFiles(const std::string& Folder, bool InPlace) {
  fs::create_directories(PathFromUtf8(Folder));
  Layout();
  const std::string Home = WithSeparator(Folder);
  for (size_t f = 0; f < Files.size(); ++f) {
    TSparseFile Out(RdbFileName(Home, f), !InPlace);
    Out.Put(0, reinterpret_cast<const unsigned char*>(kRdbMagic), 4);
    for (const auto& Item : Files[f].Items) {
      if (!Item.IsChunk) {
        Out.Put(Item.At, RawList[Item.Number]);
        continue;
      }
      const TBuiltChunk& Chunk = ChunkList[Item.Number];
      // Header, embedded header and payload go out as one piece. Items are written in order, so
      // where a short length field makes two chunks overlap, the later one wins.
      TBytes Data =
          ChunkHeaderBytes(Chunk.Ident, Chunk.Id, Chunk.HeaderSizeField(), Chunk.LengthField());
      if (Chunk.EmbeddedHeader) {
        AppendU32LE(Data, Chunk.Ident);
        AppendU32LE(Data, Chunk.Id);
        AppendU32LE(Data, Chunk.EmbeddedWord);
      }
      AppendBytes(Data, Chunk.Payload);
      Out.Put(Chunk.Offset - kChunkHeaderSize, Data);
    }
    // Done last: it cuts off the tail of a longer old file, or extends the file to a claimed size
    // beyond the data written.
    Out.SetSize(Files[f].End);
  }
}

// Follows the order in which chunks and extra records were added, which need not be the order in
// the data files. Chunks with InIndex unset exist in the data files alone.
std::vector<TIndexRecord> TArchiveBuilder::IndexRecords() {
  Layout();
  std::vector<TIndexRecord> Records;
  for (const auto& Item : IndexOrder) {
    if (!Item.IsChunk) {
      Records.push_back(Extra[Item.Number]);
      continue;
    }
    const TBuiltChunk& Chunk = ChunkList[Item.Number];
    if (!Chunk.InIndex)
      continue;
    // The low byte of the word is the file number and the rest comes from FileWordHigh: 1 and file
    // 2 give 0x102, from which IndexScanEntries masks out the 2 again.
    Records.push_back({Chunk.Ident, Chunk.Id, (Chunk.FileWordHigh << 8) | Chunk.FileNumber,
                       Chunk.Offset, Chunk.HeaderSizeField()});
  }
  return Records;
}

void TArchiveBuilder::WriteIndexFile(const std::string& Folder) {
  fs::create_directories(PathFromUtf8(Folder));
  WriteFileBytes(WithSeparator(Folder) + "le.idx", IndexFileBytes(IndexRecords()));
}

// Both calls lay out the same lists, so the offsets in the index match the data files.
void TArchiveBuilder::WriteRdbFolder(const std::string& Folder) {
  WriteDataFiles(Folder);
  WriteIndexFile(Folder);
}

// Predicts what a walk through the data files finds, file by file in their physical order,
// including chunks kept out of the index. A break ends the current file and the next one is still
// walked.
TChunkEntryTable TArchiveBuilder::DataScanEntries() {
  Layout();
  TChunkEntryTable Entries;
  for (size_t f = 0; f < Files.size(); ++f) {
    for (const auto& Item : Files[f].Items) {
      if (!Item.IsChunk)
        continue;
      const TBuiltChunk& Chunk = ChunkList[Item.Number];
      if (Chunk.HeaderSizeField() == 0)
        break; // a Size of 0 ends the walk of the file
      Entries.push_back(UnprobedEntry(Chunk.Offset, Chunk.Ident, Chunk.Id, Chunk.HeaderSizeField(),
                                      static_cast<uint8_t>(f)));
    }
  }
  return Entries;
}

// Predicts the result of reading the index. With OpenFiles at 2, records for files 0 and 1 stay
// and one for file 2 is dropped, as is a record whose offset is 0.
TChunkEntryTable TArchiveBuilder::IndexScanEntries(std::optional<size_t> OpenFiles) {
  const size_t Open = OpenFiles ? *OpenFiles : Files.size();
  TChunkEntryTable Entries;
  for (const auto& Record : IndexRecords()) {
    const uint8_t FileNumber = static_cast<uint8_t>(Record.FileWord & 0xFF);
    if (FileNumber >= Open || Record.Offset == 0)
      continue;
    Entries.push_back(
        UnprobedEntry(Record.Offset, Record.Ident, Record.Id, Record.Size, FileNumber));
  }
  return Entries;
}

// ---- files of the program's own folder -----------------------------------------------------

TFileNameTable FileNameTableOf(const std::vector<TNameGroup>& Groups) {
  TFileNameTable Table;
  for (const TNameGroup& Group : Groups) {
    TFileNames Names;
    Names.Ident = Group.Ident;
    for (const TNameEntry& Entry : Group.Entries) {
      TFileNameEntry Item;
      Item.Id = Entry.Id;
      // A name longer than the field is cut to it, so the copy stays inside the entry.
      std::memcpy(Item.Name, Entry.Name.data(), std::min(Entry.Name.size(), sizeof Item.Name));
      Names.Entries.push_back(Item);
    }
    Table.FileNameTable.push_back(std::move(Names));
  }
  // The groups were pushed straight into the table's vector, so the index is built once after the
  // last of them.
  Table.Reindex();
  return Table;
}

// Names are stored with a length and no closing zero. One group with the single name "two.txt"
// takes 12 + 4 + 8 + 8 + 7 = 39 bytes. The overrides change a stored count or length but not the
// data after it, which gives tables that contradict themselves.
TBytes FileNameTableBytes(const std::vector<TNameGroup>& Groups,
                          std::optional<uint32_t> GroupCountOverride) {
  TBytes Out;
  AppendText(Out, "RDBFNAMES\0\0\0"); // 12 bytes the program does not interpret
  // The literal ends at its first zero when it becomes a string_view, so 9 characters were
  // appended and this adds the 3 zeros.
  Out.resize(12);
  AppendU32LE(Out, GroupCountOverride ? *GroupCountOverride : static_cast<uint32_t>(Groups.size()));
  for (const auto& Group : Groups) {
    AppendU32LE(Out, Group.Ident);
    AppendU32LE(Out, Group.CountOverride ? *Group.CountOverride
                                         : static_cast<uint32_t>(Group.Entries.size()));
    for (const auto& Entry : Group.Entries) {
      AppendU32LE(Out, Entry.Id);
      AppendU32LE(Out, Entry.LengthOverride ? *Entry.LengthOverride
                                            : static_cast<uint32_t>(Entry.Name.size()));
      AppendText(Out, Entry.Name);
    }
  }
  return Out;
}

void WriteFileNameTable(const std::string& Path, const std::vector<TNameGroup>& Groups,
                        std::optional<uint32_t> GroupCountOverride) {
  WriteFileBytes(Path, FileNameTableBytes(Groups, GroupCountOverride));
}

std::string IdentsListText(const std::vector<std::pair<uint32_t, std::string>>& Names) {
  std::string Text = "[idents]\r\n";
  for (const auto& [Ident, Name] : Names)
    Text += std::to_string(Ident) + "=" + Name + "\r\n";
  return Text;
}

void WriteIdentsList(const std::string& Path,
                     const std::vector<std::pair<uint32_t, std::string>>& Names) {
  WriteFileText(Path, IdentsListText(Names));
}

// Records have a fixed size and there is no header, so an empty table gives an empty file.
TBytes ChunkCacheBytes(const TChunkEntryTable& Entries) {
  TBytes Out(Entries.size() * kChunkEntrySize);
  for (size_t i = 0; i < Entries.size(); ++i)
    EncodeChunkEntry(Entries[i], std::span<unsigned char, kChunkEntrySize>(
                                     Out.data() + i * kChunkEntrySize, kChunkEntrySize));
  return Out;
}

void WriteChunkCache(const std::string& Path, const TChunkEntryTable& Entries) {
  WriteFileBytes(Path, ChunkCacheBytes(Entries));
}

// Values of one section may be scattered: General, Window, General gives one General section with
// two keys, then Window. The map sorts by name, so Order keeps the sequence of first appearance.
std::string ConfigIniText(const std::vector<TIniValue>& Values) {
  std::vector<std::string> Order;
  std::map<std::string, std::string> Body;
  for (const auto& Value : Values) {
    // Has to be asked before the line below, whose operator[] creates the section.
    if (!Body.contains(Value.Section))
      Order.push_back(Value.Section);
    Body[Value.Section] += Value.Key + "=" + Value.Value + "\r\n";
  }
  std::string Text;
  for (const auto& Section : Order)
    Text += "[" + Section + "]\r\n" + Body[Section] + "\r\n";
  return Text;
}

void WriteConfigIni(const std::string& Path, const std::vector<TIniValue>& Values) {
  WriteFileText(Path, ConfigIniText(Values));
}

// ---- real payloads -------------------------------------------------------------------------

std::string TestDataPath(const std::string& Name) {
  return std::string(TOLVANE_TEST_DATA_DIR) + "/" + Name;
}

TBytes TestPayload(const std::string& Name) {
  const std::string Path = TestDataPath(Name);
  TBytes Content = ReadFileBytes(Path);
  // An empty file counts as missing too, so a test cannot pass on a payload without content.
  if (Content.empty())
    Fail("missing payload", Path);
  return Content;
}

TDdsInfo ParseDds(const TBytes& Dds) {
  constexpr size_t kDdsHeaderSize = 128;
  constexpr uint32_t kMipMapCountFlag = 0x20000;
  if (Dds.size() < kDdsHeaderSize || std::memcmp(Dds.data(), "DDS ", 4) != 0)
    Fail("not a DDS file", std::to_string(Dds.size()) + " bytes");
  TDdsInfo Info;
  const TByteReader Fields(Dds);
  Info.Height = Fields.U32At(12);
  Info.Width = Fields.U32At(16);
  const uint32_t Flags = Fields.U32At(8);
  // Without the flag the count field is ignored and there is one level. A flagged count of 0 is
  // also raised to 1.
  Info.Levels = (Flags & kMipMapCountFlag) ? std::max(Fields.U32At(28), 1u) : 1;
  Info.FourCC.assign(reinterpret_cast<const char*>(Dds.data() + 84), 4);
  uint64_t Total = 0;
  // Both sides halve for each level and stop at 1. An 8 x 8 DXT1 texture with 4 levels takes 32 +
  // 8 + 8 + 8 = 56 bytes.
  for (uint32_t Level = 0, w = Info.Width, h = Info.Height; Level < Info.Levels; ++Level) {
    Total += DdsLevelBytes(w, h, Info.FourCC);
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  if (Dds.size() < kDdsHeaderSize + Total)
    Fail("DDS file shorter than its levels", std::to_string(Dds.size()) + " bytes");
  // Bytes after the last level are left out, so LevelData has exactly the summed size.
  Info.LevelData.assign(Dds.begin() + kDdsHeaderSize,
                        Dds.begin() + static_cast<ptrdiff_t>(kDdsHeaderSize + Total));
  return Info;
}

// Sizes are rounded up to whole 4 x 4 blocks: 10 x 6 in DXT1 makes 3 * 2 blocks of 8 bytes, 48 in
// all. Formats not listed here count 16 bytes a block.
uint32_t DdsLevelBytes(uint32_t Width, uint32_t Height, const std::string& FourCC) {
  const uint32_t Block = (FourCC == "DXT1" || FourCC == "ATI1" || FourCC == "MIXD") ? 8 : 16;
  return std::max((Width + 3) / 4, 1u) * std::max((Height + 3) / 4, 1u) * Block;
}

// FourCC changes just the tag written into the header; the level sizes still follow the format of
// the DDS. Gap puts filler bytes of 0xEE between the 24-byte header and the levels.
TBytes FctxFromDds(const TBytes& Dds, const std::string& FourCC, size_t Gap) {
  const TDdsInfo Info = ParseDds(Dds);
  const std::string Tag = FourCC.empty() ? Info.FourCC : FourCC;
  // Width and height are stored in 16 bits and the level count in 8, so larger values would be cut
  // without notice.
  if (Tag.size() != 4 || Info.Width > 0xFFFF || Info.Height > 0xFFFF || Info.Levels > 0xFF)
    Fail("texture does not fit an FCTX header", Tag);

  // Level byte ranges inside LevelData, largest first.
  std::vector<std::pair<size_t, size_t>> Levels;
  size_t At = 0;
  for (uint32_t Level = 0, w = Info.Width, h = Info.Height; Level < Info.Levels; ++Level) {
    const size_t Size = DdsLevelBytes(w, h, Info.FourCC);
    Levels.emplace_back(At, Size);
    At += Size;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }

  TBytes Out;
  AppendText(Out, "FCTX");
  AppendU32LE(Out, 1);                                    // not read by the program
  AppendU32LE(Out, static_cast<uint32_t>(At + 24 + Gap)); // not read by the program
  AppendU16LE(Out, static_cast<uint16_t>(Info.Width));
  AppendU16LE(Out, static_cast<uint16_t>(Info.Height));
  Out.push_back(static_cast<unsigned char>(Info.Levels));
  Out.insert(Out.end(), 3, 0);
  AppendText(Out, Tag);
  Out.insert(Out.end(), Gap, 0xEE);
  // The DDS has its largest level first and the FCTX its smallest, so the ranges are copied from
  // the back. For the 56-byte example they start at 48, 40, 32 and 0.
  for (auto Level = Levels.rbegin(); Level != Levels.rend(); ++Level)
    Out.insert(Out.end(), Info.LevelData.begin() + static_cast<ptrdiff_t>(Level->first),
               Info.LevelData.begin() + static_cast<ptrdiff_t>(Level->first + Level->second));
  return Out;
}

// The stored size covers LipData alone, so the sound begins at 8 plus that size: 10 bytes of
// LipData put it at 18.
TBytes LipWrapped(const TBytes& LipData, const TBytes& Ogg) {
  TBytes Out;
  AppendText(Out, "LIP ");
  AppendU32LE(Out, static_cast<uint32_t>(LipData.size()));
  AppendBytes(Out, LipData);
  AppendBytes(Out, Ogg);
  return Out;
}
