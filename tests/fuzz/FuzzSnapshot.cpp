// A snapshot's snapshot.ini, any bytes, beside a chunks.dat of two records. Properties:
// - the snapshot is always listed (damaged or not), so that it can be deleted;
// - it loads only when its record names the chunks.dat beside it, and is refused with a
//   reason otherwise.

#include "tests/fuzz/FuzzSupport.h"

#include "catalogue/ChunkCache.h"
#include "session/Snapshots.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string Home = [] {
    const std::string Folder = FuzzFolder();
    std::filesystem::create_directories(Folder + "Snapshots/one");
    TCatalogue Catalogue;
    Catalogue.ChunkEntries.resize(2);
    Catalogue.ChunkEntries[1].Ident = 7;
    Catalogue.ChunkCount = 2;
    SaveChunkCache(Catalogue, Folder + "Snapshots/one/");
    return Folder;
  }();
  static const TCacheStamp Stamp = *ChunkCacheStamp(Home + "Snapshots/one/");
  FuzzWriteFile(Home + "Snapshots/one/snapshot.ini", std::span<const unsigned char>(Data, Size));
  const auto List = ListSnapshots(Home);
  FUZZ_CHECK(List.size() == 1 && List[0].Name == "one");
  std::string Why;
  const auto Copy = LoadSnapshot(Home, "one", &Why);
  if (!Copy) {
    FUZZ_CHECK(!Why.empty());
    return 0;
  }
  FUZZ_CHECK(Copy->Stamp == Stamp && Copy->Catalogue.ValidCount() == 2);
  FUZZ_CHECK(List[0].Entries == 2);
  return 0;
}
