// The content probe over any chunk. The input's first byte chooses the entry (bit 0: its Ident
// and Id are the data's first eight bytes, an embedded header; bit 1: its Size claims more than
// the data file holds; bits 2-3: how much more; bits 4-5: the id of a named chunk), the rest is
// the chunk's data. Properties:
// - ProbeChunkHeader (reading the file, or through the chunk reader) and ProbeChunkHead (fed
//   the first bytes) agree, and the chunk reader gives exactly the chunk's bytes in the file;
// - the result depends on the chunk's own bytes only: the same chunk between other foreign
//   bytes, read from another file position, probes the same;
// - the embedded header is found exactly when eight bytes of the chunk repeat Ident and Id;
//   the signature is the four bytes behind it (bytes below 32 and missing bytes as '.'); the
//   extension has up to four characters, none only for a game file name ending in '.';
//   content offset and size add up to the chunk.

#include "tests/fuzz/FuzzNames.h"
#include "tests/fuzz/FuzzSupport.h"

#include "catalogue/ChunkReader.h"
#include "catalogue/Probe.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kChunkOffset = 20;

// The chunk between foreign bytes: Fill before it, and After bytes of Fill behind it.
TQeFile OpenDataFile(const std::string& Path, std::span<const unsigned char> Chunk,
                     std::span<const unsigned char> Fill, size_t After) {
  TFuzzBytes File;
  for (size_t i = 0; i < kChunkOffset; ++i)
    File.push_back(Fill[i % Fill.size()]);
  File.insert(File.end(), Chunk.begin(), Chunk.end());
  for (size_t i = 0; i < After; ++i)
    File.push_back(Fill[i % Fill.size()]);
  FuzzWriteFile(Path, File);
  TQeFile Opened;
  FUZZ_CHECK(OpenFileForRead(Path, Opened, fmOpenRead));
  return Opened;
}

bool SameEntry(const TChunkEntry& A, const TChunkEntry& B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1)
    return 0;
  const uint8_t Flags = Data[0];
  const std::span<const unsigned char> Chunk(Data + 1, Size - 1);
  TChunkEntry Entry{};
  Entry.Offset = kChunkOffset;
  const bool Embedded = Flags & 1;
  Entry.Ident = Embedded ? U32At(Chunk, 0) : 1;
  Entry.Id = Embedded ? U32At(Chunk, 4) : 1 + (Flags >> 4 & 3);
  const bool CutShort = Flags & 2;
  Entry.Size = static_cast<uint32_t>(Chunk.size()) + (CutShort ? 1 + 7 * (Flags >> 2 & 3) : 0);
  const size_t After = CutShort ? 0 : 32;

  // Foreign bytes: zeros, and the entry's own ident and id followed by signatures.
  const unsigned char Zeros[1] = {0};
  TFuzzBytes Lookalike;
  PutU32(Lookalike, Entry.Ident);
  PutU32(Lookalike, Entry.Id);
  for (const char* Tag : {"LIP ", "\xFF\xFF\xFF\x7F", "FCTX", "OggS"})
    Lookalike.insert(Lookalike.end(), Tag, Tag + 4);

  const std::string Path = FuzzFolder() + "probe.rdbdata";
  TQeFile File = OpenDataFile(Path, Chunk, Zeros, After);
  TChunkEntry ByFile = Entry;
  File.Seek(Size * 3); // the probe reads at the entry's Offset, wherever the file stands
  ProbeChunkHeader(ByFile, File, FuzzNameTable());

  TChunkEntry ByHead = Entry;
  const size_t HeadBytes = std::min<size_t>({Chunk.size(), Entry.Size, kProbeHeadBytes});
  ProbeChunkHead(ByHead, Chunk.first(HeadBytes), File, FuzzNameTable());
  FUZZ_CHECK(SameEntry(ByFile, ByHead));

  const TChunkReader Reader = StoredBytesReader(File, Entry);
  TChunkEntry ByReader = Entry;
  ProbeChunkHeader(ByReader, Reader, FuzzNameTable());
  FUZZ_CHECK(SameEntry(ByFile, ByReader));

  TQeFile Other = OpenDataFile(Path, Chunk, Lookalike, After);
  TChunkEntry Elsewhere = Entry;
  ProbeChunkHeader(Elsewhere, Other, FuzzNameTable());
  FUZZ_CHECK(SameEntry(ByFile, Elsewhere));

  // The chunk's bytes as the probe may see them: inside Size and inside the file.
  const std::span<const unsigned char> Seen =
      Chunk.first(std::min<size_t>(Chunk.size(), Entry.Size));
  const std::optional<std::vector<unsigned char>> Read = Reader.Bytes();
  FUZZ_CHECK(Read && std::equal(Read->begin(), Read->end(), Seen.begin(), Seen.end()));
  const bool HasHeader =
      Seen.size() >= 8 && U32At(Seen, 0) == Entry.Ident && U32At(Seen, 4) == Entry.Id;
  FUZZ_CHECK(ByFile.HeaderSize == (HasHeader ? 12u : 0u));
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t Byte = ByteAt(Seen, ByFile.HeaderSize + i);
    FUZZ_CHECK(ByFile.Signature[i] == static_cast<char>(Byte < 32 ? '.' : Byte));
  }
  // No extension only for a game file name that ends in a full stop.
  const std::string_view Extension = FourCharText(ByFile.Extension);
  FUZZ_CHECK(!Extension.empty() ||
             FuzzNameTable().LookupFileName(Entry.Ident, Entry.Id).ends_with('.'));
  for (size_t i = Extension.size(); i < 4; ++i)
    FUZZ_CHECK(ByFile.Extension[i] == 0);
  FUZZ_CHECK(ByFile.ContentOffset - ByFile.Offset + ByFile.ContentSize == ByFile.Size);
  return 0;
}
