#pragma once
// The two large files of the home folder, chunks.dat and 1000010.dat, read on the shared pool
// while the program connects to the desktop. The window's start-up takes them at the steps that
// would otherwise read them, in the same order and with the same results: a missing file gives
// the same empty table, and an error is raised at the step it belongs to.

#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkEntry.h"
#include "ident/FileNameTable.h"
#include "support/WorkerPool.h"

#include <exception>
#include <optional>
#include <string>

class TStartupPreload {
public:
  // HomeFolder ends in the separator. The reading starts at once.
  explicit TStartupPreload(std::string HomeFolder);
  ~TStartupPreload();
  TStartupPreload(const TStartupPreload&) = delete;
  TStartupPreload& operator=(const TStartupPreload&) = delete;

  const std::string& HomeFolder() const { return Home; }
  // Wait for the reading, then hand over what LoadChunkCache or LoadFileNameTable gave, or
  // raise what it raised. Each can be taken once.
  std::optional<TCacheStamp> TakeChunkCache(TCatalogue& Catalogue);
  void TakeFileNameTable(TFileNameTable& Table);

private:
  void Load();
  void Wait();

  std::string Home;
  TCatalogue Catalogue;
  std::optional<TCacheStamp> CacheStamp;
  TFileNameTable Names;
  std::exception_ptr CacheError;
  std::exception_ptr NamesError;
  TPoolTask Reading;
};
