#pragma once
// A chunk's recognised content read into memory for a preview.

#include "catalogue/ChunkEntry.h"
#include "support/QeFile.h"

#include <optional>
#include <string>
#include <vector>

// The content (ContentRange: never past the chunk's Size), as far as the data file holds it: a
// damaged entry's size asks for no more memory than the file has bytes from there. Nothing, with
// Error, when the data file is not open ("Unable to open RDB File"). Read by TChunkReader, so
// any thread may ask while DataFile stays open.
std::optional<std::vector<unsigned char>>
ContentBytes(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error = nullptr);
