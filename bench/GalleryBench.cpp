// The gallery on an ident of 10,000 textures (FCTX, 256 x 256 DXT1 with every level), in the
// real window offscreen at 1600 x 1000, thumbnails of 128 px:
// - first_screen_ms: the gallery switched on until every thumbnail on screen is made, and the
//   longest event-loop turn meanwhile;
// - a scroll from top to bottom at 20 (and 200) pages a second: the longest turn, and how many
//   thumbnails were made on the way (those scrolled past before their turn are never made);
// - the whole ident page by page, each page waited for: thumbnails made per second, and the
//   cache's bytes against its budget with the process's resident memory after.
// Run it on two cores with taskset -c 0,1. The archive is written once to kFolder; its home
// folder there serves to look at the gallery under Xvfb as well (TOLVANE_HOME).

#include "app/ChunkListModel.h"
#include "app/ChunkPanel.h"
#include "app/FormTolvane.h"
#include "app/Gallery.h"
#include "app/Thumbnails.h"
#include "catalogue/ChunkCache.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "ident/FileNameTable.h"
#include "bench/SquishedDds.h"
#include "session/Session.h"
#include "tests/builder/ArchiveBuilder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kFolder = "/work/benchdata/gallery/";
constexpr uint32_t kIdent = 1000001;
constexpr uint32_t kCount = 10000;
constexpr int kSide = 256;

// A DDS of kSide x kSide DXT1 with every level, in one of 16 colourings.
TBytes Texture(int Variant) {
  return SquishedDds(kSide, squish::kDxt1, [Variant](int X, int Y, int Side) {
    return std::array<unsigned char, 4>{
        static_cast<unsigned char>(X * 255 / Side + Variant * 16),
        static_cast<unsigned char>(Y * 255 / Side),
        static_cast<unsigned char>(((X / 8) ^ (Y / 8)) * 40 + Variant * 7), 255};
  });
}

// The archive and a home folder naming it, with a probed catalogue; written once.
std::string Home() {
  const std::string HomeFolder = kFolder + "home/";
  const std::string Rdb = kFolder + "RDB/";
  if (fs::exists(kFolder + "written"))
    return HomeFolder;
  fs::create_directories(HomeFolder);
  fs::create_directories(Rdb);
  std::vector<TBytes> Variants;
  for (int i = 0; i < 16; ++i)
    Variants.push_back(FctxFromDds(Texture(i)));
  TArchiveBuilder Archive;
  std::vector<TNameEntry> Names;
  for (uint32_t Id = 1; Id <= kCount; ++Id) {
    Archive.AddChunk(static_cast<uint8_t>(Id * 2 / (kCount + 1)), kIdent, Id, Variants[Id % 16]);
    char Name[64];
    std::snprintf(Name, sizeof Name, "art/textures/props/stone_wall_%05u.dds", Id);
    Names.emplace_back(Id, Name);
  }
  Archive.WriteRdbFolder(Rdb);
  const std::vector<TNameGroup> Groups = {{kIdent, Names}};
  WriteFileNameTable(HomeFolder + "1000010.dat", Groups);
  WriteIdentsList(HomeFolder + "idents.lst", {{kIdent, "Textures"}});
  WriteConfigIni(HomeFolder + "config.ini", {{"General", "RdbFolder", Rdb}});
  TChunkEntryTable Entries = Archive.DataScanEntries();
  TRdbFileSet Files;
  Files.RdbFolder = Rdb;
  OpenRdbFiles(Files);
  const TFileNameTable Table = FileNameTableOf(Groups);
  for (TChunkEntry& Entry : Entries)
    ProbeIfUnprobed(Entry, Files, Table);
  WriteChunkCache(HomeFolder + kChunkCacheName, Entries);
  std::ofstream(kFolder + "written") << "1\n";
  return HomeFolder;
}

// A line of /proc/self/status in KiB: "RssAnon" (the heap: the cache among it) or "RssFile"
// (pages of mapped files: the data files read through their mappings).
long StatusKiB(const std::string& Key) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Key + ":", 0) == 0)
      return std::stol(Line.substr(Key.size() + 1));
  return -1;
}

struct TWindow {
  std::unique_ptr<TFormTolvane> Form;
  TGallery* Gallery = nullptr;
  QListView* View = nullptr;
  double Longest = 0;    // ms, the longest turn seen by Pump, on the clock
  double LongestCpu = 0; // ms, the most CPU time the window's thread spent in one turn
  double LongestWhen = 0; // ms into the run, the longest turn's start
  QElapsedTimer Run;

