#include "app/WindowPost.h"

#include <utility>

bool TWindowPoster::Post(std::function<void()> Function) const {
  if (!Target)
    return false;
  // Under the lock the context cannot go: the receiver takes it away under the same lock.
  std::lock_guard Lock(Target->Mutex);
  if (!Target->Context)
    return false;
  QMetaObject::invokeMethod(Target->Context, std::move(Function), Qt::QueuedConnection);
  return true;
}

TWindowPost::TWindowPost() : Target(std::make_shared<TWindowPoster::TTarget>()) {
  Target->Context = new QObject;
}

TWindowPost::~TWindowPost() {
  QObject* Context = nullptr;
  {
    std::lock_guard Lock(Target->Mutex);
    Context = std::exchange(Target->Context, nullptr);
  }
  delete Context; // and with it the calls posted to it that have not run
}
