#include "app/BackgroundProbes.h"

#include "catalogue/ChunkReader.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "session/Session.h"

#include <array>
#include <cstring>
#include <memory>
#include <utility>

TBackgroundProbes::TBackgroundProbes(TSession& TheSession, std::function<void()> OnResume,
                                     QObject* Parent)
    : QObject(Parent), Session(TheSession), Resume(std::move(OnResume)) {
  Reader = Session.CatalogueGuard.AddReader({[this] { return !Applying && Stop(); },
                                             [this] {
                                               if (Resume)
                                                 Resume();
                                             }});
}

TBackgroundProbes::~TBackgroundProbes() {
  Session.CatalogueGuard.RemoveReader(Reader);
  Stop();
}

bool TBackgroundProbes::Stop() {
  Requests.CancelAll();
  Task.Withdraw();
  ++Generation; // a result already posted is not wanted any more
  return std::exchange(Outstanding, false);
}

void TBackgroundProbes::Probe(std::vector<int32_t> Indices, TDone Done) {
  Stop();
  std::vector<TItem> Items;
  Items.reserve(Indices.size());
  // Each data file once, as a handle that stays open whatever the window does with the set.
  std::array<std::shared_ptr<const TQeFile>, kMaxRdbFiles> Files;
  std::array<bool, kMaxRdbFiles> Taken{};
  for (const int32_t Index : Indices) {
    if (Index < 0 || static_cast<size_t>(Index) >= Session.Catalogue.ValidCount())
      continue;
    const TChunkEntry& Entry = Session.Catalogue.ChunkEntries[static_cast<size_t>(Index)];
    if (IsProbed(Entry) || Entry.FileNumber >= kMaxRdbFiles)
      continue;
    if (!std::exchange(Taken[Entry.FileNumber], true))
      Files[Entry.FileNumber] = Session.Files.Share(Entry.FileNumber);
    if (Files[Entry.FileNumber])
      Items.push_back({Index, Entry});
  }
  OnDone = std::move(Done);
  if (!Session.CatalogueGuard.MayRead(Reader))
    return; // Resume asks again once the change is over
  Outstanding = true;
  const uint64_t Ticket = ++Generation;
  auto Batch = std::make_shared<std::vector<TItem>>(std::move(Items));
  Task = TWorkerPool::Shared().Start([this, Token = Requests.Next(), Post = Window.Poster(), Batch,
                                      Files, Ticket] {
    // The names are read only while this job may: Stop waits for it before they change.
    for (TItem& Item : *Batch) {
      if (Token.Cancelled())
        return;
      const TQeFile& File = *Files[Item.Entry.FileNumber];
      ProbeChunkHeader(Item.Entry, StoredBytesReader(File, Item.Entry), Session.FileNames);
    }
    Post.Post([this, Ticket, Batch] { Apply(Ticket, *Batch); });
  });
}

void TBackgroundProbes::Apply(uint64_t Ticket, std::vector<TItem>& Items) {
  if (Ticket != Generation)
    return;
  Outstanding = false;
  std::vector<int32_t> Probed;
  Probed.reserve(Items.size());
  {
    Applying = true;
    const TCatalogueChange Writing(Session.CatalogueGuard);
    for (const TItem& Item : Items) {
      if (static_cast<size_t>(Item.Index) >= Session.Catalogue.ValidCount())
        continue;
      TChunkEntry& Now = Session.Catalogue.ChunkEntries[static_cast<size_t>(Item.Index)];
      // The entry the job copied, still unprobed: the probe adds to it and moves nothing.
      if (IsProbed(Now) || Now.Offset != Item.Entry.Offset || Now.Size != Item.Entry.Size ||
          Now.FileNumber != Item.Entry.FileNumber || Now.Ident != Item.Entry.Ident ||
          Now.Id != Item.Entry.Id)
        continue;
      Now = Item.Entry;
      Probed.push_back(Item.Index);
    }
    Applying = false;
  }
  if (OnDone)
    OnDone(Probed);
}