  TWindow() {
    Form = std::make_unique<TFormTolvane>(Home());
    Form->resize(1600, 1000);
    Form->show();
    QApplication::processEvents();
    Form->Chunks().FillForIdent(kIdent, static_cast<qint32>(kCount));
    Gallery = &Form->Chunks().Gallery();
    View = Gallery->View();
    Pump();
  }
  static double ThreadCpuMs() {
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) * 1e3 + static_cast<double>(Now.tv_nsec) / 1e6;
  }
  void Reset() {
    Longest = LongestCpu = LongestWhen = 0;
    Run.start();
  }
  void Pump() {
    QElapsedTimer Turn;
    Turn.start();
    const double Cpu = ThreadCpuMs();
    QApplication::processEvents();
    const double Took = Turn.nsecsElapsed() / 1e6;
    if (Took > Longest) {
      Longest = Took;
      LongestWhen = Run.isValid() ? Run.nsecsElapsed() / 1e6 - Took : 0;
    }
    LongestCpu = std::max(LongestCpu, ThreadCpuMs() - Cpu);
  }
  // The rows on screen now.
  std::vector<int> OnScreen() const {
    std::vector<int> Rows;
    for (int Row = 0; Row < Gallery->Model().rowCount(); ++Row) {
      const QRect Rect = View->visualRect(Gallery->Model().index(Row, 0));
      if (Rect.intersects(View->viewport()->rect()))
        Rows.push_back(Row);
      else if (!Rows.empty() && Rect.top() > View->viewport()->height())
        break;
    }
    return Rows;
  }
  bool Made(const std::vector<int>& Rows) const {
    for (int Row : Rows)
      if (!Gallery->Loader().Find(
              ThumbnailKeyOf(*Gallery->Model().EntryOf(Gallery->Model().index(Row, 0)), 128)))
        return false;
    return true;
  }
  void WaitFor(const std::vector<int>& Rows) {
    while (!Made(Rows)) {
      Pump();
      usleep(200);
    }
  }
};

TWindow& Window() {
  static TWindow* Shared = new TWindow; // goes with the process
  return *Shared;
}

