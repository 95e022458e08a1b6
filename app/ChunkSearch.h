#pragma once
// A search of the catalogue off the user-interface thread, on the shared pool: each new query
// cancels the one before, so typing never waits for a search. The catalogue and the name table are
// read, never written, while a search runs; whoever changes them stops the search first (Stop) and
// may start it again afterwards. While a comparison with a snapshot is shown, the removed
// entries it has (which only the snapshot's catalogue holds) are searched too.

#include "app/WindowPost.h"
#include "catalogue/ChunkList.h"
#include "search/ChunkQuery.h"
#include "support/WorkerPool.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TFileNameTable;
struct TCatalogue;
struct TComparison;

// The removed entries of Comparison that Query matches (its change filters included), as rows
// of the snapshot's catalogue in its order. A content filter finds none: they have no bytes.
std::vector<TChunkRow> FindRemovedChunks(const TChunkQuery& Query, const TComparison& Comparison);

class TChunkSearch : public QObject {
  Q_OBJECT
public:
  // Rows found and removed rows found (of the snapshot's catalogue), each in the order of the
  // key they were sorted by; called on this object's thread.
  using TFoundHandler = std::function<void(std::vector<TChunkRow> Rows,
                                           std::vector<TChunkRow> Removed, TSortKey SortedBy)>;

  TChunkSearch(const TCatalogue& Catalogue, const TFileNameTable& Names, TFoundHandler OnFound,
               QObject* Parent = nullptr);
  ~TChunkSearch() override;
  TChunkSearch(const TChunkSearch&) = delete;
  TChunkSearch& operator=(const TChunkSearch&) = delete;

  // Finds Query's entries (and the removed ones of Comparison, when given) and sorts them by
  // Key; OnFound follows unless Start or Stop comes first. A search still running is cancelled.
  void Start(TChunkQuery Query, TSortKey Key,
             std::shared_ptr<const TComparison> Comparison = nullptr);
  // Cancels the search: one still waiting for a thread never starts, one running is waited for
  // (a sorting step at the most); its result is never delivered. True when a search was still
  // to deliver.
  bool Stop();
  // A search has started and not yet delivered.
  bool Pending() const { return Outstanding; }

  // How many rows a sorting step takes: the most a cancel waits for.
  static constexpr size_t kSortStepRows = size_t{1} << 15;

private:
  void Deliver(uint64_t Generation, std::vector<TChunkRow> Rows, std::vector<TChunkRow> Removed,
               TSortKey SortedBy);

  const TCatalogue& Catalogue;
  const TFileNameTable& Names;
  TFoundHandler OnFound;
  TLatestRequest Requests;
  TPoolTask Task;
  uint64_t Generation = 0; // of the search whose result is awaited
  bool Outstanding = false;
  TWindowPost Window; // last: results posted are dropped first as this goes
};
