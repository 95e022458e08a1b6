#include "catalogue/RdbFiles.h"

#include "support/QeFuncLib.h"

#include <cstring>

TQeFile* TRdbFileSet::FileFor(uint8_t FileNumber) {
  if (FileNumber >= RdbFiles.size() || !RdbFiles[FileNumber].IsOpen())
    return nullptr;
  return &RdbFiles[FileNumber];
}

std::shared_ptr<const TQeFile> TRdbFileSet::Share(uint8_t FileNumber) const {
  if (FileNumber >= RdbFiles.size())
    return nullptr;
  auto Copy = std::make_shared<TQeFile>();
  if (!OpenSharedCopy(RdbFiles[FileNumber], *Copy))
    return nullptr;
  return Copy;
}

std::string RdbFileName(size_t Number) {
  return IntToStrPad(2, '0', static_cast<int64_t>(Number)) + ".rdbdata";
}

std::string RdbFileName(const std::string& Folder, size_t Number) {
  return Folder + RdbFileName(Number);
}

void OpenRdbFiles(TRdbFileSet& Files) {
  for (auto& File : Files.RdbFiles)
    File.Close();
  Files.RdbFiles.clear();
  // The run is contiguous: the first missing or foreign number ends it, and numbers past 255
  // could not be stored in an entry's FileNumber.
  for (size_t Number = 0; Number < kMaxRdbFiles; ++Number) {
    TQeFile File;
    if (!OpenFileForRead(RdbFileName(Files.RdbFolder, Number), File, fmOpenRead))
      break;
    std::string Magic;
    ReadChars(File, sizeof kRdbMagic, Magic);
    if (Magic.size() != sizeof kRdbMagic ||
        std::memcmp(Magic.data(), kRdbMagic, sizeof kRdbMagic) != 0)
      break; // File closes as it goes out of scope
    Files.RdbFiles.push_back(std::move(File));
  }
}
