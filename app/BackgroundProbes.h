#pragma once
// Probes of entries never probed, run on the worker pool a batch at a time: each job reads the
// first bytes of its entries' chunks through handles of its own and works on copies; the window's
// thread then writes the copies into the catalogue under a change of it, each only if its entry
// is still the one that was copied. The file-name table the probe reads is guarded too: the job
// is a reader of the session's catalogue guard, stopped before any writer starts.

#include "catalogue/ChunkEntry.h"
#include "app/WindowPost.h"
#include "support/WorkerPool.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct TSession;

class TBackgroundProbes : public QObject {
  Q_OBJECT
public:
  // Resume runs when a change of the catalogue has dropped a batch and is over: the owner hands
  // what it still wants again.
  TBackgroundProbes(TSession& Session, std::function<void()> Resume, QObject* Parent = nullptr);
  ~TBackgroundProbes() override;

  // Catalogue indices of entries to probe; those probed meanwhile or whose data file is not
  // open are passed over. Done runs on this thread once the batch's probes are in the catalogue,
  // with the indices whose entries changed. A batch still running is dropped first.
  using TDone = std::function<void(const std::vector<int32_t>& Probed)>;
  void Probe(std::vector<int32_t> Indices, TDone Done);
  // Drops the batch running, if any; true when there was one.
  bool Stop();
  bool Running() const { return Outstanding; }

private:
  struct TItem {
    int32_t Index;
    TChunkEntry Entry; // as it was when handed; probed by the job
  };
  void Apply(uint64_t Ticket, std::vector<TItem>& Items);

  TSession& Session;
  std::function<void()> Resume;
  TWindowPost Window;
  TLatestRequest Requests;
  TPoolTask Task;
  uint64_t Generation = 0;
  bool Outstanding = false;
  bool Applying = false; // the catalogue changes for this batch's own results
  TDone OnDone;
  size_t Reader = 0;
};
