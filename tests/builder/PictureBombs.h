#pragma once
// Pictures that declare far more than their bytes hold, for the tests of the decoders' limits:
// a few bytes each, whatever size they claim.

#include "tests/builder/ArchiveBuilder.h"

#include <cstdint>

// A grey JPEG of Width x Height whose single scan holds no data (libjpeg decodes it all as
// flat grey, warning only). Progressive with Scans empty AC scans instead when Scans > 0: each
// costs the decoder a pass over every block of the picture.
TBytes JpegDeclaring(uint16_t Width, uint16_t Height, uint32_t Scans = 0);

// A DDS file's 128-byte header for one level of Width x Height in FourCC ("DXT1", "DXT5"...),
// without the level's bytes (a chunk's larger Size supplies them as zeros).
TBytes DdsHeaderDeclaring(uint32_t Width, uint32_t Height, const char* FourCC = "DXT1");
