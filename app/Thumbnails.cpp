/*
 * Makes thumbnails on worker threads and keeps them in a cache bounded by bytes. Want filters
 * requests into a queue, Post starts jobs, and each job takes one request, makes its thumbnail
 * outside the lock and leaves it in Done. A queued call then runs TakeResults on the loader's
 * thread, which fills the cache and emits Ready. The queue, results and counters are shared under
 * one mutex, and jobs hold them by shared pointer, so a job that outlasts the loader can still
 * finish. The cache has no lock and belongs to the loader's thread.
 */
#include "app/Thumbnails.h"

#include "catalogue/RdbFiles.h"
#include "preview/PictureTable.h"
#include "support/QeFile.h"
#include "support/WorkerPool.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <utility>

size_t TThumbnailKeyHash::operator()(const TThumbnailKey& Key) const noexcept {
  uint64_t Value = (uint64_t{Key.Offset} << 32) ^ Key.Size;
  // The shift leaves the low 16 bits to Side, so file number and side do not overlap. The
  // multiplication spreads them over the whole word before they are mixed with offset and size.
  Value ^= (uint64_t{Key.FileNumber} << 16 | Key.Side) * 0x9E3779B97F4A7C15ull;
  return std::hash<uint64_t>()(Value);
}

TThumbnailKey ThumbnailKeyOf(const TChunkEntry& Entry, int Side) {
  return {Entry.Offset, Entry.Size, Entry.FileNumber, static_cast<uint16_t>(Side)};
}

size_t TThumbnail::Bytes() const {
  // The bookkeeping of an item (list node, map node, strings) counted too, so that a cache of
  // failures alone stays bounded.
  return static_cast<size_t>(Image.sizeInBytes()) + static_cast<size_t>(Error.size()) * 2 + 128;
}

namespace {

// The level of a texture DecodeAtLeast starts from: the smallest whose long side is at least
// Side.
uint32_t TextureLevelFor(const TPictureInfo& Info, uint32_t Side) {
  // For a 1024 x 512 texture with 11 levels and Side 200, levels 1 (512) and 2 (256) are long
  // enough and level 3 (128) is not, so 2 is returned. A texture smaller than Side gives level 0.
  // The bound of 32 keeps the shift within the width of the type.
  uint32_t Level = 0;
  while (Level + 1 < Info.Levels && Level + 1 < 32 &&
         std::max(std::max(Info.Width >> (Level + 1), 1u),
                  std::max(Info.Height >> (Level + 1), 1u)) >= Side)
    ++Level;
  return Level;
}

uint64_t LevelPixels(const TPictureInfo& Info, uint32_t Level) {
  // The shorter side can shift down to 0 before the longer one does, so each is held at 1.
  return uint64_t{std::max(Info.Width >> Level, 1u)} * std::max(Info.Height >> Level, 1u);
}

// What a JPEG decoded at libjpeg's smallest scale whose long side still reaches Side holds.
uint64_t JpegPixelsFor(const TPictureInfo& Info, uint32_t Side) {
  const uint64_t Long = std::max(Info.Width, Info.Height);
  // Scales are eighths, rounded up. A 4000 x 3000 picture for Side 256 stays at one eighth, 500 x
  // 375, and counts as 187500 pixels instead of 12 million.
  uint64_t Eighths = 1;
  while (Eighths < 8 && (Long * Eighths + 7) / 8 < Side)
    ++Eighths;
  return ((uint64_t{Info.Width} * Eighths + 7) / 8) * ((uint64_t{Info.Height} * Eighths + 7) / 8);
}

QString SizeText(uint64_t Width, uint64_t Height) {
  return QStringLiteral("%1 x %2").arg(Width).arg(Height);
}

TThumbnail Failed(const QString& Why) {
  return {QImage(), Why};
}

TThumbnail Failed(const std::string& Why) {
  return Failed(QString::fromStdString(Why.empty() ? "The picture cannot be decoded." : Why));
}

} // namespace

