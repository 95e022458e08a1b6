#pragma once
// Writes archive fixtures from a few lines of code: data files NN.rdbdata, le.idx, 1000010.dat,
// idents.lst, chunks.dat and config.ini, with the exact bytes the program reads. Tests,
// benchmarks and the demo-archive tool all build their archives here.
//
//   TTempFolder Temp("probe");
//   TArchiveBuilder Archive;
//   Archive.AddChunk(0, 1000010, 1, FileNameTableBytes({{1010013, {{5, "a.jpg"}}}}));
//   Archive.AddChunk(0, 1010013, 5, Bytes("\xFF\xD8\xFF\xE0..."), /*EmbeddedHeader=*/true);
//   Archive.AddChunk(1, 7, 3, Bytes("OggS...."));
//   Archive.AddIndexRecord({.Ident = 9, .Id = 9, .FileWord = 0, .Offset = 0, .Size = 4});
//   Archive.WriteRdbFolder(Temp.Path());                 // 00.rdbdata, 01.rdbdata, le.idx
//   TChunkEntryTable Expected = Archive.DataScanEntries();

#include "catalogue/ChunkEntry.h"
#include "catalogue/RdbFormat.h" // kChunkHeaderSize
#include "ident/FileNameTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TBytes = std::vector<unsigned char>;

// ---- bytes ---------------------------------------------------------------------------------

TBytes Bytes(std::string_view Text); // the characters of Text as bytes (embedded zeros kept)
void AppendU32LE(TBytes& Out, uint32_t Value);
// The 16 bytes in front of every chunk of a data file.
TBytes ChunkHeaderBytes(uint32_t Ident, uint32_t Id, uint32_t Size, uint32_t Length);
void AppendU16LE(TBytes& Out, uint16_t Value);
void AppendBytes(TBytes& Out, const TBytes& More);
void AppendText(TBytes& Out, std::string_view Text);

// Whole-file helpers; the folder must exist. They abort the test program on failure, since a
// fixture that could not be written makes every later check meaningless.
void WriteFileBytes(const std::string& Path, const TBytes& Content);
void WriteFileText(const std::string& Path, std::string_view Content);
TBytes ReadFileBytes(const std::string& Path); // empty when missing
// Up to Count bytes from Position (fewer at the end of the file, none when missing).
TBytes ReadFileRange(const std::string& Path, uint64_t Position, uint64_t Count);
// Path with a trailing '/' (the form RdbFolder and the home folder take).
std::string WithSeparator(const std::string& Folder);

// A fresh folder under the system temp folder, removed with everything in it on destruction.
// The name holds the tag, the process id and a running number, so parallel tests never meet.
class TTempFolder {
public:
  explicit TTempFolder(const std::string& Tag);
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return Folder; } // ends in '/'
  std::string File(const std::string& Name) const { return Folder + Name; }
  std::string SubFolder(const std::string& Name) const; // created, ends in '/'

private:
  std::string Folder;
};

// ---- data files and le.idx -----------------------------------------------------------------

constexpr size_t kEmbeddedHeaderSize = 12;
constexpr size_t kIndexHeaderSize = 28;
constexpr size_t kIndexIdentRecordSize = 8;
constexpr size_t kIndexLocationRecordSize = 44;

// One chunk as it will stand in its data file.
struct TBuiltChunk {
  uint8_t FileNumber = 0;
  uint32_t Ident = 0;
  uint32_t Id = 0;
  TBytes Payload;              // the content, written after the embedded header if there is one
  bool EmbeddedHeader = false; // data starts with Ident, Id and EmbeddedWord (12 bytes)
  uint32_t EmbeddedWord = 0;   // the third word of the embedded header
  // Size in the chunk header and the index; unset: the bytes written (header + payload). A larger
  // Size leaves the rest as zeros (a hole in the file), so huge chunks cost no disk.
  std::optional<uint32_t> Size;
  // Length in the chunk header (bytes to the next header); unset: Size. A smaller or larger
  // Length than Size is written as given and moves the next chunk accordingly.
  std::optional<uint32_t> Length;
  bool InIndex = true;       // listed in le.idx
  uint32_t FileWordHigh = 0; // upper 24 bits of the index file word (ignored by the scan)

  // Filled by Layout(): position of the first data byte (past the 16-byte header).
  uint32_t Offset = 0;

  uint32_t DataSize() const; // bytes written from Offset: embedded header + payload
  uint32_t HeaderSizeField() const { return Size ? *Size : DataSize(); }
  uint32_t LengthField() const { return Length ? *Length : HeaderSizeField(); }
};

