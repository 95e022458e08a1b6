#pragma once
// The text viewer's text: a chunk's bytes shown as single-byte text, at most 65535 of them.

#include "catalogue/ChunkEntry.h"

#include <cstdint>
#include <span>
#include <string>

struct TRdbFileSet;

// The three check marks of the viewer menu.
struct TViewerOptions {
  bool EnableViewer = true;
  bool PreserveTextFormatting = false; // tabs, line feeds and carriage returns shown as such
  bool IncludeHeader = false;          // from Offset for Size bytes, not the recognised content
};

// $FFFF, not 65536: the cap keeps a chunk of many megabytes instant to show.
constexpr uint32_t kViewerByteLimit = 0xFFFF;

// Bytes as the viewer shows them: 0 and 11 always become '.', and 9, 10 and 13 too unless
// formatting is preserved. Every other byte is kept.
std::string ViewerTextFromBytes(std::span<const unsigned char> Bytes, bool PreserveTextFormatting);

// The viewer's whole text for Entry: empty when the viewer is off, "Unable to open RDB File"
// when the entry's data file is not open, else up to 65535 bytes of the chunk, never beyond its
// Size (content recorded past the chunk's end shows as nothing). Bytes the chunk claims beyond
// the end of the data file show as '.'. Reads the file at an explicit position; changes nothing.
std::string ChunkViewerText(const TChunkEntry& Entry, TRdbFileSet& Files,
                            const TViewerOptions& Options);
