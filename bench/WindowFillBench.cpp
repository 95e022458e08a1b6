// The window's chunk list at full scale: filling a 100,000-entry ident (every entry named,
// sorted by "Filename") through the window, up to the rows painted, next to the core's bare
// fill of the same rows in the same run; and the program's start-up up to its first frame on a
// full-size home folder whose first ident is that one, next to a start-up on an empty home
// folder, with the resident memory of both; and the start-up of a portable copy next to an
// installed one, whose home is the user's data folder.
//
// Start-up runs the tolvane program beside this one (TOLVANE_HOME) with the first-frame probe
// loaded into it (bench/startup), which reports the time from the process's start to its first
// frame and ends it.
//
// And a comparison with a snapshot of the full catalogue: Compare With asked for, made on the
// pool, shown, then a 10,000-entry ident with changes filled with its Change column and removed
// rows, with the longest turn of the event loop throughout.

#include "bench/WidgetBenchMain.h"
#include "tests/builder/ArchiveBuilder.h"
#include "bench/BigIdentFixture.h"
#include "support/BusyHost.h"
#include "catalogue/ChunkList.h"
#include "app/ChunkListModel.h"
#include "app/ChunkPanel.h"
#include "app/ChunkSearch.h"
#include "ident/FileNameTable.h"
#include "app/FormTolvane.h"
#include "session/Comparison.h"
#include "session/Snapshots.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace big_ident;

const std::string kFolder = "/work/benchdata/window/";

// ---- the fill ----------------------------------------------------------------------------------

// The core alone: rows made and sorted by "Filename", nothing shown.
void BM_CoreFill(benchmark::State& State) {
  const TFixture& F = Fixture();
  TSilentBusyHost Host;
  for (auto _ : State) {
    TChunkList List;
    List.SortKey = TSortKey{ccFilename};
    FillChunkList(List, F.Catalogue, F.Names, kIdent, static_cast<int32_t>(kIdentEntries), Host);
    if (List.Rows.size() != kIdentEntries)
      State.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(List.Rows.data());
  }
}
BENCHMARK(BM_CoreFill)->Unit(benchmark::kMillisecond);

// The window on the fixture's catalogue and names, shown, its list empty and sorted by
// "Filename" (set while empty, the key sorts nothing; every fill and search sorts by it).
std::unique_ptr<TFormTolvane> ShownWindow(const TTempFolder& Home) {
  const TFixture& F = Fixture();
  auto Form = std::make_unique<TFormTolvane>(Home.Path());
  Form->Session().Catalogue = F.Catalogue;
  Form->Session().FileNames = F.Names;
  Form->show();
  QApplication::processEvents();
  Form->Chunks().Model().Clear();
  Form->Chunks().Model().SortByKey(TSortKey{ccFilename});
  return Form;
}

// The window: the ident chosen, the fill in busy mode with its progress panel and 250 ms
// ticks, the model reset, and the list painted with its first rows.
void BM_WindowFill(benchmark::State& State) {
  TTempFolder Home("windowfill");
  const auto Form = ShownWindow(Home);
  TChunkPanel& Panel = Form->Chunks();
  for (auto _ : State) {
    Panel.FillForIdent(kIdent, static_cast<qint32>(kIdentEntries));
    Panel.View()->viewport()->repaint();
    QApplication::processEvents();
    if (Panel.View()->model()->rowCount() != static_cast<int>(kIdentEntries))
      State.SkipWithError("wrong row count");
  }
  // How much of the list is painted: the wider, the more cells.
  State.counters["list_width_px"] = Panel.View()->viewport()->width();
}
BENCHMARK(BM_WindowFill)->Unit(benchmark::kMillisecond);

