#include "app/StartupPreload.h"

#include "catalogue/ChunkCache.h"

#include <utility>

TStartupPreload::TStartupPreload(std::string HomeFolder) : Home(std::move(HomeFolder)) {
  Worker = std::thread([this] {
    try {
      CacheStamp = LoadChunkCache(Catalogue, Home);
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

namespace {

// Hands over one load's result, or throws what the load threw; either is given once.
template <class T> void TakeResult(T& Target, T& Loaded, std::exception_ptr& Error) {
  if (Error)
    std::rethrow_exception(std::exchange(Error, nullptr));
  Target = std::exchange(Loaded, T());
}

} // namespace

std::optional<TCacheStamp> TStartupPreload::TakeChunkCache(TCatalogue& Target) {
  Wait();
  TakeResult(Target, Catalogue, CacheError);
  return CacheStamp;
}

void TStartupPreload::TakeFileNameTable(TFileNameTable& Target) {
  Wait();
  TakeResult(Target, Names, NamesError);
}
