#pragma once
// A search of the catalogue off the user-interface thread: each new query cancels the one
// before, so typing never waits for a search. The catalogue and the name table are read, never
// written, while a search runs; whoever changes them stops the search first (Stop) and may
// start it again afterwards.

#include "catalogue/ChunkList.h"
#include "search/ChunkQuery.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class TFileNameTable;
struct TCatalogue;

class TChunkSearch : public QObject {
  Q_OBJECT
public:
  // Rows found, in the order of the key they were sorted by; called on this object's thread.
  using TFoundHandler = std::function<void(std::vector<TChunkRow> Rows, TSortKey SortedBy)>;

  TChunkSearch(const TCatalogue& Catalogue, const TFileNameTable& Names, TFoundHandler OnFound,
               QObject* Parent = nullptr);
  ~TChunkSearch() override;
  TChunkSearch(const TChunkSearch&) = delete;
  TChunkSearch& operator=(const TChunkSearch&) = delete;

  // Finds Query's entries and sorts them by Key; OnFound follows unless Start or Stop comes
  // first. A search still running is cancelled.
  void Start(TChunkQuery Query, TSortKey Key);
  // Cancels the running search and waits for its thread; its result is never delivered. True
  // when a search was still to deliver.
  bool Stop();
  // A search has started and not yet delivered.
  bool Pending() const { return Outstanding; }

  // How many rows a sorting step takes: the most a cancel waits for.
  static constexpr size_t kSortStepRows = size_t{1} << 15;

private:
  void Deliver(uint64_t Generation, std::vector<TChunkRow> Rows, TSortKey SortedBy);

  const TCatalogue& Catalogue;
  const TFileNameTable& Names;
  TFoundHandler OnFound;
  std::thread Worker;
  std::atomic<bool> Cancel{false};
  uint64_t Generation = 0; // of the search whose result is awaited
  bool Outstanding = false;
};
