#pragma once
// Which preview suits a chunk, from what its probe recognised. An unprobed chunk has no kind
// yet: the window probes the selected chunk before it asks.

#include "catalogue/ChunkEntry.h"

enum class TPreviewKind {
  None,    // not probed
  Image,   // a picture of the picture table without levels (PNG, JPEG)
  Texture, // one with mip levels (a DDS file, the game's own texture chunk FCTX)
  Sound,   // Ogg Vorbis, also behind a lip-sync block
  Xml,     // XML text
  Other,   // anything else: the text and hex views only
};

TPreviewKind PreviewKindOf(const TChunkEntry& Entry);
