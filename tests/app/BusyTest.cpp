// Busy mode: the progress panel, the seven items, the deaf ident list, Esc, the tick, and
// restoring everything on every path.

#include "AppTestSupport.h"
#include "BusyHost.h"
#include "FormTolvane.h"
#include "NewGauge.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QtTest>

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
    QSignalSpy Chosen(&Form, &TFormTolvane::IdentChosen);

    Form.BeginBusy(50);
    QVERIFY(Form.IsBusy());
    QVERIFY(Form.Progress_Panel->isVisible());
    QCOMPARE(Form.Progress_Label->text(), QStringLiteral("Initialising..."));
    QCOMPARE(Form.NewGauge1->MaxValue(), 50);
    QCOMPARE(Form.NewGauge1->Progress(), 0);
    for (QAction* Item : Form.BusyItems())
      QVERIFY2(!Item->isEnabled(), qPrintable(Item->text()));
    for (QAction* Item : {Form.About1, Form.RDBFilesDetail1, Form.Close1, Form.ScanHeaders1})
      QVERIFY2(Item->isEnabled(), qPrintable(Item->text()));
    ClickRow(Form.Ident_List, 1);
    QCOMPARE(Chosen.count(), 0);

    Form.SetProgress(25, "Halfway");
    QCOMPARE(Form.NewGauge1->Progress(), 25);
    QCOMPARE(Form.Progress_Label->text(), QStringLiteral("Halfway"));
    Form.SetStatus("Working");
    QCOMPARE(Form.Info_Label->text(), QStringLiteral("Working"));

    Form.EndBusy();
    QVERIFY(!Form.IsBusy());
    QVERIFY(!Form.Progress_Panel->isVisible());
    for (QAction* Item : {Form.ScanFiles1, Form.ScanRdbIndex1, Form.SetRdbFolder1})
      QVERIFY(Item->isEnabled());
    ClickRow(Form.Ident_List, 2);
    QCOMPARE(Chosen.count(), 1);
    QCOMPARE(Chosen[0][0].toUInt(), 33u);
  }

  void BeginBusyAgainRestartsTheGaugeAndOneEndBusyEndsIt() {
    TFixture Fixture("busytwice");
    TFormTolvane Form(Fixture.Home);
    Form.BeginBusy(10);
    Form.SetProgress(7, "x");
    Form.BeginBusy(1000);
    QCOMPARE(Form.NewGauge1->MaxValue(), 1000);
    QCOMPARE(Form.NewGauge1->Progress(), 0);
    QCOMPARE(Form.Progress_Label->text(), QStringLiteral("Initialising..."));
    Form.EndBusy();
    QVERIFY(!Form.IsBusy());
    QVERIFY(Form.ScanFiles1->isEnabled());
    Form.EndBusy();
    QVERIFY(!Form.IsBusy());
  }

  void TicksComeOnlyInBusyMode() {
    TFixture Fixture("tick");
    TFormTolvane Form(Fixture.Home);
    Form.TickIntervalMs = 0;
    QVERIFY(!Form.TimerTicked());
    Form.BeginBusy(1);
    QVERIFY(Form.TimerTicked());
    Form.TickIntervalMs = 60 * 60 * 1000;
    QVERIFY(!Form.TimerTicked());
    Form.EndBusy();
  }

  void EscAbortsOnlyWhileTheWindowIsInFront() {
    TFixture Fixture("escape");
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    TBusyScope Operation(Form, true, 10);
    QVERIFY(!Form.EscapePressed());

    QTest::keyPress(Form.Ident_List, Qt::Key_Escape);
    QVERIFY(Form.EscapePressed()); // held: every check sees it
    QVERIFY(Form.EscapePressed());
    QTest::keyRelease(Form.Ident_List, Qt::Key_Escape);
    QVERIFY(!Form.EscapePressed());

    // Tapped between two checks: the next check still sees it, once.
    QTest::keyClick(Form.Ident_List, Qt::Key_Escape);
    QVERIFY(Form.EscapePressed());
    QVERIFY(!Form.EscapePressed());

    // In another window it is that window's key.
    QWidget Other;
    Other.show();
    Other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Other));
    QTest::keyClick(&Other, Qt::Key_Escape);
    QVERIFY(!Form.EscapePressed());
  }

  void APressFromBeforeAnOperationIsNotMeantForIt() {
    TFixture Fixture("escapebefore");
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    QTest::keyClick(Form.Ident_List, Qt::Key_Escape);
    TBusyScope Operation(Form, false, 0);
    QVERIFY(!Form.EscapePressed());
  }

  void BusyModeAndCursorAreRestoredWhenAnOperationThrows() {
    TFixture Fixture("throw");
    TFormTolvane Form(Fixture.Home);
    try {
      TBusyScope Operation(Form, true, 5);
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      QVERIFY(Form.OperationRunning());
      throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error&) {
    }
    QVERIFY(!Form.IsBusy());
    QVERIFY(!Form.OperationRunning());
    QVERIFY(!Form.Progress_Panel->isVisible());
    QVERIFY(Form.ScanFiles1->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }
};

QTEST_MAIN(TBusyTest)
#include "BusyTest.moc"
