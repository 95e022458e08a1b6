#pragma once
// The content probe: recognises what a chunk holds from its first bytes.

#include "ChunkEntry.h"
#include "QeFile.h"

class TFileNameTable;

// Completes Entry in place. File is the entry's open data file; the probe reads it at the
// entry's own Offset (it does not depend on the file's current position).
void ProbeChunkHeader(TChunkEntry& Entry, TQeFile& File, const TFileNameTable& Names);
// The probe's last step: records the skip and the extension (1 to 4 characters).
void SetContentInfo(TChunkEntry& Entry, uint32_t Skip, const std::string& Extension);
