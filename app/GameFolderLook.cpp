#include "app/GameFolderLook.h"

TGameFolderLook::TGameFolderLook(TFoundHandler Handler, QObject* Parent)
    : QObject(Parent), OnFound(std::move(Handler)) {}

TGameFolderLook::~TGameFolderLook() {
  Stop = true;
  Look.Withdraw(); // the search may read the stop flag, which goes with this
}

bool TGameFolderLook::Start(TGameFolderSearch Search) {
  if (Outstanding)
    return false;
  Outstanding = true;
  Look = TWorkerPool::Shared().Start([this, Post = Window.Poster(), Search = std::move(Search)] {
    auto Found = std::make_shared<std::vector<TGameFolder>>(Search());
    // Dropped with this object if it is gone by then.
    Post.Post([this, Found] { Deliver(std::move(*Found)); });
  });
  return true;
}

void TGameFolderLook::Deliver(std::vector<TGameFolder> Found) {
  Outstanding = false;
  OnFound(std::move(Found));
}
