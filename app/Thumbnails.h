#pragma once
// The gallery's thumbnails: made from a chunk's picture on the worker pool, nearest the screen
// first, and kept in a cache of bounded bytes so that scrolling back costs nothing.

#include "catalogue/ChunkEntry.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TQeFile;

// A thumbnail is known by the chunk's bytes (file, place, size) and its side: an entry
// renumbered by a rescan keeps its thumbnail, a chunk moved by one gets a new one.
struct TThumbnailKey {
  uint32_t Offset = 0;
  uint32_t Size = 0;
  uint8_t FileNumber = 0;
  uint16_t Side = 0;
  bool operator==(const TThumbnailKey&) const = default;
};
struct TThumbnailKeyHash {
  size_t operator()(const TThumbnailKey& Key) const noexcept;
};
TThumbnailKey ThumbnailKeyOf(const TChunkEntry& Entry, int Side);

// Pixels no larger than Side on either side, or the reason there are none.
struct TThumbnail {
  QImage Image; // null: Error says why
  QString Error;
  size_t Bytes() const; // what the cache counts for it
};

// What one thumbnail may cost at most, however large its picture says it is. Time is checked
// between the steps (read, header, decoding, scaling); the bytes and pixels bound each step.
struct TThumbnailLimits {
  uint64_t FileBytes = uint64_t{64} << 20; // the picture's file read from the chunk
  uint64_t Pixels = uint64_t{1} << 24;     // decoded, before the scaling (4096 x 4096)
  int Milliseconds = 250;
};

// The thumbnail of Entry's picture, read from File (its data file; none: it is not open) through
// positioned reads; runs on any thread.
TThumbnail MakeThumbnail(const TChunkEntry& Entry, const TQeFile* File, int Side,
                         const TThumbnailLimits& Limits = {});

// Thumbnails by key, least recently used first out when the bytes pass the budget.
class TThumbnailCache {
public:
  explicit TThumbnailCache(size_t BudgetBytes) : Budget(BudgetBytes) {}
  const TThumbnail* Find(const TThumbnailKey& Key); // and marks it used
  void Insert(const TThumbnailKey& Key, TThumbnail Thumbnail);
  void Clear();
  void SetBudget(size_t BudgetBytes);
  size_t BudgetBytes() const { return Budget; }
  size_t Bytes() const { return Held; }
  size_t Count() const { return Items.size(); }

private:
  void Trim();
  using TItem = std::pair<TThumbnailKey, TThumbnail>;
  std::list<TItem> Order; // most recently used first
  std::unordered_map<TThumbnailKey, std::list<TItem>::iterator, TThumbnailKeyHash> Items;
  size_t Budget;
  size_t Held = 0;
};

// One thumbnail wanted: the entry as it is now and where its data file lies.
struct TThumbnailRequest {
  TThumbnailKey Key;
  TChunkEntry Entry;
  // A handle of the data file's own, which stays valid whatever the window does with the set.
  std::shared_ptr<const TQeFile> File;
};

// Hands the wanted thumbnails to the pool, at most one job per pool thread at a time; each
// job takes the nearest thumbnail wanted when its turn comes, so a thumbnail scrolled past
// before then is never made. Results come back on the loader's thread as Ready.
class TThumbnailLoader : public QObject {
  Q_OBJECT
public:
  explicit TThumbnailLoader(size_t CacheBudget, QObject* Parent = nullptr);
  ~TThumbnailLoader() override;

  // Replaces what is wanted with Requests, nearest first; those already in the cache are
  // left out.
  void Want(std::vector<TThumbnailRequest> Requests);
  const TThumbnail* Find(const TThumbnailKey& Key) { return Cache.Find(Key); }
  TThumbnailCache& Thumbnails() { return Cache; }
  void SetLimits(const TThumbnailLimits& Limits);
  // Thumbnails wanted and not yet made, and jobs on the pool.
  bool Busy() const;
  uint64_t MadeCount() const; // thumbnails made since the loader began

  // What the loader and its pool jobs share; the jobs outlive neither it nor the loader.
  struct TShared;
  // Moves what the jobs have made into the cache; the jobs post it to the loader's thread.
  void TakeResults();

signals:
  void Ready();

private:
  void Post();

  std::shared_ptr<TShared> Shared;
  TThumbnailCache Cache;
};
