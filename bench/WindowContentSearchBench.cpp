// The window's search of the chunks' bytes at full scale: the whole catalogue of the content
// search's archive (353,016 chunks, about 1.1 GB in 16 data files, warm in the page cache; written
// by ContentSearchBench under /work/benchdata/grep) searched from the field, with the rows
// coming into the list as the batches are read. longest_turn_ms: the longest turn of the window's
// event loop from the key to the search's end (the key itself, the name stage's delivery, each
// batch's rows put into the list and laid out, the progress beside the field); found: the rows.
//   has:Kq7ZxWv3   a literal in about one chunk in 5000: reading dominates
//   has:stone      a word of the text chunks: about a third of all rows come in, batch by batch
//   has:"stone wall"  typed over has:stone once its first rows are in: the next key drops it
//   content:/stone|wall/  a pattern without a literal in front; its first row chosen once it is
//                  in, whose probe stops the search and lets it go on

#include "bench/WidgetBenchMain.h"
#include "app/ChunkListModel.h"
#include "app/ChunkPanel.h"
#include "app/ChunkSearch.h"
#include "app/ContentStage.h"
#include "app/FormTolvane.h"
#include "tests/builder/ArchiveBuilder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char kRoot[] = "/work/benchdata/grep/";
constexpr char kStamp[] = "grep archive 1, 353016 chunks, 16 files";

bool ArchiveReady() {
  std::ifstream In(std::string(kRoot) + "complete.txt");
  std::string Stamp;
  std::getline(In, Stamp);
  return Stamp == kStamp;
}

// Retyped, when given: typed once the first rows of Query have come in, so that it drops the
// search still reading and starts its own. Choose: the first row chosen then instead, so that its
// probe stops the search (the turn waits for its threads) and lets it go on.
void WindowContentSearch(benchmark::State& State, const QString& Query, const QString& Retyped = {},
                         bool Choose = false) {
  if (!ArchiveReady()) {
    State.SkipWithError("no archive under /work/benchdata/grep: run ContentSearchBench first");
    return;
  }
  // A home of its own: the window saves into it on closing.
  TTempFolder Home("windowgrep");
  fs::copy_file(std::string(kRoot) + "home/chunks.dat", Home.File("chunks.dat"));
  WriteConfigIni(Home.File("config.ini"), {{"General", "RdbFolder", std::string(kRoot) + "rdb/"}});
  TFormTolvane Form(Home.Path());
  Form.show();
  QApplication::processEvents();
  auto* Edit = Form.findChild<QLineEdit*>(QStringLiteral("Search_Edit"));
  auto* All = Form.findChild<QCheckBox*>(QStringLiteral("SearchAll_Check"));
  auto* Names = Form.findChild<TChunkSearch*>();
  if (!Edit || !All || !Names) {
    State.SkipWithError("no search field");
    return;
  }
  TContentStage& Contents = Form.Chunks().ContentSearch();
  All->setChecked(true);
  double LongestTurn = 0;
  uint64_t Turns = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Edit->clear();
    while (Names->Pending() || Contents.Pending())
      QApplication::processEvents();
    QApplication::processEvents();
    State.ResumeTiming();
    QElapsedTimer Step;
    Step.start();
    Edit->setText(Query);
    LongestTurn = std::max(LongestTurn, Step.nsecsElapsed() / 1e6);
    bool Typed = Retyped.isEmpty() && !Choose;
    while (Names->Pending() || Contents.Pending()) {
      Step.start();
      if (!Typed && Form.Chunks().Model().rowCount() > 0) {
        if (Choose)
          Form.Chunks().View()->setCurrentIndex(Form.Chunks().Model().index(0, 0));
        else
          Edit->setText(Retyped);
        Typed = true;
      }
      QApplication::processEvents();
      LongestTurn = std::max(LongestTurn, Step.nsecsElapsed() / 1e6);
      ++Turns;
    }
    if (!Typed)
      State.SkipWithError("the search ended before its first rows were in");
    Step.start();
    QApplication::processEvents(); // the last rows laid out and painted
    LongestTurn = std::max(LongestTurn, Step.nsecsElapsed() / 1e6);
  }
  State.counters["longest_turn_ms"] = LongestTurn;
  State.counters["turns"] = static_cast<double>(Turns) / static_cast<double>(State.iterations());
  State.counters["found"] = Form.Chunks().Model().rowCount();
}

void BM_WindowContentSearchRare(benchmark::State& State) {
  WindowContentSearch(State, QStringLiteral("has:Kq7ZxWv3"));
}
BENCHMARK(BM_WindowContentSearchRare)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_WindowContentSearchFrequent(benchmark::State& State) {
  WindowContentSearch(State, QStringLiteral("has:stone"));
}
BENCHMARK(BM_WindowContentSearchFrequent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_WindowContentSearchRetyped(benchmark::State& State) {
  WindowContentSearch(State, QStringLiteral("has:stone"), QStringLiteral("has:\"stone wall\""));
}
BENCHMARK(BM_WindowContentSearchRetyped)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_WindowContentSearchProbed(benchmark::State& State) {
  WindowContentSearch(State, QStringLiteral("content:/stone|wall/"), {}, true);
}
BENCHMARK(BM_WindowContentSearchProbed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
  return RunWidgetBenchmarks(argc, argv);
}
