// chunks.hash, any bytes. Properties:
// - a file that reads is read for the stamp in its header only, never for another;
// - what it reads is written again as the same bytes, and read from disk as from memory;
// - a count in the header beyond the file is refused before anything is sized by it.

#include "tests/fuzz/FuzzSupport.h"

#include "catalogue/ChunkHashes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::span<const unsigned char> Bytes(Data, Size);
  const std::optional<TCacheStamp> Stamp = ChunkHashesStamp(Bytes);
  std::string Why;
  const std::optional<TChunkHashes> Read =
      DecodeChunkHashes(Bytes, Stamp.value_or(TCacheStamp{}), &Why);
  if (!Read) {
    FUZZ_CHECK(!Why.empty());
    return 0;
  }
  FUZZ_CHECK(Stamp && Read->Size() == Stamp->Entries);
  FUZZ_CHECK(kChunkHashesHeaderSize + Read->Size() * kChunkHashRecordSize == Size);
  FUZZ_CHECK(EncodeChunkHashes(*Read, *Stamp) == std::vector<unsigned char>(Data, Data + Size));
  TCacheStamp Other = *Stamp;
  ++Other.Hash;
  FUZZ_CHECK(!DecodeChunkHashes(Bytes, Other));

  const std::string Home = FuzzFolder();
  FuzzWriteFile(Home + kChunkHashesName, Bytes);
  const std::optional<TChunkHashes> FromDisk = LoadChunkHashes(Home, *Stamp, &Why);
  FUZZ_CHECK(FromDisk && FromDisk->Hashes == Read->Hashes && FromDisk->Known == Read->Known);
  return 0;
}
