#pragma once
// Rows of the chunk list as text for readers outside the list: tolvane-cli's tables and the
// window's copied and dragged rows are the same lines.

#include "catalogue/ChunkEntry.h"

#include <span>
#include <string>
#include <vector>

class TFileNameTable;

// The columns of a printed row: the list's own in order, behind "Ident" where the rows come
// from every ident.
std::vector<int> PrintedChunkColumns(bool WithIdent);

// The captions of the list's own columns, ", " between them: "RDB, Offset, ..., Filename".
std::string ChunkColumnCaptions();

// Appends the row of catalogue entry EntryIndex as one line of UTF-8: the texts of Columns in
// their order (ChunkColumnText, the name without its cell's space), a tab between two, "\n" at
// the end. The archive's texts are decoded from Windows-1252 and every control character shows
// as PrintableCodePoint shows it in a field, so that a name holding a tab or a line break never
// adds a cell or a line. An index that names no entry gives empty cells.
void AppendChunkRowLine(std::string& Out, const TCatalogue& Catalogue, int32_t EntryIndex,
                        std::span<const int> Columns, const TFileNameTable& Names,
                        const std::string& ThousandsSeparator);
