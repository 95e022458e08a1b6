#include "app/StartupPreload.h"

#include "catalogue/ChunkCache.h"

#include <utility>

TStartupPreload::TStartupPreload(std::string HomeFolder) : Home(std::move(HomeFolder)) {
  Reading = TWorkerPool::Shared().Start([this] { Load(); });
}

void TStartupPreload::Load() {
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
}

TStartupPreload::~TStartupPreload() {
  Reading.Withdraw(); // nobody takes the result: a reading not started never starts
}

void TStartupPreload::Wait() {
  // Still waiting for a thread (the pool busy with other work): read here instead of waiting.
  if (Reading.Withdraw())
    Load();
  Reading = {};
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
