#pragma once
// The content probe: recognises what a chunk holds from its first bytes.

#include "catalogue/ChunkEntry.h"
#include "support/QeFile.h"
#include "catalogue/RdbFiles.h"

class TChunkReader;
class TFileNameTable;

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// What the probe knows by a chunk's first four bytes (behind its embedded header, if any), and
// the bytes before the content where the content is wrapped.
constexpr char kOggSignature[4] = {'O', 'g', 'g', 'S'};
constexpr char kPngSignature[4] = {'\x89', 'P', 'N', 'G'};
constexpr char kDdsSignature[4] = {'D', 'D', 'S', ' '};
constexpr char kLipSignature[4] = {'L', 'I', 'P', ' '};  // tag, u32 n, n bytes, then Ogg
constexpr uint32_t kLipSkip = 8;                         // plus n
constexpr char kFctxSignature[4] = {'F', 'C', 'T', 'X'}; // a texture, converted to DDS
constexpr uint32_t kFctxSkip = 24;
constexpr char kLmxbSignature[4] = {'L', 'M', 'X', 'B'}; // binary XML
constexpr uint32_t kLmxbSkip = 8;
constexpr char kRdbhSignature[4] = {'R', 'D', 'B', 'H'};
constexpr unsigned char kUtf8Mark[3] = {0xEF, 0xBB, 0xBF}; // then '<': XML
constexpr unsigned char kJpegStart[3] = {0xFF, 0xD8, 0xFF};
constexpr unsigned char kJpegApp0 = 0xE0, kJpegApp1 = 0xE1; // the fourth byte of a JPEG

// The probe looks at no more than the first 20 bytes of a chunk's data (an embedded header
// and the eight bytes behind it), unless HeaderSize was already set to something else.
constexpr size_t kProbeHeadBytes = 20;

// Completes Entry in place. File is the entry's open data file; the probe reads it at the
// entry's own Offset (it does not depend on the file's current position). The scans probe this
// way: the file's small reads come from its mapping, one thread at a time.
void ProbeChunkHeader(TChunkEntry& Entry, TQeFile& File, const TFileNameTable& Names);
// The same from Chunk, a reader of the entry's stored bytes: for any thread.
void ProbeChunkHeader(TChunkEntry& Entry, const TChunkReader& Chunk, const TFileNameTable& Names);

// What selecting or dumping an entry does: one never probed is probed, when its data file is
// open (a catalogue from another folder is left as it is). True when it was probed now.
bool ProbeIfUnprobed(TChunkEntry& Entry, TRdbFileSet& Files, const TFileNameTable& Names);
// The same over the chunk's first bytes already read by the caller: Head holds the first
// min(Size, kProbeHeadBytes) bytes of the chunk's data, fewer only where the file ends. The
// file is read only for bytes beyond those (never, for an entry made by a scan).
void ProbeChunkHead(TChunkEntry& Entry, std::span<const unsigned char> Head, TQeFile& File,
                    const TFileNameTable& Names);
// The probe's last step: records the skip and the extension (up to 4 characters; none for a
// game file name that ends in '.').
void SetContentInfo(TChunkEntry& Entry, uint32_t Skip, std::string_view Extension);
