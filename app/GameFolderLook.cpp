#include "app/GameFolderLook.h"

#include <QtConcurrent/QtConcurrentRun>

TGameFolderLook::TGameFolderLook(TFoundHandler Handler, QObject* Parent)
    : QObject(Parent), OnFound(std::move(Handler)) {}

TGameFolderLook::~TGameFolderLook() {
  Stop = true;
  Look.waitForFinished();
}

bool TGameFolderLook::Start(TGameFolderSearch Search) {
  if (Outstanding)
    return false;
  Outstanding = true;
  Look = QtConcurrent::run([this, Search = std::move(Search)] {
    std::vector<TGameFolder> Found = Search();
    // Delivered on this object's thread; dropped with the object if it is gone by then.
    QMetaObject::invokeMethod(
        this, [this, Found = std::move(Found)]() mutable { Deliver(std::move(Found)); },
        Qt::QueuedConnection);
  });
  return true;
}

void TGameFolderLook::Deliver(std::vector<TGameFolder> Found) {
  Outstanding = false;
  OnFound(std::move(Found));
}
