// A catalogue that no longer matches its data files: the window says so at start-up and after
// Set RDB Folder, and asks before it dumps from it.

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkCache.h"
#include "app/ChunkListModel.h"
#include "tests/builder/DemoArchive.h"
#include "catalogue/RdbFiles.h"

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

// Builds a demo installation, records the state of its data files beside the chunk cache, then
// changes one data file so that the record no longer matches. A window opened before the change
// must stay quiet, and one opened after it must warn. Dumping and exporting are then each tried
// with a No and a Yes, with scripted answers; the recorded boxes add up over the whole test, so
// later counts include earlier ones.
class TStaleTest : public QObject {
  Q_OBJECT

private slots:
  void AStaleCatalogueIsShownAndDumpingFromItAsksFirst() {
    TFixture Fixture("stale");
    QVERIFY(WriteDemoInstallation(Fixture.Home, Fixture.Rdb, TestPayload).Written);
    WriteChunkCache(Fixture.Home + kChunkCacheName,
                    MakeDemoArchive(TestPayload).Archive.DataScanEntries());
    TRdbFileSet Files;
    Files.RdbFolder = Fixture.Rdb;
    // The files have to be opened before they are described, and the description saved before the
    // change below, or there would be nothing older to compare with.
    OpenRdbFiles(Files);
    QVERIFY(SaveCatalogueSource(DescribeRdbFiles(Files, true), Fixture.Home));
    {
      auto Fresh = std::make_unique<TFormTolvane>(Fixture.Home);
      QVERIFY(!Named<QLabel>(*Fresh, "Info_Label")->text().contains("out of date"));
    }
    // The temporary stream closes at the end of the statement, so the longer file is on disk
    // before the next window looks at it.
    std::ofstream(RdbFileName(Fixture.Rdb, 2), std::ios::binary | std::ios::app) << "update";

    TFormTolvane Form(Fixture.Home);
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
             QStringLiteral("The catalogue is out of date: 02.rdbdata has changed since it was "
                            "built. Run Scan RDB Index File (F5) or Scan RDB Files (F6)."));
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QTreeView* View = Named<QTreeView>(Form, "Chunk_ListView");
    // The dump works on selected rows, so one is selected first; otherwise a missing Dumps folder
    // would prove nothing about the No.
    View->selectionModel()->select(Form.Chunks().Model().index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TMessageBoxScript Boxes;
    Boxes.Answers = {kIdNo};
    Item(Form, "DumpChunks1")->trigger();
    QCOMPARE(Boxes.Boxes.size(), size_t{1});
    QCOMPARE(Boxes.Boxes[0].Caption, std::string("Catalogue Out of Date"));
    QVERIFY(!fs::exists(Fixture.Home + "Dumps"));
    Boxes.Answers = {kIdYes};
    Item(Form, "DumpChunks1")->trigger();
    QVERIFY(fs::exists(Fixture.Home + "Dumps"));

    // Export To Folder asks once, before the chooser; a No asks for no folder at all.
    const std::string Target = Fixture.Home + "chosen";
    fs::create_directory(Target);
    // Holds the number of boxes already shown at each call of the chooser, which records both how
    // often it ran and whether the question came first.
    std::vector<size_t> BoxesAtChoice;
    Form.SetFolderChooser([&](QWidget*, const QString&, const QString&) {
      BoxesAtChoice.push_back(Boxes.Boxes.size());
      return QString::fromStdString(Target);
    });
    Boxes.Answers = {kIdNo};
    Item(Form, "ExportToFolder1")->trigger();
    // Two boxes came from the dumps and one from this export.
    QCOMPARE(Boxes.Boxes.size(), size_t{3});
    QVERIFY(BoxesAtChoice.empty());
    QVERIFY(fs::is_empty(Target));
    Boxes.Answers = {kIdYes};
    Item(Form, "ExportToFolder1")->trigger();
    QCOMPARE(Boxes.Boxes.size(), size_t{4});
    QCOMPARE(Boxes.Boxes[3].Caption, std::string("Catalogue Out of Date"));
    // A single entry of 4 means the chooser ran once, after the fourth box had been answered.
    QCOMPARE(BoxesAtChoice, std::vector<size_t>{4});
    QVERIFY(!fs::is_empty(Target));
  }
};

QTEST_MAIN(TStaleTest)
#include "StaleTest.moc"
