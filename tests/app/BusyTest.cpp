// Busy mode: the progress panel, the seven items, the deaf ident list, Esc, the tick, and
// restoring everything on every path.

#include "tests/app/AppTestSupport.h"
#include "support/BusyHost.h"
#include "app/ChunkListModel.h"
#include "app/FormTolvane.h"
#include "app/IdentPanel.h"
#include "controls/NewGauge.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

struct TIdentsArchive : TFixture {
  TIdentsArchive() : TFixture("busy") {
    TArchiveBuilder Archive;
    for (uint32_t Ident : {11u, 22u, 33u})
      Archive.AddChunk(0, Ident, 1, Bytes("chunk"));
    Archive.WriteRdbFolder(Rdb);
    WriteChunkCache(Home + "chunks.dat", Archive.DataScanEntries());
    WriteConfig({{"General", "RdbFolder", Rdb}});
  }
};

// Ident 5 with a few entries, then ident 9 with Count entries whose ids run backwards, so the
// list's order by "Index" is the reverse of the catalogue's.
struct TBigIdentArchive : TFixture {
  explicit TBigIdentArchive(uint32_t Count) : TFixture("bigident") {
    TChunkEntryTable Entries;
    auto Add = [&](uint32_t Ident, uint32_t Id) {
      TChunkEntry Entry{};
      Entry.Ident = Ident;
      Entry.Id = Id;
      Entry.Size = 4;
      std::memcpy(Entry.Signature, "abcd", 4); // probed: nothing is read from a data file
      Entries.push_back(Entry);
    };
    for (uint32_t Id = 0; Id < 3; ++Id)
      Add(5, Id);
    for (uint32_t i = 0; i < Count; ++i)
      Add(9, Count - i);
    WriteChunkCache(Home + "chunks.dat", Entries);
    WriteConfig({{"General", "SortMethod", "3"}}); // by "Index", ascending
  }
};

void ClickRow(QListView* List, int Row) {
  const QRect Rect = List->visualRect(List->model()->index(Row, 0));
  QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Rect.center());
}

} // namespace

class TBusyTest : public QObject {
  Q_OBJECT
private slots:
  void BusyModeLocksTheSevenItemsAndTheIdentList() {
    TIdentsArchive Fixture;
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QSignalSpy Chosen(&Form.Idents(), &TIdentPanel::IdentChosen);

    Form.BusyHost().BeginBusy(50);
    QVERIFY(Form.BusyHost().IsBusy());
    QVERIFY(Named<QWidget>(Form, "Progress_Panel")->isVisible());
    QCOMPARE(Named<QLabel>(Form, "Progress_Label")->text(), QStringLiteral("Initialising..."));
    QCOMPARE(Named<TNewGauge>(Form, "NewGauge1")->MaxValue(), 50);
    QCOMPARE(Named<TNewGauge>(Form, "NewGauge1")->Progress(), 0);
    for (QAction* Item : Form.BusyItems())
      QVERIFY2(!Item->isEnabled(), qPrintable(Item->text()));
    for (QAction* Item : {Item(Form, "About1"), Item(Form, "RDBFilesDetail1"), Item(Form, "Close1"),
                          Item(Form, "ScanHeaders1")})
      QVERIFY2(Item->isEnabled(), qPrintable(Item->text()));
    // Deaf means unmoved too: the highlight stays on the ident whose chunks are listed.
    QListView* Idents = Named<QListView>(Form, "Ident_List");
    ClickRow(Idents, 1);
    QTest::keyClick(Idents, Qt::Key_Down);
    QTest::keyClick(Idents, Qt::Key_End);
    QCOMPARE(Chosen.count(), 0);
    QCOMPARE(Idents->currentIndex().row(), 0);
    QCOMPARE(Idents->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(Idents->selectionModel()->selectedRows().front().row(), 0);

    Form.BusyHost().SetProgress(25, "Halfway");
    QCOMPARE(Named<TNewGauge>(Form, "NewGauge1")->Progress(), 25);
    QCOMPARE(Named<QLabel>(Form, "Progress_Label")->text(), QStringLiteral("Halfway"));
    Form.BusyHost().SetStatus("Working");
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(), QStringLiteral("Working"));

    Form.BusyHost().EndBusy();
    QVERIFY(!Form.BusyHost().IsBusy());
    QVERIFY(!Named<QWidget>(Form, "Progress_Panel")->isVisible());
    for (QAction* Item : {Item(Form, "ScanFiles1"), Item(Form, "ScanRdbIndex1"),
                          Item(Form, "SetRdbFolder1"), Item(Form, "FindGameFolder1")})
      QVERIFY(Item->isEnabled());
    ClickRow(Named<QListView>(Form, "Ident_List"), 2);
    QCOMPARE(Chosen.count(), 1);
    QCOMPARE(Chosen[0][0].toUInt(), 33u);
  }

  void BeginBusyAgainRestartsTheGaugeAndOneEndBusyEndsIt() {
    TFixture Fixture("busytwice");
    TFormTolvane Form(Fixture.Home);
    Form.BusyHost().BeginBusy(10);
    Form.BusyHost().SetProgress(7, "x");
    Form.BusyHost().BeginBusy(1000);
    QCOMPARE(Named<TNewGauge>(Form, "NewGauge1")->MaxValue(), 1000);
    QCOMPARE(Named<TNewGauge>(Form, "NewGauge1")->Progress(), 0);
    QCOMPARE(Named<QLabel>(Form, "Progress_Label")->text(), QStringLiteral("Initialising..."));
    Form.BusyHost().EndBusy();
    QVERIFY(!Form.BusyHost().IsBusy());
    QVERIFY(Item(Form, "ScanFiles1")->isEnabled());
    Form.BusyHost().EndBusy();
    QVERIFY(!Form.BusyHost().IsBusy());
  }

