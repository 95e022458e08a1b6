/*
 * Reads the start of a chunk through TChunkReader and turns it into text of the same length, one
 * character per byte.
 */
#include "catalogue/ChunkText.h"

#include "catalogue/ChunkReader.h"
#include "catalogue/RdbFiles.h"

#include <algorithm>
#include <vector>

std::string ViewerTextFromBytes(std::span<const unsigned char> Bytes, bool PreserveTextFormatting) {
  std::string Text(Bytes.begin(), Bytes.end());
  for (char& c : Text) {
    switch (c) {
    case 0:
    case 11: // a vertical tab would end the line in the viewer too
      c = '.';
      break;
    case 9:
    case 10:
    case 13:
      if (!PreserveTextFormatting)
        c = '.';
      break;
    default:
      break;
    }
  }
  return Text;
}

std::string ChunkViewerText(const TChunkEntry& Entry, TRdbFileSet& Files,
                            const TViewerOptions& Options) {
  if (!Options.EnableViewer)
    return {};
  TQeFile* File = Files.FileFor(Entry.FileNumber);
  if (File == nullptr)
    return kUnableToOpenRdbFile;
  const TFileRange Range = Options.IncludeHeader ? StoredRange(Entry) : ContentRange(Entry);
  // Capped before the buffer is allocated, so a damaged Size costs at most 65535 bytes.
  const uint64_t Count = std::min<uint64_t>(Range.Count, kViewerByteLimit);
  std::vector<unsigned char> Bytes(Count, 0); // what the file does not deliver stays zero
  // The returned count can be ignored: if 60 of 100 bytes come, the other 40 are still zero and
  // become '.' below.
  TChunkReader(*File, Range).ReadAt(0, Bytes.data(), Bytes.size());
  return ViewerTextFromBytes(Bytes, Options.PreserveTextFormatting);
}
