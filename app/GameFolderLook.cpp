#include "GameFolderLook.h"

TGameFolderLook::TGameFolderLook(TFoundHandler Handler, QObject* Parent)
    : QObject(Parent), OnFound(std::move(Handler)) {}

TGameFolderLook::~TGameFolderLook() {
  Stop = true;
  if (Worker.joinable())
    Worker.join();
}

bool TGameFolderLook::Start(TGameFolderSearch Search) {
  if (Outstanding)
    return false;
  if (Worker.joinable())
    Worker.join(); // delivered already, and ended
  Outstanding = true;
  Worker = std::thread([this, Search = std::move(Search)] {
    std::vector<TGameFolder> Found = Search();
    // Delivered on this object's thread; dropped with the object if it is gone by then.
    QMetaObject::invokeMethod(
        this, [this, Found = std::move(Found)]() mutable { Deliver(std::move(Found)); },
        Qt::QueuedConnection);
  });
  return true;
}

void TGameFolderLook::Deliver(std::vector<TGameFolder> Found) {
  if (Worker.joinable())
    Worker.join(); // it has posted this and is ending
  Outstanding = false;
  OnFound(std::move(Found));
}
