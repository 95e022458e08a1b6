#pragma once
// The loaded file-name table written out for other programs: one record per entry, in the
// table's order, with ident, id, the name (decoded from Windows-1252 to UTF-8) and whether the
// catalogue holds a chunk of that ident and id.

#include "catalogue/ChunkEntry.h"
#include "ident/FileNameTable.h"

#include <ostream>

enum class TNameTableFormat {
  Csv,  // RFC 4180: a header row, fields quoted where they must be, CR LF line ends; a name
        // a spreadsheet would run as a formula begins with ' (the JSON keeps it exact)
  Json, // an array of objects
};

void WriteNameTable(std::ostream& Out, const TFileNameTable& Names, const TCatalogue& Catalogue,
                    TNameTableFormat Format);
