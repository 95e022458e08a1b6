#pragma once
// The set of open data files NN.rdbdata, kept open for every later read.

#include "support/QeFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr char kRdbMagic[4] = {'R', 'D', 'B', '0'};
constexpr size_t kMaxRdbFiles = 256; // FileNumber is one byte
// What the viewer and the dumps say of an entry whose data file is not open.
constexpr char kUnableToOpenRdbFile[] = "Unable to open RDB File";

struct TRdbFileSet {
  std::vector<TQeFile> RdbFiles; // element n is always the file numbered n
  std::string RdbFolder;         // always ends in the native separator

  // The open data file for an entry's FileNumber, or nullptr when there is none.
  TQeFile* FileFor(uint8_t FileNumber);
  // The same file through a handle of its own, for work on another thread: it stays open as
  // long as the work holds it, whatever happens to the set meanwhile. Read it only with
  // positioned reads (TChunkReader). Nullptr when FileFor has none.
  std::shared_ptr<const TQeFile> Share(uint8_t FileNumber) const;
  size_t Count() const { return RdbFiles.size(); }
};

// Name of data file Number: two digits at least ("00.rdbdata", "100.rdbdata").
std::string RdbFileName(size_t Number);
// Its path in Folder.
std::string RdbFileName(const std::string& Folder, size_t Number);

// Closes the open set and opens the contiguous run 00, 01, ... found in RdbFolder.
void OpenRdbFiles(TRdbFileSet& Files);
