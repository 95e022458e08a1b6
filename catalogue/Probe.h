#pragma once
// The content probe: recognises what a chunk holds from its first bytes.

#include "ChunkEntry.h"
#include "QeFile.h"

class TFileNameTable;

#include <cstddef>
#include <span>
#include <string_view>

// The probe looks at no more than the first 20 bytes of a chunk's data (an embedded header
// and the eight bytes behind it), unless HeaderSize was already set to something else.
constexpr size_t kProbeHeadBytes = 20;

// Completes Entry in place. File is the entry's open data file; the probe reads it at the
// entry's own Offset (it does not depend on the file's current position).
void ProbeChunkHeader(TChunkEntry& Entry, TQeFile& File, const TFileNameTable& Names);
// The same over the chunk's first bytes already read by the caller: Head holds the first
// min(Size, kProbeHeadBytes) bytes of the chunk's data, fewer only where the file ends. The
// file is read only for bytes beyond those (never, for an entry made by a scan).
void ProbeChunkHead(TChunkEntry& Entry, std::span<const unsigned char> Head, TQeFile& File,
                    const TFileNameTable& Names);
// The probe's last step: records the skip and the extension (up to 4 characters; none for a
// game file name that ends in '.').
void SetContentInfo(TChunkEntry& Entry, uint32_t Skip, std::string_view Extension);
