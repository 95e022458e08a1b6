#include "catalogue/RdbFolder.h"

#include "support/QeFuncLib.h"

std::string WithTrailingSeparator(std::string Folder) {
#ifdef _WIN32
  if (!Folder.empty() && Folder.back() == '/') // Windows takes it as its own
    return Folder;
#endif
  if (!Folder.empty() && Folder.back() != kPathDelimiter)
    Folder += kPathDelimiter;
  return Folder;
}

std::string DefaultRdbFolder([[maybe_unused]] const std::string& UserHome) {
#ifdef _WIN32
  return "C:\\Program Files\\Funcom\\Age of Conan\\RDB\\";
#else
  return WithTrailingSeparator(UserHome) + ".wine/drive_c/Program Files/Funcom/Age of Conan/RDB/";
#endif
}

std::string RdbFilesDetailText(const TRdbFileSet& Files, const TCatalogue& Catalogue) {
  std::string Text = "Number of RDB Files Found: " + std::to_string(Files.Count()) + "\r\n\r\n";
  for (const TQeFile& File : Files.RdbFiles)
    Text += File.Path() + "\r\n";
  Text += "\r\n\r\n" + std::to_string(Catalogue.ChunkEntries.size());
  return Text;
}
