#pragma once
// The catalogue as a manifest for other programs: one record per chunk with ident, id, data
// file, offset, size, extension, signature, name and content hash, in an order that depends on
// the chunks alone, so that two manifests of one archive are the same bytes and a text diff of
// two shows exactly what changed.

#include "catalogue/ChunkEntry.h"
#include "catalogue/ChunkHashes.h"
#include "ident/FileNameTable.h"

#include <optional>
#include <ostream>
#include <string>

enum class TManifestFormat {
  Csv,  // a header row, fields quoted where they must be (a would-be formula gets a '), "\n"
  Json, // an array of objects, one a line
};

enum class TManifestOrder {
  Key,       // ident, id, then catalogue order
  Catalogue, // as chunks.dat holds them
  File,      // data file, offset, then catalogue order
};

// "key", "catalogue" or "file".
std::optional<TManifestOrder> ParseManifestOrder(const std::string& Text);

// Hashes may be none; an entry without a hash has an empty hash field (null in JSON).
void WriteManifest(std::ostream& Out, const TCatalogue& Catalogue, const TChunkHashes* Hashes,
                   const TFileNameTable& Names, TManifestFormat Format, TManifestOrder Order);

// The hash as the manifest and the diff print it: 16 lower-case hex digits.
std::string HashText(uint64_t Hash);
// A CSV field, quoted where it must be; one that a spreadsheet would run as a formula gets a '.
std::string CsvField(std::string_view Field);
