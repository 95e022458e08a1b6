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
  Outstanding = true;
  const uint64_t Ticket = ++Generation;
  // The job reads the catalogue and the names only while it may: Stop takes it back or waits
  // for it before they change.
  Task = TWorkerPool::Shared().Start([this, Token = Requests.Next(), Post = Window.Poster(),
                                      Query = std::move(Query), Key, Ticket] {
    const auto KeepGoing = [&Token] { return !Token.Cancelled(); };
    std::vector<TChunkRow> Rows;
    if (!FindChunks(Query, Catalogue, Names, Rows, [&] { return !KeepGoing(); }))
      return;
    if (!SortChunkRows(Rows, Catalogue, Names, Key, KeepGoing, kSortStepRows))
      return;
    // Dropped with this object if it is gone by then.
    auto Found = std::make_shared<std::vector<TChunkRow>>(std::move(Rows));
    Post.Post([this, Ticket, Key, Found] { Deliver(Ticket, std::move(*Found), Key); });
  });
}

bool TChunkSearch::Stop() {
  Requests.CancelAll();
  Task.Withdraw();
  ++Generation; // a result already posted is not wanted any more
  const bool Was = Outstanding;
  Outstanding = false;
  return Was;
}

void TChunkSearch::Deliver(uint64_t Ticket, std::vector<TChunkRow> Rows, TSortKey SortedBy) {
  if (Ticket != Generation)
    return;
  Outstanding = false;
  OnFound(std::move(Rows), SortedBy);
}
