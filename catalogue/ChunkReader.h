#pragma once
// The one way the program reads a chunk's bytes outside the scans: from any number of threads
// at once, with positioned reads only (the file's position and its mapping are never touched),
// and never beyond the chunk's own bytes nor the data file's end.

#include "catalogue/ChunkEntry.h"
#include "support/QeFile.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A stretch of a data file, cut at the file's end as it was when the reader was made: a damaged
// entry's size asks for no more than the file holds, so no read and no allocation follows it
// past there. A reader made from a shared file keeps that file open itself, also after the data
// files were closed or opened again; one made from a plain reference needs the file open while
// it is used. Copies are cheap and read the same bytes.
class TChunkReader {
public:
  TChunkReader() = default; // reads nothing
  TChunkReader(const TQeFile& File, TFileRange Range);
  TChunkReader(std::shared_ptr<const TQeFile> File, TFileRange Range);
  // With the file's size as the caller asked it once for many chunks (a walk over all of them),
  // which spares a system call per chunk.
  TChunkReader(const TQeFile& File, TFileRange Range, uint64_t FileSize);

  bool IsOpen() const { return File != nullptr && File->IsOpen(); }
  const std::string& Path() const;
  uint64_t Start() const { return Range.Start; } // where its first byte is in the data file
  uint64_t Size() const { return Available; }    // the bytes it gives
  bool CutShort() const { return Available < Range.Count; } // the file ends inside the range

  // Copies up to Count bytes from At (counted from Start) into Out; how many came. Fewer than
  // asked only at Size, or where the file was cut after the reader was made.
  size_t ReadAt(uint64_t At, void* Out, size_t Count) const;
  // The bytes from At up to Size, at most Most of them, in memory. Fewer when the file was cut
  // since; nothing when it is not open.
  std::optional<std::vector<unsigned char>>
  Bytes(uint64_t At = 0, uint64_t Most = std::numeric_limits<uint64_t>::max()) const;
  // The Count bytes from At of this reader, as a reader of their own (cut to this one).
  TChunkReader Part(uint64_t At, uint64_t Count) const;

private:
  std::shared_ptr<const TQeFile> Kept; // set when the reader keeps the file open itself
  const TQeFile* File = nullptr;
  TFileRange Range;
  uint64_t Available = 0;
};

// The chunk as stored (StoredRange) and its recognised content (ContentRange).
TChunkReader StoredBytesReader(const TQeFile& File, const TChunkEntry& Entry);
TChunkReader ContentBytesReader(const TQeFile& File, const TChunkEntry& Entry);
