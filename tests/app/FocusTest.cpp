// The keyboard's way through the window: Tab follows the layout from left to right, and the
// widget that has the focus shows it (the ident list's current item, the picture view).

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkCache.h"
#include "app/ChunkListModel.h"
#include "tests/builder/DemoArchive.h"
#include "app/FontColor.h"
#include "app/FormLooks.h"
#include "app/IdentList.h"
#include "app/ImagePreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

// How many pixels of Colour the widget shows.
int PixelsOf(QWidget* Widget, const QColor& Colour) {
  const QImage Shot = Widget->grab().toImage();
  int Count = 0;
  for (int Y = 0; Y < Shot.height(); ++Y)
    for (int X = 0; X < Shot.width(); ++X)
      Count += Shot.pixelColor(X, Y) == Colour ? 1 : 0;
  return Count;
}

} // namespace

class TFocusTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFixture> Fixture;
  std::unique_ptr<TFormTolvane> Form;

private slots:
  void init() {
    Fixture = std::make_unique<TFixture>("focus");
    QVERIFY(WriteDemoInstallation(Fixture->Home, Fixture->Rdb, TestPayload).Written);
    WriteChunkCache(Fixture->Home + kChunkCacheName,
                    MakeDemoArchive(TestPayload).Archive.DataScanEntries());
    Form = std::make_unique<TFormTolvane>(Fixture->Home);
    Form->show();
    Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
  }
  void cleanup() {
    Form.reset();
    Fixture.reset();
  }

  // Ident list, search field, "Whole catalogue", chunk list, the preview's tabs (the order in
  // which the panes are made); Shift+Tab goes back the same way.
  void TabFollowsTheLayout() {
    const QList<QWidget*> Chain = {
        Named<QWidget>(*Form, "Ident_List"), Named<QWidget>(*Form, "Search_Edit"),
        Named<QWidget>(*Form, "SearchAll_Check"), Named<QWidget>(*Form, "Chunk_ListView"),
        Named<QTabWidget>(*Form, "Preview_Tabs")->tabBar()};
    Chain.front()->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), Chain.front());
    for (qsizetype At = 1; At < Chain.size(); ++At) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY2(QApplication::focusWidget() == Chain[At],
               qPrintable(QStringLiteral("after %1: %2")
                              .arg(Chain[At - 1]->objectName(),
                                   QApplication::focusWidget()->metaObject()->className())));
    }
    for (qsizetype At = Chain.size() - 2; At >= 0; --At) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      QCOMPARE(QApplication::focusWidget(), Chain[At]);
    }
  }

  // The ident list's current item is framed while the list has the focus, however it got it.
  void TheIdentListShowsItsFocus() {
    QListView* Idents = Named<QListView>(*Form, "Ident_List");
    const QColor Frame = WinColorToQColor(kIdentFocusFrame, Idents->palette());
    Named<QWidget>(*Form, "Search_Edit")->setFocus(Qt::MouseFocusReason);
    const int Without = PixelsOf(Idents->viewport(), Frame);
    Idents->setFocus(Qt::MouseFocusReason);
    QVERIFY(Idents->hasFocus());
    const int With = PixelsOf(Idents->viewport(), Frame);
    QVERIFY2(With >= Without + 2 * Idents->visualRect(Idents->currentIndex()).width(),
             qPrintable(QStringLiteral("%1 framed pixels, %2 without").arg(With).arg(Without)));
  }

  // The picture view takes the focus (for its keys) and shows that it has it.
  void ThePictureViewShowsItsFocus() {
    auto* Scroll = Named<TImagePreview>(*Form, "Image_Preview")->findChild<QScrollArea*>();
    QVERIFY(Scroll);
    QCOMPARE(Scroll->objectName(), QStringLiteral("Image_Scroll"));
    Named<QStackedWidget>(*Form, "Preview_Stack")
        ->setCurrentWidget(Named<QWidget>(*Form, "Image_Preview"));
    QVERIFY(Scroll->focusPolicy() & Qt::TabFocus);
    const QColor Highlight = Scroll->palette().color(QPalette::Highlight);
    Named<QWidget>(*Form, "Search_Edit")->setFocus(Qt::MouseFocusReason);
    const int Without = PixelsOf(Scroll, Highlight);
    Scroll->setFocus(Qt::MouseFocusReason);
    QVERIFY(Scroll->hasFocus());
    const int With = PixelsOf(Scroll, Highlight);
    QVERIFY2(
        With >= Without + 2 * (Scroll->width() + Scroll->height()),
        qPrintable(QStringLiteral("%1 highlighted pixels, %2 without").arg(With).arg(Without)));
  }
};

QTEST_MAIN(TFocusTest)
#include "FocusTest.moc"
