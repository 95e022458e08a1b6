/*
 * Builds the RDB folder's path and texts: the closing separator, the default location, and a
 * report of the open data files.
 */
#include "catalogue/RdbFolder.h"

#include "support/Platform.h"

std::string WithTrailingSeparator(std::string Folder) {
  // The empty test comes first: a separator added to an empty text would name the root folder.
  if (!Folder.empty() && !EndsInSeparator(Folder))
    Folder += kPathDelimiter;
  return Folder;
}

std::string DefaultRdbFolder(const std::string& UserHome) {
  return DefaultProgramFilesFolder(UserHome) + "Funcom" + kPathDelimiter + "Age of Conan" +
         kPathDelimiter + "RDB" + kPathDelimiter;
}

std::string RdbFilesDetailText(const TRdbFileSet& Files, const TCatalogue& Catalogue) {
  std::string Text = "Number of RDB Files Found: " + std::to_string(Files.Count()) + "\r\n\r\n";
  for (const TQeFile& File : Files.RdbFiles)
    Text += File.Path() + "\r\n";
  Text += "\r\n\r\n" + std::to_string(Catalogue.ChunkEntries.size());
  return Text;
}
