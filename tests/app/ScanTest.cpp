// The "&Main" and "&Scan" commands from the menu: scans with their confirmation, the RDB
// folder, the data file details, and closing the window while a scan runs.

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkCache.h"
#include "app/FormTolvane.h"
#include "app/IdentList.h"
#include "app/InfoPanel.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <QtTest>

#include <cstring>

namespace {

// Triggers the form's menu actions on a temporary archive and checks the message boxes, the status
// label and the catalogue that results. One archive builder both writes the data files and
// supplies the expected entries, so a scan is compared with the table it should rebuild. The RDB
// folder is written to the configuration before the form is constructed, because the form starts
// from that stored folder. A script object records the boxes and supplies the answers, and the
// last test also uses it to act in the middle of a scan.
const char kQuestion[] = "Scanning all RDB files will take a while, but you'll only have to do it "
                         "once per Age of Conan update.\r\n\r\nAre you sure you wish to continue?";

// Three data files with seven chunks; the fourth chunk claims 30 MiB and one byte.
struct TScanArchive : TFixture {
  // The base fixture is constructed first, so Rdb is already set when the folder is written. Ident
  // 100 occurs once in each of the three files, 200 twice, and 300 and 400 once: seven chunks
  // under four idents, the numbers the scan test expects. Only the recorded size of the fourth
  // chunk is changed, its content stays five bytes long.
  TScanArchive() : TFixture("scan") {
    Archive.AddChunk(0, 100, 1, Bytes("one"));
    Archive.AddChunk(0, 200, 2, Bytes("two"));
    Archive.AddChunk(1, 100, 3, Bytes("three"));
    Archive.AddChunk(1, 300, 4, Bytes("large")).Size = 31457281;
    Archive.AddChunk(2, 200, 5, Bytes("five"));
    Archive.AddChunk(2, 400, 6, Bytes("six"));
    Archive.AddChunk(2, 100, 7, Bytes("seven"));
    Archive.WriteRdbFolder(Rdb);
    WriteConfig({{"General", "RdbFolder", Rdb}});
  }
  TArchiveBuilder Archive;
};

// Compares raw bytes, so the order of the entries and every field count. The sizes must match
// first, since memcmp reads A.size() entries from both tables; empty tables skip it because data()
// may then be null.
bool SameEntries(const TChunkEntryTable& A, const TChunkEntryTable& B) {
  return A.size() == B.size() &&
         (A.empty() || std::memcmp(A.data(), B.data(), A.size() * sizeof(TChunkEntry)) == 0);
}

// Copies the first ValidCount() entries, so anything the table holds behind them stays out of a
// comparison.
TChunkEntryTable Valid(const TCatalogue& Catalogue) {
  return {Catalogue.ChunkEntries.begin(),
          Catalogue.ChunkEntries.begin() + static_cast<ptrdiff_t>(Catalogue.ValidCount())};
}

} // namespace

class TScanTest : public QObject {
  Q_OBJECT
private slots:
  // Both triggers share one list of boxes, which is never cleared: index 0 is the cancelled
  // question, 1 the confirmed one and 2 the large chunk's box.
  void ScanRunsOnlyAfterTheConfirmation() {
    TScanArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    const QString Before = Named<QLabel>(Form, "Info_Label")->text();
    Boxes.Answers = {kIdCancel};
    Item(Form, "ScanFiles1")->trigger();
    QCOMPARE(Boxes.Boxes.size(), size_t(1));
    QCOMPARE(Boxes.Boxes[0].Text, std::string(kQuestion));
    QCOMPARE(Boxes.Boxes[0].Caption, std::string("Continue Scan?"));
    QCOMPARE(Boxes.Boxes[0].Flags, kMbIconWarning | kMbOkCancel);
    QCOMPARE(Form.Session().Catalogue.ChunkCount, 0);
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(), Before);