  void TicksComeOnlyInBusyMode() {
    TFixture Fixture("tick");
    TFormTolvane Form(Fixture.Home);
    Form.BusyHost().TickIntervalMs = 0;
    QVERIFY(!Form.BusyHost().TimerTicked());
    Form.BusyHost().BeginBusy(1);
    QVERIFY(Form.BusyHost().TimerTicked());
    Form.BusyHost().TickIntervalMs = 60 * 60 * 1000;
    QVERIFY(!Form.BusyHost().TimerTicked());
    Form.BusyHost().EndBusy();
  }

  void EscAbortsOnlyWhileTheWindowIsInFront() {
    TFixture Fixture("escape");
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    TBusyScope Operation(Form.BusyHost(), true, 10);
    QVERIFY(!Form.BusyHost().EscapePressed());

    QTest::keyPress(Named<QListView>(Form, "Ident_List"), Qt::Key_Escape);
    QVERIFY(Form.BusyHost().EscapePressed()); // held: every check sees it
    QVERIFY(Form.BusyHost().EscapePressed());
    QTest::keyRelease(Named<QListView>(Form, "Ident_List"), Qt::Key_Escape);
    QVERIFY(!Form.BusyHost().EscapePressed());

    // Tapped between two checks: the next check still sees it, once.
    QTest::keyClick(Named<QListView>(Form, "Ident_List"), Qt::Key_Escape);
    QVERIFY(Form.BusyHost().EscapePressed());
    QVERIFY(!Form.BusyHost().EscapePressed());

    // In another window it is that window's key.
    QWidget Other;
    Other.show();
    Other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Other));
    QTest::keyClick(&Other, Qt::Key_Escape);
    QVERIFY(!Form.BusyHost().EscapePressed());
  }

  void APressFromBeforeAnOperationIsNotMeantForIt() {
    TFixture Fixture("escapebefore");
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    QTest::keyClick(Named<QListView>(Form, "Ident_List"), Qt::Key_Escape);
    TBusyScope Operation(Form.BusyHost(), false, 0);
    QVERIFY(!Form.BusyHost().EscapePressed());
  }

  // Esc during a fill started by a click on the ident list: while the rows are added (the rows
  // so far stay, sorted) and while they are sorted (every row stays, in catalogue order).
  void EscStopsAFillStartedByAClickInEitherPhase() {
    constexpr uint32_t Count = 300000; // more than one step of the sort
    TBigIdentArchive Fixture(Count);
    for (const QString& Phase : {QStringLiteral("Adding"), QStringLiteral("Sorting")}) {
      TFormTolvane Form(Fixture.Home);
      Form.ShowAsStored();
      QVERIFY(QTest::qWaitForWindowExposed(&Form));
      // A tick on every row while adding (Esc comes at once); then one a millisecond, which
      // every step of the sort outlasts.
      Form.BusyHost().TickIntervalMs = Phase == QStringLiteral("Adding") ? 0 : 1;
      // Esc as the user presses it, the first time the progress label names the phase.
      QTimer Watch;
      bool Pressed = false;
      QObject::connect(&Watch, &QTimer::timeout, &Form, [&] {
        if (!Pressed && Form.BusyHost().IsBusy() &&
            Named<QLabel>(Form, "Progress_Label")->text().startsWith(Phase)) {
          Pressed = true;
          QTest::keyClick(Named<QListView>(Form, "Ident_List"), Qt::Key_Escape);
        }
      });
      Watch.start(0);
      ClickRow(Named<QListView>(Form, "Ident_List"), 1);
      Watch.stop();
      QVERIFY2(Pressed, qPrintable(Phase));
      QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(), QStringLiteral("Chunk Adding Aborted"));
      const auto* Rows =
          qobject_cast<TChunkListModel*>(Named<QTreeView>(Form, "Chunk_ListView")->model());
      std::vector<uint32_t> Ids;
      for (int Row = 0; Row < Rows->rowCount(); ++Row)
        // Copied out of the packed entry: a reference to its field would be misaligned.
        Ids.push_back(uint32_t{
            Form.Session().Catalogue.ChunkEntries[static_cast<size_t>(Rows->EntryIndex(Row))].Id});
      QVERIFY(!Ids.empty());
      if (Phase == QStringLiteral("Adding")) {
        QVERIFY(Ids.size() < Count);
        QVERIFY(std::is_sorted(Ids.begin(), Ids.end()));
      } else {
        QCOMPARE(Ids.size(), size_t{Count});
        QVERIFY(std::is_sorted(Ids.rbegin(), Ids.rend())); // catalogue order
      }
    }
  }

  void BusyModeAndCursorAreRestoredWhenAnOperationThrows() {
    TFixture Fixture("throw");
    TFormTolvane Form(Fixture.Home);
    try {
      TBusyScope Operation(Form.BusyHost(), true, 5);
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      QVERIFY(Form.BusyHost().OperationRunning());
      throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error&) {
    }
    QVERIFY(!Form.BusyHost().IsBusy());
    QVERIFY(!Form.BusyHost().OperationRunning());
    QVERIFY(!Named<QWidget>(Form, "Progress_Panel")->isVisible());
    QVERIFY(Item(Form, "ScanFiles1")->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }
};

QTEST_MAIN(TBusyTest)
#include "BusyTest.moc"
