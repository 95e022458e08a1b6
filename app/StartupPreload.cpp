#include "StartupPreload.h"

#include "ChunkCache.h"

#include <utility>

TStartupPreload::TStartupPreload(std::string HomeFolder) : Home(std::move(HomeFolder)) {
  Worker = std::thread([this] {
    try {
      LoadChunkCache(Catalogue, Home);
    } catch (...) {
      CacheError = std::current_exception();
    }
    try {
      LoadFileNameTable(Names, Home);
    } catch (...) {
      NamesError = std::current_exception();
    }
  });
}

TStartupPreload::~TStartupPreload() {
  Wait();
}

void TStartupPreload::Wait() {
  if (Worker.joinable())
    Worker.join();
}

void TStartupPreload::TakeChunkCache(TCatalogue& Target) {
  Wait();
  if (CacheError)
    std::rethrow_exception(std::exchange(CacheError, nullptr));
  Target = std::move(Catalogue);
  Catalogue = TCatalogue();
}

void TStartupPreload::TakeFileNameTable(TFileNameTable& Target) {
  Wait();
  if (NamesError)
    std::rethrow_exception(std::exchange(NamesError, nullptr));
  Target = std::move(Names);
  Names = TFileNameTable();
}