// A search of the whole catalogue typed one key at a time ("stone wall 12", 13 keystrokes)
// into the field, as the window takes them, until the rows found (sorted by "Filename") are
// shown. Each iteration starts from the emptied field, its result (every entry) shown and laid
// out (all_rows_layout_ms: the view's layout of those 353,016 rows). longest_key_ms: the longest
// handling of a key on the user-interface thread (reading the query, cancelling the search before,
// starting the next); longest_turn_ms: the longest turn of the event loop meanwhile, the delivery
// of a result and the view's layout of its rows among them (the first keys find 100,000 rows).
void BM_WindowSearch(benchmark::State& State) {
  TTempFolder Home("windowsearch");
  const auto Owned = ShownWindow(Home);
  TFormTolvane& Form = *Owned;
  auto* Edit = Form.findChild<QLineEdit*>(QStringLiteral("Search_Edit"));
  auto* All = Form.findChild<QCheckBox*>(QStringLiteral("SearchAll_Check"));
  auto* Search = Form.findChild<TChunkSearch*>();
  if (!Edit || !All || !Search) {
    State.SkipWithError("no search field");
    return;
  }
  All->setChecked(true);
  const QString Query = QStringLiteral("stone wall 12");
  double LongestKey = 0;
  double LongestTurn = 0;
  double AllRowsLayout = 0;
  auto Settle = [&] {
    while (Search->Pending())
      QApplication::processEvents();
    QElapsedTimer Layout;
    Layout.start();
    Form.Chunks().View()->doItemsLayout();
    AllRowsLayout = std::max(AllRowsLayout, Layout.nsecsElapsed() / 1e6);
    QApplication::processEvents();
  };
  for (auto _ : State) {
    State.PauseTiming();
    Edit->clear();
    Settle();
    State.ResumeTiming();
    QElapsedTimer Step;
    for (int Typed = 1; Typed <= Query.size(); ++Typed) {
      Step.start();
      Edit->setText(Query.left(Typed));
      LongestKey = std::max(LongestKey, Step.nsecsElapsed() / 1e6);
      Step.start();
      QApplication::processEvents();
      LongestTurn = std::max(LongestTurn, Step.nsecsElapsed() / 1e6);
    }
    while (Search->Pending()) {
      Step.start();
      QApplication::processEvents();
      LongestTurn = std::max(LongestTurn, Step.nsecsElapsed() / 1e6);
    }
    Step.start();
    QApplication::processEvents(); // the view lays the rows out
    LongestTurn = std::max(LongestTurn, Step.nsecsElapsed() / 1e6);
    if (Form.Chunks().Model().rowCount() == 0)
      State.SkipWithError("nothing found");
  }
  State.counters["longest_key_ms"] = LongestKey;
  State.counters["longest_turn_ms"] = LongestTurn;
  // Not sliced: Qt's view lays out every row of a result at once (here all 353,016).
  State.counters["all_rows_layout_ms"] = AllRowsLayout;
  State.counters["found"] = Form.Chunks().Model().rowCount();
}
BENCHMARK(BM_WindowSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- a comparison -------------------------------------------------------------------------------

constexpr uint32_t kComparedIdent = 1000100; // none of the fixture's own
constexpr size_t kComparedEntries = 10000;

// The snapshot's side: the fixture with 10,000 entries in one ident (ids unique: their indices).
TCatalogue SnapshotCatalogue() {
  TCatalogue Catalogue = Fixture().Catalogue;
  size_t Taken = 0;
  for (size_t i = 0; i < Catalogue.ChunkEntries.size() && Taken < kComparedEntries; ++i)
    if (!IsOurs(i) && (i % 40 == 1 || i % 40 == 2)) {
      Catalogue.ChunkEntries[i].Ident = kComparedIdent;
      ++Taken;
    }
  return Catalogue;
}

// Compare With on the full catalogue against a snapshot of it in which the ident's every 7th
// entry had another size (changed) and 300 others other ids (removed, and added under the new
// ones). compare_ms: the window's part of the request (the snapshots listed, the catalogue
// copied); longest_turn_ms: the longest turn of the loop until the comparison shows; fill_ms:
// the ident's 10,000 rows and 300 removed ones filled and painted with their Change cells.
void BM_WindowCompareAndFill(benchmark::State& State) {
  TTempFolder Home("windowcompare");
  const TCatalogue Old = SnapshotCatalogue();
  WriteChunkCache(Home.Path() + "chunks.dat", Old.ChunkEntries);
  std::string Why;
  const auto Name = MakeSnapshot(Home.Path(), TSnapshotRequest{}, &Why);
  if (!Name) {
    State.SkipWithError(Why.c_str());
    return;
  }
  TCatalogue New = Old;
  size_t Seen = 0, Renumbered = 0;
  for (TChunkEntry& Entry : New.ChunkEntries)
    if (Entry.Ident == kComparedIdent) {
      if (++Seen % 7 == 0)
        Entry.Size += 1;
      else if (Seen % 31 == 0 && Renumbered < 300) {
        Entry.Id += 10'000'000;
        ++Renumbered;
      }
    }
  auto Form = std::make_unique<TFormTolvane>(Home.Path());
  Form->Session().Catalogue = std::move(New);
  Form->Session().FileNames = Fixture().Names;
  Form->SetSnapshotChooser([&Name](QWidget*, const std::vector<TSnapshotInfo>&, const QString&,
                                   const QString&) { return Name; });
  Form->show();
  QApplication::processEvents();
  auto* Compare = Form->findChild<QAction*>(QStringLiteral("CompareWith1"));
  auto* Stop = Form->findChild<QAction*>(QStringLiteral("StopComparing1"));
  TChunkPanel& Panel = Form->Chunks();
  double CompareMs = 0, LongestTurn = 0, FillMs = 0;
  for (auto _ : State) {
    QElapsedTimer Step;
    Step.start();
    Compare->trigger();
    CompareMs = std::max(CompareMs, Step.nsecsElapsed() / 1e6);
    while (Form->ComparisonPending()) {
      Step.start();
      QApplication::processEvents();
      LongestTurn = std::max(LongestTurn, Step.nsecsElapsed() / 1e6);
    }
    Step.start();
    Panel.FillForIdent(kComparedIdent, static_cast<qint32>(kComparedEntries));
    Panel.View()->viewport()->repaint();
    QApplication::processEvents();
    FillMs = std::max(FillMs, Step.nsecsElapsed() / 1e6);
    if (!Form->Comparison() ||
        Panel.Model().rowCount() != static_cast<int>(kComparedEntries + Renumbered)) {

      break;
    }
    State.PauseTiming();
    Stop->trigger();
    QApplication::processEvents();
    State.ResumeTiming();
  }
  State.counters["compare_ms"] = CompareMs;
  State.counters["longest_turn_ms"] = LongestTurn;
  State.counters["fill_ms"] = FillMs;
  State.counters["removed_rows"] = static_cast<double>(Renumbered);
}
BENCHMARK(BM_WindowCompareAndFill)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- start-up
// ------------------------------------------------------------------------------------

// A home folder of full size: chunks.dat of 353,016 entries with the big ident first,
// 1000010.dat naming all of its entries, the list sorted by "Filename". Written once.
std::string FullHome() {
  const std::string Home = kFolder + "home-full/";
  if (fs::exists(Home + "complete.txt"))
    return Home;
  const TFixture& F = Fixture();
  fs::create_directories(Home);
  WriteChunkCache(Home + "chunks.dat", F.Catalogue.ChunkEntries);
  WriteFileNameTable(Home + "1000010.dat", {TNameGroup(kIdent, F.NameList)});
  WriteConfigIni(Home + "config.ini",
                 {{"General", "SortMethod", "8"}, {"General", "RdbFolder", kFolder + "RDB/"}});
  WriteIdentsList(Home + "idents.lst", {{kIdent, "Load Screens"}});
  WriteFileText(Home + "complete.txt", "written by WindowFillBench\n");
  return Home;
}

std::string EmptyHome() {
  const std::string Home = kFolder + "home-empty/";
  fs::remove_all(Home);
  fs::create_directories(Home);
  return Home;
}

std::string ProgramPath() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "tolvane";
}