    Boxes.Answers = {kIdOk};
    Item(Form, "ScanFiles1")->trigger();
    // The question, then the large chunk's box: its ident as the only text, no title.
    QCOMPARE(Boxes.Boxes.size(), size_t(3));
    QCOMPARE(Boxes.Boxes[2].Text, std::string("300"));
    QCOMPARE(Boxes.Boxes[2].Caption, std::string());
    QCOMPARE(Boxes.Boxes[2].Flags, kMbIconError);
    // The expected table has all seven entries, so the large chunk is reported but still
    // catalogued.
    QVERIFY(SameEntries(Valid(Form.Session().Catalogue), Fixture.Archive.DataScanEntries()));
    QVERIFY(
        Named<QLabel>(Form, "Info_Label")->text().startsWith(QStringLiteral("Scan Completed in ")));
    QCOMPARE(Named<TInfoPanel>(Form, "Info_Panel")->Caption(), QStringLiteral("7 Entries"));
    QCOMPARE(Form.Idents().Model().rowCount(), 4);
    QCOMPARE(Form.Idents().Summaries()[0].Ident, 100u);
    QCOMPARE(Form.Idents().Summaries()[0].Count, 3);
    QCOMPARE(Named<QListView>(Form, "Ident_List")->currentIndex().row(), 0);
    // The scan must also leave the busy state and take its wait cursor off again, or the window
    // would stay blocked after a successful run.
    QVERIFY(!Form.BusyHost().IsBusy());
    QVERIFY(!Form.BusyHost().OperationRunning());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  // No answer is scripted here, yet the scan is expected to run. One box in all also means that
  // the index scan raises none for the large chunk, and its result is compared with the builder's
  // separate index table.
  void IndexScanAsksTheSameQuestion() {
    TScanArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    Item(Form, "ScanRdbIndex1")->trigger();
    QCOMPARE(Boxes.Boxes.size(), size_t(1));
    QCOMPARE(Boxes.Boxes[0].Text, std::string(kQuestion));
    QVERIFY(SameEntries(Valid(Form.Session().Catalogue), Fixture.Archive.IndexScanEntries()));
    QVERIFY(Named<QLabel>(Form, "Info_Label")
                ->text()
                .endsWith(QStringLiteral("  |  0 Invalid Chunks Skipped")));
  }

  void WithoutDataFilesNothingIsAsked() {
    TFixture Fixture("nofiles");
    Fixture.WriteConfig({{"General", "RdbFolder", Fixture.Rdb}});
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    // The list is evaluated before the loop variable comes into scope, so Item in the braces is
    // still the helper function, while in the body it is the action.
    for (QAction* Item : {Item(Form, "ScanFiles1"), Item(Form, "ScanRdbIndex1")})
      Item->trigger();
    QCOMPARE(Boxes.Boxes.size(), size_t(2));
    for (const TBoxRecord& Box : Boxes.Boxes) {
      QCOMPARE(
          Box.Text,
          std::string("Unable to find the RDB Files. Please select your RDB directory first."));
      QCOMPARE(Box.Caption, std::string("RDB Files Not Loaded"));
      QCOMPARE(Box.Flags, kMbIconWarning);
    }
  }

  void ScanHeadersIsAToggleAndStartsCleared() {
    TScanArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    QVERIFY(!Item(Form, "ScanHeaders1")->isChecked());
    Item(Form, "ScanHeaders1")->trigger();
    QVERIFY(Item(Form, "ScanHeaders1")->isChecked());
    QVERIFY(Form.ScanOptions().ScanHeaders);
    // With the option on, an index scan has to leave its first entry probed, which shows that the
    // menu's check mark reaches the scan itself.
    Item(Form, "ScanRdbIndex1")->trigger();
    QVERIFY(IsProbed(Form.Session().Catalogue.ChunkEntries[0]));
    Item(Form, "ScanHeaders1")->trigger();
    QVERIFY(!Form.ScanOptions().ScanHeaders);
  }

  void SetRdbFolderTakesAChoiceAndIgnoresACancel() {
    TScanArchive Fixture;
    TFormTolvane Form(Fixture.Home);
    QString Answer, AskedTitle, AskedStart;
    Form.SetFolderChooser([&](QWidget*, const QString& Title, const QString& Start) {
      AskedTitle = Title;
      AskedStart = Start;
      return Answer;
    });
    const std::string Empty = Fixture.Temp.SubFolder("empty");
    // SubFolder's path ends in a separator, which is cut off here. The session is expected to hold
    // the full Empty again, so the form must add the separator to a choice without one.
    Answer = QString::fromStdString(Empty.substr(0, Empty.size() - 1));
    Item(Form, "SetRdbFolder1")->trigger();
    QCOMPARE(AskedTitle, QStringLiteral("Select RDB Directory"));
    QCOMPARE(AskedStart, QString::fromStdString(Fixture.Rdb)); // opens at the folder in use
    QCOMPARE(Form.Session().Files.RdbFolder, Empty);
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
             QString::fromStdString("RDB Directory set to: \"" + Empty + "\""));
    // The count falls to zero for the empty folder, which shows that the files of the earlier
    // folder are not kept.
    QCOMPARE(Form.Session().Files.Count(), size_t(0));

