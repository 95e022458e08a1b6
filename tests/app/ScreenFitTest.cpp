// The window on a high-DPI desktop (ctest runs this at QT_SCALE_FACTOR=2 on a 1920 x 1080
// screen, 960 x 540 in the window's pixels): a designed, stored or lost placement is fitted to
// the screen, so the menus are always within reach, and the preview stays usable.

#include "tests/app/AppTestSupport.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

class TScreenFitTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    if (Area.width() >= 1140)
      QSKIP("The screen holds the designed window: run through ctest (QT_SCALE_FACTOR=2)");
  }

  void ThePlacementFitsTheScreen_data() {
    QTest::addColumn<QStringList>("Stored"); // Left, Top, Width, Height; empty: none stored
    QTest::addColumn<QRect>("Expected");     // a null rectangle: anywhere on the screen
    QTest::newRow("designed, centred") << QStringList() << QRect();
    QTest::newRow("stored at 1x") << QStringList{"-178", "-10", "2280", "1102"} << QRect();
    QTest::newRow("on a screen now gone")
        << QStringList{"3000", "2000", "700", "400"} << QRect(260, 140, 700, 400);
    QTest::newRow("fits as it is")
        << QStringList{"100", "50", "700", "400"} << QRect(100, 50, 700, 400);
  }
  void ThePlacementFitsTheScreen() {
    QFETCH(QStringList, Stored);
    QFETCH(QRect, Expected);
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    TFixture Fixture("screenfit");
    if (!Stored.isEmpty())
      Fixture.WriteConfig({{"Window", "Left", Stored[0].toStdString()},
                           {"Window", "Top", Stored[1].toStdString()},
                           {"Window", "Width", Stored[2].toStdString()},
                           {"Window", "Height", Stored[3].toStdString()}});
    TFormTolvane Form(Fixture.Home);
    const QRect Placed(Form.pos(), Form.size());
    QVERIFY2(Area.contains(Placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(Placed.left())
                                                   .arg(Placed.top())
                                                   .arg(Placed.width())
                                                   .arg(Placed.height())));
    if (!Expected.isNull())
      QCOMPARE(Placed, Expected);
    Form.ShowAsStored();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QVERIFY(Area.contains(Form.menuBar()->mapToGlobal(QPoint(0, 0))));
    // The designed lists leave the preview a usable width in the narrowed window.
    QVERIFY(Named<QTabWidget>(Form, "Preview_Tabs")->width() >= TPaneSplitter::kUsableViewerWidth);
  }
};

QTEST_MAIN(TScreenFitTest)
#include "ScreenFitTest.moc"
