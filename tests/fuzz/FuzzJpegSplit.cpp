// The multi-JPEG split over any chunk (the input is the chunk's data, probed as a scan would
// probe it). In the data file the chunk is followed by JPEG starts that are not its own.
// Properties:
// - the split happens exactly when the chunk's content, cut to the chunk's own bytes, starts
//   with FF D8 FF; otherwise the chunk is refused and nothing is written;
// - the images are the content cut before every FF D8 FF after its first byte, one file each
//   under the names JpegImageFileName gives, no more: together never more than the chunk holds;
// - the progress rises to 100, and busy mode and the wait cursor end as they began.

#include "tests/fuzz/FuzzSupport.h"
#include "tests/builder/RecordingBusyHost.h"

#include "ident/FileNameTable.h"
#include "ident/IdentNames.h"
#include "catalogue/Probe.h"
#include "extract/SpecialExtractions.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kIdent = 1010013;
constexpr size_t kMaxChunk = 2048; // bounds the files one input can make

bool JpegStartAt(std::span<const unsigned char> Bytes, size_t At) {
  return At + 3 <= Bytes.size() && Bytes[At] == 0xFF && Bytes[At + 1] == 0xD8 &&
         Bytes[At + 2] == 0xFF;
}

// The content as far as it lies inside the chunk, and the images it splits into.
std::vector<std::span<const unsigned char>> ModelSplit(std::span<const unsigned char> Chunk,
                                                       const TChunkEntry& Entry) {
  const uint64_t Start = uint64_t{Entry.ContentOffset} - Entry.Offset;
  if (Entry.ContentOffset < Entry.Offset || Start >= Chunk.size())
    return {};
  const auto Content =
      Chunk.subspan(Start, std::min<uint64_t>(Entry.ContentSize, Chunk.size() - Start));
  if (!JpegStartAt(Content, 0))
    return {};
  std::vector<std::span<const unsigned char>> Images;
  size_t From = 0;
  for (size_t At = 1; At <= Content.size(); ++At) {
    if (At == Content.size() || JpegStartAt(Content, At)) {
      Images.push_back(Content.subspan(From, At - From));
      From = At;
    }
  }
  return Images;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > kMaxChunk)
    return 0;
  const std::span<const unsigned char> Chunk(Data, Size);
  const std::string DataFolder = FuzzFolder() + "jpeg/";
  const std::string Home = FuzzFolder() + "home/";
  std::filesystem::create_directories(DataFolder);
  FuzzRemove(Home);
  std::filesystem::create_directories(Home);

  TFuzzBytes File = {'R', 'D', 'B', '0'};
  PutU32(File, kIdent);
  PutU32(File, 1);
  PutU32(File, static_cast<uint32_t>(Size));
  PutU32(File, static_cast<uint32_t>(Size));
  File.insert(File.end(), Chunk.begin(), Chunk.end());
  for (int i = 0; i < 8; ++i)
    File.insert(File.end(), {0xFF, 0xD8, 0xFF, 0xE0});
  FuzzWriteFile(RdbFileName(DataFolder, 0), File);
  TRdbFileSet Set;
  Set.RdbFolder = DataFolder;
  OpenRdbFiles(Set);
  FUZZ_CHECK(Set.Count() == 1);

  TCatalogue Catalogue;
  TChunkEntry Entry{};
  Entry.Offset = 20;
  Entry.Ident = kIdent;
  Entry.Id = 1;
  Entry.Size = static_cast<uint32_t>(Size);
  const TFileNameTable NoNames;
  ProbeChunkHeader(Entry, *Set.FileFor(0), NoNames);
  Catalogue.ChunkEntries.assign(1, Entry);
  Catalogue.ChunkCount = 1;

  const auto Expected = ModelSplit(Chunk, Entry);
  TDumpSources Sources{Home, Set, NoNames, nullptr};
  TRecordingBusyHost Host;
  const TSpecialOutcome Outcome = SplitJpegChunk(Catalogue, {0}, Sources, Host);
  FUZZ_CHECK(Host.BusyDepth == 0 && !Host.Busy && !Host.Waiting);
  if (Expected.empty()) {
    FUZZ_CHECK(Outcome.Result == TSpecialResult::InvalidChunk);
    FUZZ_CHECK(std::filesystem::is_empty(Home));
    return 0;
  }
  FUZZ_CHECK(Outcome.Result == TSpecialResult::Done);
  FUZZ_CHECK(Outcome.Images == static_cast<int32_t>(Expected.size()));
  const std::string Folder =
      Home + kDumpsFolderName + "/" + DumpFolderName(kIdent, kUnknownIdentName) + "/";
  uint64_t Written = 0;
  for (size_t n = 0; n < Expected.size(); ++n) {
    const TFuzzBytes Image =
        FuzzReadFile(Folder + JpegImageFileName(Entry, static_cast<int32_t>(n)));
    FUZZ_CHECK(std::equal(Image.begin(), Image.end(), Expected[n].begin(), Expected[n].end()));
    Written += Image.size();
  }
  FUZZ_CHECK(Written <= Entry.Size);
  size_t Files = 0;
  for ([[maybe_unused]] const auto& Item : std::filesystem::directory_iterator(Folder))
    ++Files;
  FUZZ_CHECK(Files == Expected.size());

  int32_t Last = -1;
  for (const std::string& Progress : Host.Texts("Progress")) {
    const int32_t Percent = std::stoi(Progress);
    FUZZ_CHECK(Percent >= Last && Percent <= 100);
    Last = Percent;
  }
  FUZZ_CHECK(Last == 100);
  return 0;
}