// One record of le.idx: the ident table's 8 bytes and the location table's first 12.
struct TIndexRecord {
  uint32_t Ident = 0;
  uint32_t Id = 0;
  uint32_t FileWord = 0; // low byte: data file number
  uint32_t Offset = 0;   // 0: the scan skips the record
  uint32_t Size = 0;
};

// A chunk catalogue entry exactly as a scan without probing records it.
TChunkEntry UnprobedEntry(uint32_t Offset, uint32_t Ident, uint32_t Id, uint32_t Size,
                          uint8_t FileNumber);

// Writes le.idx from records: "IBDR", 20 filler bytes, the count, the ident table, the
// location table (32 filler bytes per record). Count overrides the count field, for an index
// that claims more records than it holds; Magic replaces "IBDR".
TBytes IndexFileBytes(const std::vector<TIndexRecord>& Records,
                      std::optional<uint32_t> Count = std::nullopt,
                      std::string_view Magic = "IBDR");

class TArchiveBuilder {
public:
  // Adds a chunk at the end of data file FileNumber; returns it for further settings (valid
  // until the next Add). Chunks of one file are laid out in the order they were added.
  TBuiltChunk& AddChunk(uint8_t FileNumber, uint32_t Ident, uint32_t Id, TBytes Payload,
                        bool EmbeddedHeader = false);
  // Adds an index record of no chunk, after the records of the chunks added so far: for
  // records the index scan must skip (Offset 0, a file number with no data file) or ones that
  // point anywhere a test likes.
  void AddIndexRecord(const TIndexRecord& Record);
  // Raw bytes appended to data file FileNumber after its chunks so far (a Size-0 end mark
  // followed by junk, a truncated header, ...). They make no entry in either scan's list; the
  // test owns what they mean to the walk.
  void AddRawBytes(uint8_t FileNumber, TBytes Raw);
  // Appends the 16-byte end mark (Size 0) to data file FileNumber.
  void AddEndMark(uint8_t FileNumber);
  // Makes the data files at least Count (files without chunks hold only "RDB0").
  void SetFileCount(size_t Count);

  size_t FileCount() const; // highest file number used + 1, or SetFileCount
  std::vector<TBuiltChunk>& Chunks() { return ChunkList; }
  const std::vector<TBuiltChunk>& Chunks() const { return ChunkList; }

  // Assigns every chunk's Offset (called by the writers; harmless to call again).
  void Layout();

  // Writes 00.rdbdata ... and le.idx into Folder (created if needed). Files of the folder
  // that the builder does not write are left alone.
  void WriteRdbFolder(const std::string& Folder);
  // InPlace keeps what existing data files hold where this archive leaves holes: for huge
  // sparse archives, whose truncation frees every scattered block one by one (very slow on
  // disks mounted with discard). Headers and payloads are written all the same.
  void WriteDataFiles(const std::string& Folder, bool InPlace = false);
  void WriteIndexFile(const std::string& Folder);

  // le.idx records in index order: the chunks with InIndex, with the extra records in place.
  std::vector<TIndexRecord> IndexRecords();
  // What the data file scan records (unprobed): files in number order, chunks in position
  // order. Raw bytes are not interpreted, so a test that adds an end mark before chunks must
  // expect those chunks to be missing itself.
  TChunkEntryTable DataScanEntries();
  // What the index file scan records (unprobed) with OpenFiles data files open (default: all
  // the builder writes): records in index order, skipping Offset 0 and file numbers >= OpenFiles.
  TChunkEntryTable IndexScanEntries(std::optional<size_t> OpenFiles = std::nullopt);

private:
  struct TItem {
    bool IsChunk;
    size_t Number;   // index into ChunkList, or into Extra / RawList
    uint64_t At = 0; // position of a raw piece in its file, set by Layout
  };
  struct TFileLayout {
    std::vector<TItem> Items; // chunks and raw pieces in file order
    uint64_t End = 4;         // size of the file, set by Layout
  };
  TFileLayout& FileItems(uint8_t FileNumber);

  std::vector<TBuiltChunk> ChunkList;
  std::vector<TIndexRecord> Extra;
  std::vector<TBytes> RawList;
  std::vector<TItem> IndexOrder; // chunks and extra records in index order
  std::vector<TFileLayout> Files;
};

// ---- files of the program's own folder -----------------------------------------------------