std::string FirstFrameProbePath() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "libtolvane-first-frame.so";
}

struct TStartUp {
  double FirstFrameMs = -1;
  long ResidentKb = -1;
};

// Runs Program until its first frame, with the variables Given (TOLVANE_HOME among them, or
// not); reads what it reports.
TStartUp RunProgram(const std::string& Program, std::vector<std::string> Given) {
  TStartUp Result;
  int Pipe[2];
  if (pipe(Pipe) != 0)
    return Result;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
  posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
  std::vector<std::string> Env = std::move(Given);
  Env.push_back("LD_PRELOAD=" + FirstFrameProbePath());
  Env.push_back("QT_QPA_PLATFORM=offscreen");
  for (char** E = environ; *E; ++E)
    if (std::string_view(*E).rfind("TOLVANE_", 0) != 0 &&
        std::string_view(*E).rfind("QT_QPA_PLATFORM=", 0) != 0 &&
        std::string_view(*E).rfind("XDG_DATA_HOME=", 0) != 0 &&
        std::string_view(*E).rfind("LD_PRELOAD=", 0) != 0)
      Env.emplace_back(*E);
  std::vector<char*> EnvP;
  for (std::string& E : Env)
    EnvP.push_back(E.data());
  EnvP.push_back(nullptr);
  std::string Path = Program;
  char* Argv[] = {Path.data(), nullptr};
  pid_t Child = 0;
  const int Spawned = posix_spawn(&Child, Path.c_str(), &Actions, nullptr, Argv, EnvP.data());
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  std::string Output;
  char Buffer[256];
  ssize_t Got;
  while ((Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0)
    Output.append(Buffer, static_cast<size_t>(Got));
  close(Pipe[0]);
  if (Spawned != 0)
    return Result;
  int Status = 0;
  waitpid(Child, &Status, 0);
  const size_t At = Output.find("first-frame-ms ");
  if (At != std::string::npos)
    std::sscanf(Output.c_str() + At, "first-frame-ms %lf rss-kb %ld", &Result.FirstFrameMs,
                &Result.ResidentKb);
  return Result;
}

void StartUp(benchmark::State& State, const std::string& Home,
             const std::string& Program = ProgramPath(),
             const std::vector<std::string>& Variables = {}) {
  if (!fs::exists(Program) || !fs::exists(FirstFrameProbePath())) {
    State.SkipWithError("tolvane or its first-frame probe is not built beside this program");
    return;
  }
  std::vector<std::string> Given = Variables;
  if (!Home.empty())
    Given.push_back("TOLVANE_HOME=" + Home);
  long Resident = 0;
  for (auto _ : State) {
    const TStartUp Run = RunProgram(Program, Given);
    if (Run.FirstFrameMs < 0) {
      State.SkipWithError("the program reported no first frame");
      return;
    }
    State.SetIterationTime(Run.FirstFrameMs / 1000.0);
    Resident = std::max(Resident, Run.ResidentKb);
  }
  State.counters["rss_MiB"] = static_cast<double>(Resident) / 1024.0;
}

void BM_StartUpEmptyHome(benchmark::State& State) {
  StartUp(State, EmptyHome());
}
BENCHMARK(BM_StartUpEmptyHome)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_StartUpFullHome(benchmark::State& State) {
  StartUp(State, FullHome());
}
BENCHMARK(BM_StartUpFullHome)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The home rule's own cost: a copy of the program started as a portable copy (its folder is its
// home) next to the same program laid out as installed (bin/ beside share/tolvane/), whose home
// is the user's data folder. Both homes are empty, as on a first start.
std::string ProgramCopy(const std::string& Folder) {
  fs::remove_all(kFolder + Folder);
  fs::create_directories(kFolder + Folder);
  const std::string Copy = kFolder + Folder + "tolvane";
  fs::copy_file(ProgramPath(), Copy);
  return Copy;
}

void BM_StartUpPortableCopy(benchmark::State& State) {
  StartUp(State, "", ProgramCopy("portable/"));
}
BENCHMARK(BM_StartUpPortableCopy)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_StartUpInstalledCopy(benchmark::State& State) {
  const std::string Program = ProgramCopy("installed/usr/bin/");
  fs::create_directories(kFolder + "installed/usr/share/tolvane");
  fs::create_directories(kFolder + "installed/xdg/tolvane");
  StartUp(State, "", Program, {"XDG_DATA_HOME=" + kFolder + "installed/xdg"});
}
BENCHMARK(BM_StartUpInstalledCopy)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  return RunWidgetBenchmarks(argc, argv);
}
