#pragma once
// "Dump as PNG": the selected pictures (textures, PNG and JPEG images) written as PNG files
// beside the content dumps, many at once on every core; other chunks dumped as their content.

#include "extract/ChunkDump.h"
#include "catalogue/ChunkEntry.h"
#include "extract/DumpCommands.h"
#include "extract/FolderExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TBusyHost;

// The content dump's name (DumpFileName, not raw) with its last extension made "png":
// "12 - $00003400 - sky_0001.dds.dds" becomes "12 - $00003400 - sky_0001.dds.png".
std::string PngFileName(const TChunkEntry& Entry, std::string_view TableName);

// "Saved: <n> PNG files" and, when there were any, the other dumps and the failures, each count
// grouped by ThousandsSeparator as the lists group theirs.
std::string PngSummaryText(int32_t Pictures, int32_t Others, int32_t Failed,
                           const std::string& ThousandsSeparator);

// The memory that the pictures being converted may take together: their chunk's bytes, their
// pixels, the decoder's buffers and their PNG file, reckoned from the size each declares.
constexpr uint64_t kPngExportMemory = uint64_t{256} << 20;

struct TPngExportOutcome {
  int32_t Pictures = 0;        // PNG files written
  int32_t Others = 0;          // chunks that are no picture, dumped as their content, and
                               // textures that cannot be decoded, dumped as their DDS file
  int32_t Failed = 0;          // chunks that wrote nothing
  std::vector<int32_t> Probed; // catalogue indices probed on the way, in selection order
  bool Aborted = false;
  uint64_t PeakMemory = 0; // the most set aside at once for pictures read and not yet written
};

// Told on the calling thread of every file written: the entry's catalogue index and its path.
using TWrittenHandler = std::function<void(int32_t EntryIndex, const std::string& Path)>;

struct TPngExportOptions {
  unsigned Threads = 0;               // the shared pool's threads to keep busy; 0: all
  TProbedHandler OnProbed;            // as DumpChunks has it
  TWrittenHandler OnWritten;          // may be empty
  uint64_t Memory = kPngExportMemory; // for the pictures in flight, as kPngExportMemory says
  std::string ThousandsSeparator;     // groups the counts of the summary
};

// Every index of Selection in its order: entries never probed are probed first on this thread
// (as DumpChunks does). Then each picture is read, decoded, encoded and written on the shared
// pool, the reading a few pictures ahead (never more bytes than Options.Memory); each other
// chunk is dumped here as "Dump Chunks" dumps it. Each picture's memory is set aside before
// it is handed over to be converted, from the size its header declares: the conversion waits
// until the pictures in flight leave room for it, and a picture needing more than the whole
// of Options.Memory is refused with its size. A picture's PNG is made in
// memory and written whole, or removed again when the write fails, so no file is ever half a
// PNG. Esc (or the host closing) stops the loop: pictures already handed to the pool are
// finished, nothing after them is started. A texture that cannot be decoded is dumped as its
// DDS file instead, as "Dump Chunks" dumps it, and then told as not converted, with why and
// "; dumped as DDS". The status line tells each failure as it comes, then "Saved: ..." for one
// chunk or PngSummaryText for several, or kChunkDumpAborted.
TPngExportOutcome ExportAsPng(TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                              TDumpSources& Sources, TBusyHost& Host,
                              const TPngExportOptions& Options = {});

// "Export To Folder" with pictures as PNG: each texture, PNG and JPEG image that ExportAsPng
// would convert is converted the same way, within the same memory (a picture needing more than
// Memory, or of a kind or header it refuses, is not prepared and says why), on the shared pool.
// Prepare reads the picture on the calling thread: the export names the file by what it finds.
class TPngFolderWriter final : public TFolderPictureWriter {
public:
  explicit TPngFolderWriter(unsigned Threads = 0, uint64_t Memory = kPngExportMemory);
  ~TPngFolderWriter() override; // finishes every picture handed
  TPngFolderWriter(const TPngFolderWriter&) = delete;
  TPngFolderWriter& operator=(const TPngFolderWriter&) = delete;

  std::string Extension() const override { return "png"; }
  bool Prepare(int32_t Index, const TChunkEntry& Entry, const TQeFile& DataFile,
               std::string& Why) override;
  std::vector<TFolderPictureResult> Hand(std::shared_ptr<const TQeFolder> Into,
                                         const std::string& FileName,
                                         const std::string& Path) override;
  std::vector<TFolderPictureResult> Take(bool Wait) override;
  uint64_t PeakMemory() const; // the most set aside at once for pictures in flight

private:
  struct TState;
  std::unique_ptr<TState> State;
};