TThumbnail MakeThumbnail(const TChunkEntry& Entry, const TQeFile* File, int Side,
                         const TThumbnailLimits& Limits) {
  using TClock = std::chrono::steady_clock;
  const TClock::time_point Deadline = TClock::now() + std::chrono::milliseconds(Limits.Milliseconds);
  const auto Late = [&] { return TClock::now() > Deadline; };
  const QString TooLong =
      QStringLiteral("The thumbnail took longer than %1 ms to make").arg(Limits.Milliseconds);
  const uint32_t Wanted = static_cast<uint32_t>(std::max(Side, 1));

  const TPictureFormat* Row = PictureFormatOf(Entry);
  if (!Row)
    return Failed(QStringLiteral("The chunk is not a picture"));
  const TFileRange Content = ContentRange(Entry);
  // Tested before FileBytes is called, so an oversized picture is refused without being read.
  if (Content.Count > Limits.FileBytes)
    return Failed(QStringLiteral("Too large for a thumbnail: %1 MB of picture")
                      .arg(Content.Count >> 20));
  if (!File)
    return Failed(std::string(kUnableToOpenRdbFile));
  std::string Error;
  TPictureBytes Bytes = Row->FileBytes(Entry, *File, &Error);
  if (!Bytes)
    return Failed(Error);
  if (Late())
    return Failed(TooLong);
  const std::unique_ptr<const TPicture> Picture = ReadPictureFile(std::move(*Bytes), &Error);
  if (!Picture)
    return Failed(Error);
  const TPictureInfo& Info = Picture->Info();
  const bool Jpeg = Info.Format == "JPEG";
  const bool Whole = Jpeg || Info.Format == "PNG";
  std::optional<TPixels> Pixels;
  if (Whole) {
    // A JPEG is charged for its reduced size, a PNG for its full one. With Side 256 and the
    // default limits, an 8000 x 6000 JPEG counts as 1000 x 750 and passes, while a PNG of that
    // size is refused.
    const uint64_t Cost = Jpeg ? JpegPixelsFor(Info, Wanted) : LevelPixels(Info, 0);
    if (Cost > Limits.Pixels)
      return Failed(QStringLiteral("Too large for a thumbnail: %1")
                        .arg(SizeText(Info.Width, Info.Height)));
    Pixels = Picture->DecodeAtLeast(Wanted, &Error);
  } else {
    // A level cut short gives way to the next larger one, as far as the budget goes.
    for (uint32_t Level = TextureLevelFor(Info, Wanted);; --Level) {
      // Tested for each level, since each step down to a larger one holds up to four times the
      // pixels. The break at level 0 keeps the unsigned Level from wrapping.
      if (LevelPixels(Info, Level) > Limits.Pixels)
        return Failed(QStringLiteral("Too large for a thumbnail: level %1 is %2")
                          .arg(Level)
                          .arg(SizeText(std::max(Info.Width >> Level, 1u),
                                        std::max(Info.Height >> Level, 1u))));
      // Cleared so that the reason given belongs to the last level tried.
      Error.clear();
      Pixels = Picture->Decode(Level, &Error);
      if (Pixels || Level == 0 || Late())
        break;
    }
  }
  if (!Pixels)
    return Failed(Error);
  if (Late())
    return Failed(TooLong);
  // QImage is given only a pointer below and cannot check the length, so the buffer must hold four
  // bytes for each pixel.
  if (Pixels->Width == 0 || Pixels->Height == 0 ||
      Pixels->Rgba.size() < size_t{Pixels->Width} * Pixels->Height * 4)
    return Failed(QStringLiteral("The picture cannot be decoded."));
  // Borrows the pixels without copying them, so Pixels must outlive it. Both branches below give
  // an image that owns its memory and can be returned.
  const QImage Decoded(Pixels->Rgba.data(), static_cast<int>(Pixels->Width),
                       static_cast<int>(Pixels->Height), static_cast<qsizetype>(Pixels->Width) * 4,
                       QImage::Format_RGBA8888);
  QImage Image;
  // Smaller pictures are not enlarged. A larger one keeps its shape: 1000 x 750 for Side 256
  // becomes 256 x 192.
  if (Decoded.width() > Side || Decoded.height() > Side)
    Image = Decoded.scaled(Side, Side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  else
    Image = Decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied); // a copy of its own
  if (Image.isNull())
    return Failed(QStringLiteral("The picture cannot be decoded."));
  return {std::move(Image), QString()};
}

