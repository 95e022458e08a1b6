#pragma once
// The RDB folder as the program keeps it: its default, its trailing separator, and the text of
// "RDB Files Detail..." about the data files opened from it.

#include "catalogue/ChunkEntry.h"
#include "catalogue/RdbFiles.h"

#include <string>

// Folder with exactly one native separator at its end when it has none (on Windows '/' counts
// as one); an empty text stays empty (it names no folder).
std::string WithTrailingSeparator(std::string Folder);

// Where the game keeps its RDB files unless told otherwise: the Funcom folder under Program
// Files, which off Windows lies inside the default Wine prefix of the user whose home folder
// is UserHome.
std::string DefaultRdbFolder(const std::string& UserHome);

// The number of open data files, their paths in file-number order and the table's length,
// with "\r\n" line breaks and no break after the count.
std::string RdbFilesDetailText(const TRdbFileSet& Files, const TCatalogue& Catalogue);
