#pragma once
// The two special extractions of the Dump menu: the game's file-name chunk exported to
// 1000010.dat, and a chunk of several JPEG images split into one file per image.

#include "extract/ChunkDump.h"
#include "catalogue/ChunkEntry.h"
#include "ident/FileNameTable.h"

#include <cstdint>
#include <string>
#include <vector>

struct TBusyHost;

// The refusal of an unsuitable chunk, shown by the caller as an error box.
constexpr char kInvalidChunkCaption[] = "Invalid Chunk";
constexpr char kInvalidChunkText[] = "This entry is not a valid chunk for this extraction.";

enum class TSpecialResult {
  NothingSelected, // nothing happened, nothing to say
  InvalidChunk,    // the caller shows the refusal box
  Done,
};

struct TSpecialOutcome {
  TSpecialResult Result = TSpecialResult::NothingSelected;
  std::string Path;   // the export: 1000010.dat when it was written
  int32_t Images = 0; // the split: image files written
};

// "Extract 1000010:1 (Filenames)": the first entry of Selection (catalogue indices in the
// list's order) must be of ident 1000010, any id, in an open data file. Its stored bytes go to
// HomeFolder/1000010.dat (replaced atomically; a failure is told in the status line), and
// Names is then reloaded from that file in every case, as the command always does.
TSpecialOutcome ExportFileNameChunk(const TCatalogue& Catalogue,
                                    const std::vector<int32_t>& Selection, TDumpSources& Sources,
                                    TFileNameTable& Names, TBusyHost& Host);

// "Extract 1010013 (Multiple JPGs)": the first entry of Selection must be in an open data file
// and its content start with FF D8 FF; every FF D8 FF after the first byte starts a new image.
// The images go to the ident's dump folder; one that cannot be created ends the split.
TSpecialOutcome SplitJpegChunk(const TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                               TDumpSources& Sources, TBusyHost& Host);

// "<Id> - $<Offset> - #<nnn>.<ext>": the name of image Number of a split.
std::string JpegImageFileName(const TChunkEntry& Entry, int32_t Number);