// ---- cache ----------------------------------------------------------------------------------

const TThumbnail* TThumbnailCache::Find(const TThumbnailKey& Key) {
  const auto Found = Items.find(Key);
  if (Found == Items.end())
    return nullptr;
  // Splicing moves the node without copying it, so the iterator held in Items stays valid. The
  // pointer returned lasts until the item is erased, which a later Insert, SetBudget or Clear may
  // do.
  Order.splice(Order.begin(), Order, Found->second);
  return &Found->second->second;
}

void TThumbnailCache::Insert(const TThumbnailKey& Key, TThumbnail Thumbnail) {
  if (const auto Found = Items.find(Key); Found != Items.end()) {
    // The old item leaves both containers and the count first, otherwise its bytes would stay in
    // Held for good.
    Held -= Found->second->second.Bytes();
    Order.erase(Found->second);
    Items.erase(Found);
  }
  // Counted before the move below empties Thumbnail.
  Held += Thumbnail.Bytes();
  Order.emplace_front(Key, std::move(Thumbnail));
  Items.emplace(Key, Order.begin());
  // An item larger than the whole budget is itself dropped here, so Find may return null right
  // after Insert.
  Trim();
}

void TThumbnailCache::Clear() {
  Items.clear();
  Order.clear();
  Held = 0;
}

void TThumbnailCache::SetBudget(size_t BudgetBytes) {
  Budget = BudgetBytes;
  Trim();
}

void TThumbnailCache::Trim() {
  while (Held > Budget && !Order.empty()) {
    Held -= Order.back().second.Bytes();
    // Erased from the map first, because the key is read from the node that pop_back destroys.
    Items.erase(Order.back().first);
    Order.pop_back();
  }
}

// ---- loader ---------------------------------------------------------------------------------

struct TThumbnailLoader::TShared {
  std::mutex Mutex;
  std::deque<TThumbnailRequest> Queue; // nearest first
  // Keys taken off the queue and still being made; Want leaves them out so that they are not made
  // twice at once.
  std::unordered_set<TThumbnailKey, TThumbnailKeyHash> Making;
  std::vector<std::pair<TThumbnailKey, TThumbnail>> Done;
  TThumbnailLoader* Receiver = nullptr; // null once the loader is gone
  // True from the posting of TakeResults until it runs, so jobs finishing in between share one
  // call.
  bool NotifyPosted = false;
  // Counts jobs posted but not yet started as well as running ones.
  unsigned Jobs = 0; // on the pool
  uint64_t Made = 0;
  TThumbnailLimits Limits;
};

namespace {

void RunThumbnailJob(const std::shared_ptr<TThumbnailLoader::TShared>& Shared);

void PostThumbnailJob(const std::shared_ptr<TThumbnailLoader::TShared>& Shared) {
  TWorkerPool::Shared().Start([Shared] { RunThumbnailJob(Shared); });
}

} // namespace

TThumbnailLoader::TThumbnailLoader(size_t CacheBudget, QObject* Parent)
    : QObject(Parent), Shared(std::make_shared<TShared>()), Cache(CacheBudget) {
  Shared->Receiver = this;
}

TThumbnailLoader::~TThumbnailLoader() {
  const std::lock_guard Lock(Shared->Mutex);
  // Under the lock, a job has either posted its call already or will see null and post none. Jobs
  // still to run find the queue empty and end.
  Shared->Receiver = nullptr;
  Shared->Queue.clear();
}

void TThumbnailLoader::SetLimits(const TThumbnailLimits& Limits) {
  const std::lock_guard Lock(Shared->Mutex);
  Shared->Limits = Limits;
}

