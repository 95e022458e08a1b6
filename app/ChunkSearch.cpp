#include "app/ChunkSearch.h"

#include "catalogue/ChunkEntry.h"

TChunkSearch::TChunkSearch(const TCatalogue& TheCatalogue, const TFileNameTable& TheNames,
                           TFoundHandler Handler, QObject* Parent)
    : QObject(Parent), Catalogue(TheCatalogue), Names(TheNames), OnFound(std::move(Handler)) {}

TChunkSearch::~TChunkSearch() {
  Stop();
}

void TChunkSearch::Start(TChunkQuery Query, TSortKey Key) {
  Stop();
  Cancel = false;
  Outstanding = true;
  const uint64_t Ticket = ++Generation;
  Worker = std::thread([this, Query = std::move(Query), Key, Ticket] {
    const auto KeepGoing = [this] { return !Cancel.load(std::memory_order_relaxed); };
    std::vector<TChunkRow> Rows;
    if (!FindChunks(Query, Catalogue, Names, Rows, [&] { return !KeepGoing(); }))
      return;
    if (!SortChunkRows(Rows, Catalogue, Names, Key, KeepGoing, kSortStepRows))
      return;
    // Delivered on this object's thread; dropped with the object if it is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, Ticket, Key, Rows = std::move(Rows)]() mutable {
          Deliver(Ticket, std::move(Rows), Key);
        },
        Qt::QueuedConnection);
  });
}

bool TChunkSearch::Stop() {
  Cancel = true;
  if (Worker.joinable())
    Worker.join();
  ++Generation; // a result already posted is not wanted any more
  const bool Was = Outstanding;
  Outstanding = false;
  return Was;
}

void TChunkSearch::Deliver(uint64_t Ticket, std::vector<TChunkRow> Rows, TSortKey SortedBy) {
  if (Ticket != Generation)
    return;
  Outstanding = false;
  if (Worker.joinable())
    Worker.join(); // it has posted this and is ending
  OnFound(std::move(Rows), SortedBy);
}
