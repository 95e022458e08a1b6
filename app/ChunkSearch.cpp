#include "app/ChunkSearch.h"

#include "catalogue/ChunkEntry.h"
#include "session/Comparison.h"

#include <algorithm>

std::vector<TChunkRow> FindRemovedChunks(const TChunkQuery& Query, const TComparison& Comparison) {
  std::vector<TChunkRow> Rows;
  if (Query.HasContentParts() || !Query.MatchesChange(dfRemoved))
    return Rows;
  for (const TIdentChanges& Ident : Comparison.Idents)
    for (int32_t Index : Ident.Removed)
      if (const TChunkEntry* Entry = Comparison.SnapshotEntry(Index);
          Entry && Query.Matches(*Entry, Comparison.Snapshot.Names))
        Rows.push_back({Index});
  // The idents' lists, each in catalogue order, together in it too.
  std::sort(Rows.begin(), Rows.end(),
            [](const TChunkRow& A, const TChunkRow& B) { return A.EntryIndex < B.EntryIndex; });
  return Rows;
}

TChunkSearch::TChunkSearch(const TCatalogue& TheCatalogue, const TFileNameTable& TheNames,
                           TFoundHandler Handler, QObject* Parent)
    : QObject(Parent), Catalogue(TheCatalogue), Names(TheNames), OnFound(std::move(Handler)) {}

TChunkSearch::~TChunkSearch() {
  Stop();
}

void TChunkSearch::Start(TChunkQuery Query, TSortKey Key,
                         std::shared_ptr<const TComparison> Comparison) {
  Stop();
  Outstanding = true;
  const uint64_t Ticket = ++Generation;
  // The job reads the catalogue and the names only while it may: Stop takes it back or waits
  // for it before they change.
  Task = TWorkerPool::Shared().Start([this, Token = Requests.Next(), Post = Window.Poster(),
                                      Query = std::move(Query), Key, Ticket,
                                      Comparison = std::move(Comparison)] {
    const auto KeepGoing = [&Token] { return !Token.Cancelled(); };
    std::vector<TChunkRow> Rows;
    if (!FindChunks(Query, Catalogue, Names, Rows, [&] { return !KeepGoing(); }))
      return;
    if (!SortChunkRows(Rows, Catalogue, Names, Key, KeepGoing, kSortStepRows))
      return;
    // The comparison is kept by the job: it never changes, and outlives it here.
    std::vector<TChunkRow> Removed;
    if (Comparison) {
      Removed = FindRemovedChunks(Query, *Comparison);
      if (!SortChunkRows(Removed, Comparison->Snapshot.Catalogue, Comparison->Snapshot.Names, Key,
                         KeepGoing, kSortStepRows))
        return;
    }
    // Dropped with this object if it is gone by then.
    auto Found = std::make_shared<std::vector<TChunkRow>>(std::move(Rows));
    auto FoundRemoved = std::make_shared<std::vector<TChunkRow>>(std::move(Removed));
    Post.Post([this, Ticket, Key, Found, FoundRemoved] {
      Deliver(Ticket, std::move(*Found), std::move(*FoundRemoved), Key);
    });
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

void TChunkSearch::Deliver(uint64_t Ticket, std::vector<TChunkRow> Rows,
                           std::vector<TChunkRow> Removed, TSortKey SortedBy) {
  if (Ticket != Generation)
    return;
  Outstanding = false;
  OnFound(std::move(Rows), std::move(Removed), SortedBy);
}