// 1000010.dat (also the content of chunk 1000010:1). Counts and lengths default to the real
// ones; the overrides write hostile files whose counts or lengths claim more than there is.
struct TNameEntry {
  TNameEntry(uint32_t EntryId, std::string EntryName, std::optional<uint32_t> Length = std::nullopt)
      : Id(EntryId), Name(std::move(EntryName)), LengthOverride(Length) {}
  uint32_t Id;
  std::string Name;                       // bytes of the name, may hold zeros, any length
  std::optional<uint32_t> LengthOverride; // the length field written instead of Name.size()
};
struct TNameGroup {
  TNameGroup(uint32_t GroupIdent, std::vector<TNameEntry> GroupEntries,
             std::optional<uint32_t> Count = std::nullopt)
      : Ident(GroupIdent), Entries(std::move(GroupEntries)), CountOverride(Count) {}
  uint32_t Ident;
  std::vector<TNameEntry> Entries;
  std::optional<uint32_t> CountOverride; // the entry count written instead of Entries.size()
};
TBytes FileNameTableBytes(const std::vector<TNameGroup>& Groups,
                          std::optional<uint32_t> GroupCountOverride = std::nullopt);
void WriteFileNameTable(const std::string& Path, const std::vector<TNameGroup>& Groups,
                        std::optional<uint32_t> GroupCountOverride = std::nullopt);
// The same groups as a loaded table, without a file: each name cut to the table's 128 bytes.
TFileNameTable FileNameTableOf(const std::vector<TNameGroup>& Groups);

// idents.lst: section [idents], one "ident=name" line each, in the order given.
std::string IdentsListText(const std::vector<std::pair<uint32_t, std::string>>& Names);
void WriteIdentsList(const std::string& Path,
                     const std::vector<std::pair<uint32_t, std::string>>& Names);

// chunks.dat: the records back to back, 37 bytes each.
TBytes ChunkCacheBytes(const TChunkEntryTable& Entries);
void WriteChunkCache(const std::string& Path, const TChunkEntryTable& Entries);

// config.ini from (section, key, value) triples; sections in order of first appearance.
struct TIniValue {
  std::string Section;
  std::string Key;
  std::string Value;
};
std::string ConfigIniText(const std::vector<TIniValue>& Values);
void WriteConfigIni(const std::string& Path, const std::vector<TIniValue>& Values);

// ---- real payloads -------------------------------------------------------------------------

// Names of the committed payload files in tests/data (made by tests/data/make-payloads.sh).
constexpr const char* kPayloadPng = "image.png";
constexpr const char* kPayloadJfif = "photo-jfif.jpg";
constexpr const char* kPayloadExif = "photo-exif.jpg";
constexpr const char* kPayloadSmallJpeg = "photo-small.jpg";
constexpr const char* kPayloadOgg = "tone.ogg";
constexpr const char* kPayloadDxt1 = "texture-dxt1.dds"; // 64x32, 7 levels
constexpr const char* kPayloadDxt3 = "texture-dxt3.dds"; // 42x26, 6 levels
constexpr const char* kPayloadDxt5 = "texture-dxt5.dds"; // 64x64, 7 levels
constexpr const char* kPayloadAti1 = "texture-ati1.dds"; // 32x32, 6 levels

// The bytes of a payload file from tests/data; aborts when it is missing.
// The path of a file in tests/data.
std::string TestDataPath(const std::string& Name);
TBytes TestPayload(const std::string& Name);

// A DDS file's fields as far as textures need them.
struct TDdsInfo {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Levels = 0; // 1 when the file has no mip-map count
  std::string FourCC;  // four characters
  TBytes LevelData;    // every level, largest first, as stored after the 128-byte header
};
TDdsInfo ParseDds(const TBytes& Dds); // aborts on a file too short for its levels

// Byte size of one level by the DDS rule: 8 bytes per 4x4 block for "DXT1", "ATI1" and "MIXD",
// else 16; partial blocks at the right and bottom count whole, at least one each way.
uint32_t DdsLevelBytes(uint32_t Width, uint32_t Height, const std::string& FourCC);

// An FCTX texture chunk content from a DDS file: "FCTX", 8 bytes, u16 width, u16 height, u8
// level count, 3 bytes, FourCC (FourCC overrides the DDS one, e.g. "MIXD" for an ATI1 file), Gap
// unused bytes, then the levels smallest first, so the largest level ends the chunk.
TBytes FctxFromDds(const TBytes& Dds, const std::string& FourCC = "", size_t Gap = 0);

// Lip-sync wrapped audio: "LIP ", u32 length of LipData, LipData, then the Ogg stream.
TBytes LipWrapped(const TBytes& LipData, const TBytes& Ogg);
