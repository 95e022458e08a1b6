// The window's fill of the 100,000-entry ident of bench/BigIdentFixture.h (every entry named,
// sorted by "Filename"), as WindowFillBench's BM_WindowFill does it, without Google Benchmark so
// that it runs under Wine too (bench/windows-vs-linux.sh). Prints "fill-ms" for each of five
// fills after a first one that warms up.
//
//   window-fill-probe                    the fills, in a window on a scratch home folder
//   window-fill-probe --write-home H R   writes home folder H (ending in a separator) of full
//                                        size for start-ups: the 353,016 entries, their names,
//                                        the list sorted by "Filename", R as the RDB folder

#include "app/ChunkListModel.h"
#include "app/ChunkPanel.h"
#include "app/FormTolvane.h"
#include "bench/BigIdentFixture.h"
#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace big_ident;

namespace {

int WriteFullHome(const std::string& Home, const std::string& Rdb) {
  const TFixture& F = Fixture();
  std::filesystem::create_directories(Home);
  WriteChunkCache(Home + "chunks.dat", F.Catalogue.ChunkEntries);
  WriteFileNameTable(Home + "1000010.dat", {TNameGroup(kIdent, F.NameList)});
  WriteConfigIni(Home + "config.ini", {{"General", "SortMethod", "8"}, {"General", "RdbFolder", Rdb}});
  WriteIdentsList(Home + "idents.lst", {{kIdent, "Load Screens"}});
  return 0;
}

int Fill() {
  const TFixture& F = Fixture();
  TTempFolder Home("windowfill");
  TFormTolvane Form(Home.Path());
  Form.Session().Catalogue = F.Catalogue;
  Form.Session().FileNames = F.Names;
  Form.show();
  QApplication::processEvents();
  Form.Chunks().Model().Clear();
  Form.Chunks().Model().SortByKey(TSortKey{ccFilename});
  TChunkPanel& Panel = Form.Chunks();
  for (int Run = 0; Run <= 5; ++Run) {
    QElapsedTimer Timer;
    Timer.start();
    Panel.FillForIdent(kIdent, static_cast<qint32>(kIdentEntries));
    Panel.View()->viewport()->repaint();
    QApplication::processEvents();
    const double Ms = static_cast<double>(Timer.nsecsElapsed()) / 1e6;
    if (Panel.View()->model()->rowCount() != static_cast<int>(kIdentEntries)) {
      std::fprintf(stderr, "wrong row count\n");
      return 1;
    }
    if (Run > 0)
      std::printf("fill-ms %.1f\n", Ms);
    std::fflush(stdout);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-home") == 0)
    return WriteFullHome(argv[2], argv[3]);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  return Fill();
}