    Answer = QString::fromStdString(Fixture.Rdb); // already ends in the separator
    Item(Form, "SetRdbFolder1")->trigger();
    QCOMPARE(AskedStart, QString::fromStdString(Empty));
    QCOMPARE(Form.Session().Files.RdbFolder, Fixture.Rdb);
    QCOMPARE(Form.Session().Files.Count(), size_t(3));

    Answer.clear(); // cancelled: folder and status stay, the files are opened again
    // A marker text that no command writes, so any message set after the cancel would be noticed.
    Form.BusyHost().SetStatus("before");
    Item(Form, "SetRdbFolder1")->trigger();
    QCOMPARE(Form.Session().Files.RdbFolder, Fixture.Rdb);
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(), QStringLiteral("before"));
    QCOMPARE(Form.Session().Files.Count(), size_t(3));
  }

  void DetailListsTheOpenFilesAndTheTableLength() {
    TScanArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    Item(Form, "RDBFilesDetail1")->trigger();
    QCOMPARE(Boxes.Boxes.size(), size_t(1));
    QCOMPARE(Boxes.Boxes[0].Caption, std::string("RDB File Details"));
    QCOMPARE(Boxes.Boxes[0].Flags, kMbIconError);
    // The final 0 is the length of the chunk table, as no scan has run in this form.
    QCOMPARE(Boxes.Boxes[0].Text, "Number of RDB Files Found: 3\r\n\r\n" + Fixture.Rdb +
                                      "00.rdbdata\r\n" + Fixture.Rdb + "01.rdbdata\r\n" +
                                      Fixture.Rdb + "02.rdbdata\r\n\r\n\r\n0");
  }

  // The close is asked for while the scan runs (from the large chunk's box on): the scan stops
  // as with Esc, finishes its closing steps, and only then the window closes and saves.
  void ClosingDuringAScanWaitsForItsClosingSteps() {
    TScanArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    Form.BusyHost().TickIntervalMs = 0; // pump after every chunk
    bool SeenWhileBusy = false;
    QString StatusAfterClose;
    // The confirmation question passes through this hook too, so the text is compared to pick out
    // the large chunk's box. The zero timer delays the close until events are next pumped, after
    // the hook has returned, which is how it lands inside the running scan.
    Boxes.OnBox = [&](const TBoxRecord& Box) {
      if (Box.Text == "300")
        QTimer::singleShot(0, &Form, [&] {
          SeenWhileBusy = Form.BusyHost().IsBusy();
          Form.close();
          StatusAfterClose =
              Named<QLabel>(Form, "Info_Label")->text(); // the close is answered at once
        });
    };
    Item(Form, "ScanFiles1")->trigger();
    // trigger() returns after the scan has ended, so the timer must have fired by now and the flag
    // tells whether the scan was still running then.
    QVERIFY(SeenWhileBusy);
    QVERIFY(Form.BusyHost().CloseDeferred());
    QCOMPARE(StatusAfterClose, QStringLiteral("Stopping the running operation, then closing..."));
    // Stopped after the fourth chunk, and the catalogue was closed properly.
    const TChunkEntryTable All = Fixture.Archive.DataScanEntries();
    // The large chunk is the fourth, the last one in the second file, so the three chunks of the
    // third file are missing.
    const TChunkEntryTable FirstFour(All.begin(), All.begin() + 4);
    QVERIFY(SameEntries(Valid(Form.Session().Catalogue), FirstFour));
    // Valid() looks no further than the count, so the table's own length is checked as well: it
    // must be cut to four.
    QCOMPARE(Form.Session().Catalogue.ChunkEntries.size(), size_t(4));
    // A partial catalogue is not announced as a completed scan.
    QVERIFY(Named<QLabel>(Form, "Info_Label")
                ->text()
                .startsWith(QStringLiteral("RDB Scan Aborted after ")));
    // The cache is written when the window closes, so wait for that before loading it from disk
    // into a fresh catalogue.
    QTRY_VERIFY(!Form.isVisible());
    TCatalogue Saved;
    LoadChunkCache(Saved, Fixture.Home);
    QVERIFY(SameEntries(Valid(Saved), FirstFour));
    QCOMPARE(Fixture.Stored("General", "RdbFolder"), Fixture.Rdb);
  }
};

QTEST_MAIN(TScanTest)
#include "ScanTest.moc"