void BM_FirstScreen(benchmark::State& State) {
  TWindow& W = Window();
  std::vector<double> Times, Sixty;
  size_t Shown = 0;
  for (auto _ : State) {
    W.Form->Chunks().ShowGallery(false);
    W.Pump();
    W.Gallery->Loader().Thumbnails().Clear();
    W.View->verticalScrollBar()->setValue(0);
    W.Reset();
    QElapsedTimer Timer;
    Timer.start();
    W.Form->Chunks().ShowGallery(true);
    W.Pump();
    const uint64_t Before = W.Gallery->Loader().MadeCount();
    const std::vector<int> Rows = W.OnScreen();
    W.WaitFor(Rows);
    Times.push_back(Timer.nsecsElapsed() / 1e6);
    // Sixty thumbnails: those on screen and the nearest below.
    while (W.Gallery->Loader().MadeCount() - Before < 60 && W.Gallery->Loader().Busy())
      W.Pump();
    Sixty.push_back(Timer.nsecsElapsed() / 1e6);
    State.SetIterationTime(Times.back() / 1e3);
    Shown = Rows.size();
  }
  std::sort(Times.begin(), Times.end());
  std::sort(Sixty.begin(), Sixty.end());
  State.counters["first_60_ms_max"] = Sixty.back();
  State.counters["on_screen"] = static_cast<double>(Shown);
  if (const TThumbnail* First = W.Gallery->Loader().Find(
          ThumbnailKeyOf(*W.Gallery->Model().EntryOf(W.Gallery->Model().index(0, 0)), 128));
      First && First->Image.isNull())
    State.SkipWithError(("no thumbnail: " + First->Error.toStdString()).c_str());
  State.counters["first_screen_ms_median"] = Times[Times.size() / 2];
  State.counters["first_screen_ms_max"] = Times.back();
  State.counters["longest_turn_ms"] = W.Longest;
  State.counters["longest_turn_cpu_ms"] = W.LongestCpu;
  State.counters["longest_turn_at_ms"] = W.LongestWhen;
}
BENCHMARK(BM_FirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Top to bottom at Arg pages a second.
void BM_Scroll(benchmark::State& State) {
  const long long PageNs = 1'000'000'000LL / State.range(0);
  TWindow& W = Window();
  W.Form->Chunks().ShowGallery(true);
  double Made = 0;
  for (auto _ : State) {
    W.Gallery->Loader().Thumbnails().Clear();
    W.View->verticalScrollBar()->setValue(0);
    W.Pump();
    W.Reset();
    const uint64_t Before = W.Gallery->Loader().MadeCount();
    QScrollBar* Bar = W.View->verticalScrollBar();
    QElapsedTimer Clock;
    Clock.start();
    int Pages = 0;
    while (Bar->value() < Bar->maximum()) {
      Bar->setValue(Bar->value() + Bar->pageStep());
      ++Pages;
      while (Clock.nsecsElapsed() < Pages * PageNs) {
        W.Pump();
        usleep(500);
      }
    }
    while (W.Gallery->Loader().Busy())
      W.Pump();
    Made = static_cast<double>(W.Gallery->Loader().MadeCount() - Before);
    State.counters["pages"] = Pages;
  }
  State.counters["longest_turn_ms"] = W.Longest;
  State.counters["longest_turn_cpu_ms"] = W.LongestCpu;
  State.counters["longest_turn_at_ms"] = W.LongestWhen;
  State.counters["thumbnails_made"] = Made;
}
// 20 pages a second, and 200: at that pace most rows are gone before their turn comes.
BENCHMARK(BM_Scroll)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every thumbnail of the ident, page by page.
void BM_EveryThumbnail(benchmark::State& State) {
  TWindow& W = Window();
  W.Form->Chunks().ShowGallery(true);
  double PerSecond = 0;
  for (auto _ : State) {
    W.Gallery->Loader().Thumbnails().Clear();
    QScrollBar* Bar = W.View->verticalScrollBar();
    Bar->setValue(0);
    W.Pump();
    W.Reset();
    const uint64_t Before = W.Gallery->Loader().MadeCount();
    QElapsedTimer Clock;
    Clock.start();
    for (;;) {
      W.WaitFor(W.OnScreen());
      if (Bar->value() >= Bar->maximum())
        break;
      Bar->setValue(Bar->value() + Bar->pageStep());
      W.Pump();
    }
    while (W.Gallery->Loader().Busy())
      W.Pump();
    const double Seconds = Clock.nsecsElapsed() / 1e9;
    PerSecond = static_cast<double>(W.Gallery->Loader().MadeCount() - Before) / Seconds;
  }
  const TThumbnailCache& Cache = W.Gallery->Loader().Thumbnails();
  State.counters["made_per_s"] = PerSecond;
  State.counters["longest_turn_ms"] = W.Longest;
  State.counters["longest_turn_cpu_ms"] = W.LongestCpu;
  State.counters["longest_turn_at_ms"] = W.LongestWhen;
  State.counters["cache_MiB"] = static_cast<double>(Cache.Bytes()) / (1 << 20);
  State.counters["budget_MiB"] = static_cast<double>(Cache.BudgetBytes()) / (1 << 20);
  State.counters["cached"] = static_cast<double>(Cache.Count());
  State.counters["rss_anon_MiB"] = static_cast<double>(StatusKiB("RssAnon")) / 1024;
  State.counters["rss_file_MiB"] = static_cast<double>(StatusKiB("RssFile")) / 1024;
}
BENCHMARK(BM_EveryThumbnail)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every row of the ident never probed, as after a scan without "Scan Headers": the gallery
// probes them on the pool until all its pictures show. Against the bare cost of the same
// probes, one after the other on one thread over the same open data files.
void BM_ProbeRows(benchmark::State& State) {
  TWindow& W = Window();
  TSession& Session = W.Form->Session();
  W.Form->Chunks().ShowGallery(false);
  W.Pump();
  const auto Unprobed = [](TChunkEntry Entry) {
    Entry.HeaderSize = Entry.ContentOffset = Entry.ContentSize = 0;
    std::fill(std::begin(Entry.Signature), std::end(Entry.Signature), '\0');
    std::fill(std::begin(Entry.Extension), std::end(Entry.Extension), '\0');
    return Entry;
  };
  const TChunkEntryTable Probed = Session.Catalogue.ChunkEntries;
  double Bare = 0, Gallery = 0;
  for (auto _ : State) {
    {
      TChunkEntryTable Copies = Probed;
      for (TChunkEntry& Entry : Copies)
        Entry = Unprobed(Entry);
      QElapsedTimer Clock;
      Clock.start();
      for (TChunkEntry& Entry : Copies)
        ProbeIfUnprobed(Entry, Session.Files, Session.FileNames);
      Bare = Clock.nsecsElapsed() / 1e6;
    }
    {
      const TCatalogueChange Writing(Session.CatalogueGuard);
      for (size_t i = 0; i < Session.Catalogue.ValidCount(); ++i)
        Session.Catalogue.ChunkEntries[i] = Unprobed(Probed[i]);
    }
    W.Form->Chunks().FillForIdent(kIdent, static_cast<qint32>(kCount));
    W.Pump();
    W.Reset();
    QElapsedTimer Clock;
    Clock.start();
    W.Form->Chunks().ShowGallery(true);
    while (W.Gallery->Model().rowCount() < static_cast<int>(kCount)) {
      W.Pump();
      usleep(200);
    }
    Gallery = Clock.nsecsElapsed() / 1e6;
    W.Form->Chunks().ShowGallery(false);
    W.Pump();
  }
  State.counters["bare_ms"] = Bare;
  State.counters["gallery_ms"] = Gallery;
  State.counters["ratio"] = Gallery / Bare;
  State.counters["longest_turn_ms"] = W.Longest;
  State.counters["longest_turn_cpu_ms"] = W.LongestCpu;
}
BENCHMARK(BM_ProbeRows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--write-home") {
    std::printf("%s\n", Home().c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