void TThumbnailLoader::Want(std::vector<TThumbnailRequest> Requests) {
  std::deque<TThumbnailRequest> Queue;
  for (TThumbnailRequest& Request : Requests)
    if (!Cache.Find(Request.Key))
      Queue.push_back(std::move(Request));
  {
    const std::lock_guard Lock(Shared->Mutex);
    std::erase_if(Queue, [this](const TThumbnailRequest& Request) {
      return Shared->Making.count(Request.Key) != 0;
    });
    Shared->Queue = std::move(Queue);
  }
  Post();
}

void TThumbnailLoader::Post() {
  // One job per thread at most: a job takes its request when it runs, so the jobs never
  // hold a request that has stopped being wanted. One core is left to the window's thread,
  // which otherwise waits for a core behind the decoding while a scroll goes on.
  const unsigned Threads = std::max(1u, WorkerThreadCount() - 1);
  unsigned Posts = 0;
  {
    const std::lock_guard Lock(Shared->Mutex);
    // Jobs are counted here, before they are posted, so that a second Post cannot exceed the
    // limit. With 7 threads allowed, 2 jobs counted and 5 requests queued, three more are posted.
    while (Shared->Jobs < Threads && Shared->Jobs < Shared->Queue.size()) {
      ++Shared->Jobs;
      ++Posts;
    }
  }
  for (unsigned i = 0; i < Posts; ++i)
    PostThumbnailJob(Shared);
}

void TThumbnailLoader::TakeResults() {
  std::vector<std::pair<TThumbnailKey, TThumbnail>> Done;
  {
    const std::lock_guard Lock(Shared->Mutex);
    // Swapped out so that Ready is emitted without the lock; a slot that calls Want would
    // otherwise deadlock. The flag is reset under the same lock, so a result added later posts a
    // call of its own.
    Done.swap(Shared->Done);
    Shared->NotifyPosted = false;
  }
  for (auto& [Key, Thumbnail] : Done)
    Cache.Insert(Key, std::move(Thumbnail));
  if (!Done.empty())
    emit Ready();
}

bool TThumbnailLoader::Busy() const {
  const std::lock_guard Lock(Shared->Mutex);
  // Results in Done count too, so this stays true until TakeResults has collected them.
  return !Shared->Queue.empty() || Shared->Jobs > 0 || !Shared->Done.empty();
}

uint64_t TThumbnailLoader::MadeCount() const {
  const std::lock_guard Lock(Shared->Mutex);
  return Shared->Made;
}

namespace {

void RunThumbnailJob(const std::shared_ptr<TThumbnailLoader::TShared>& Shared) {
  TThumbnailRequest Request;
  TThumbnailLimits Limits;
  {
    const std::lock_guard Lock(Shared->Mutex);
    // Want may have put a shorter queue in place since this job was posted; the job then gives up
    // its place.
    if (Shared->Queue.empty()) {
      --Shared->Jobs;
      return;
    }
    Request = std::move(Shared->Queue.front());
    Shared->Queue.pop_front();
    Shared->Making.insert(Request.Key);
    Limits = Shared->Limits;
  }
  TThumbnail Thumbnail = MakeThumbnail(Request.Entry, Request.File.get(), Request.Key.Side, Limits);
  bool More = false;
  {
    const std::lock_guard Lock(Shared->Mutex);
    Shared->Making.erase(Request.Key);
    Shared->Done.emplace_back(Request.Key, std::move(Thumbnail));
    ++Shared->Made;
    if (Shared->Receiver && !Shared->NotifyPosted) {
      Shared->NotifyPosted = true;
      // Posted while the loader is held alive by the lock; Qt drops the call if the loader
      // goes before it runs.
      TThumbnailLoader* Receiver = Shared->Receiver;
      QMetaObject::invokeMethod(Receiver, [Receiver] { Receiver->TakeResults(); },
                                Qt::QueuedConnection);
    }
    More = !Shared->Queue.empty();
    // Decided under the same lock as the look at the queue, so Post cannot add requests in between
    // and count a job that is about to end. When more remain, the count passes to the job posted
    // below.
    if (!More)
      --Shared->Jobs;
  }
  // The next one goes to the back of the pool's line, behind whatever else the pool has.
  if (More)
    PostThumbnailJob(Shared);
}

} // namespace
