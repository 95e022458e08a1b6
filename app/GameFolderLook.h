#pragma once
// The look for the game's folders off the window's thread: the window goes on at once and
// takes the folders found when they arrive. The look runs on the shared pool, as the picture
// decodes do. One look at a time; going away, it stops the look and waits for it (the finder's
// limits keep that short).

#include "app/WindowPost.h"
#include "session/GameFolderFinder.h"
#include "support/WorkerPool.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <vector>

// Looks for the game's RDB folders on this machine; runs on a pool thread.
using TGameFolderSearch = std::function<std::vector<TGameFolder>()>;

class TGameFolderLook : public QObject {
  Q_OBJECT
public:
  using TFoundHandler = std::function<void(std::vector<TGameFolder> Found)>;

  explicit TGameFolderLook(TFoundHandler OnFound, QObject* Parent = nullptr);
  ~TGameFolderLook() override;
  TGameFolderLook(const TGameFolderLook&) = delete;
  TGameFolderLook& operator=(const TGameFolderLook&) = delete;

  // Runs Search on a pool thread; OnFound follows on this object's thread. False, and nothing
  // started, while a look still runs.
  bool Start(TGameFolderSearch Search);
  // A look has started and not yet delivered.
  bool Running() const { return Outstanding; }
  // Set when the look's result is no longer wanted: a search hands it to FindGameFolders.
  const std::atomic<bool>& StopFlag() const { return Stop; }

private:
  void Deliver(std::vector<TGameFolder> Found);

  TFoundHandler OnFound;
  TPoolTask Look;
  std::atomic<bool> Stop{false};
  bool Outstanding = false;
  TWindowPost Window; // last: a result posted is dropped first as this goes
};
