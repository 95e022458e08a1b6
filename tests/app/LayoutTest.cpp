// The window as a desktop window: the panes when it is resized or a handle is dragged, the
// widths it stores, the progress panel's place and the status line at the smallest size.

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkList.h"
#include "app/FormTolvane.h"
#include "app/InfoPanel.h"
#include "app/PaneSplitter.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QSplitterHandle>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace {

struct TWindow {
  explicit TWindow(const char* Tag, int Width = 1140)
      : TWindow(Tag, {{"General", "IdentListWidth", "200"},
                      {"General", "EntryListViewWidth", "400"},
                      {"Window", "Width", std::to_string(Width)},
                      {"Window", "Height", "500"}}) {}
  TWindow(const char* Tag, std::vector<TIniValue> Config) : Fixture(Tag) {
    Fixture.WriteConfig(std::move(Config));
    Form = std::make_unique<TFormTolvane>(Fixture.Home);
    Form->ShowAsStored();
    if (!QTest::qWaitForWindowExposed(Form.get()))
      qWarning("the window was not exposed");
  }
  // The widths of ident list, chunk list and viewer as shown.
  QList<int> Widths() const {
    return {Named<QListView>(*Form, "Ident_List")->width(),
            Named<QTreeView>(*Form, "Chunk_ListView")->width(),
            Named<QPlainTextEdit>(*Form, "Rich1")->width()};
  }
  void ResizeTo(int Width) {
    Form->resize(Width, 500);
    QTRY_COMPARE(Form->width(), Width);
    QCoreApplication::processEvents();
  }
  TFixture Fixture;
  std::unique_ptr<TFormTolvane> Form;
};

// A drag of a splitter handle by DeltaX pixels, as the mouse does it.
void DragHandle(QSplitterHandle* Handle, int DeltaX) {
  const QPoint Start = Handle->rect().center();
  QTest::mousePress(Handle, Qt::LeftButton, {}, Start);
  QTest::mouseMove(Handle, Start + QPoint(DeltaX, 0));
  QTest::mouseRelease(Handle, Qt::LeftButton, {}, Start + QPoint(DeltaX, 0));
}

} // namespace

class TLayoutTest : public QObject {
  Q_OBJECT
private slots:
  // Shrinking: the viewer gives way first, then the chunk list; growing gives it all back. The
  // stored widths stay the chosen ones whatever the window was squeezed to.
  void TheViewerGivesWayFirstAndTheListsGetTheirWidthsBack() {
    TWindow Window("layout-shrink");
    QCOMPARE(Window.Widths().mid(0, 2), (QList<int>{200, 400}));
    Window.ResizeTo(800);
    QCOMPARE(Window.Widths().mid(0, 2), (QList<int>{200, 400}));
    // The third pane holds the viewer among the preview's tabs.
    QVERIFY(Named<QTabWidget>(*Window.Form, "Preview_Tabs")->width() < 800 - 600);

    Window.ResizeTo(450);
    const QList<int> Squeezed = Window.Widths();
    QCOMPARE(Squeezed[0], 200);
    QVERIFY2(Squeezed[1] < 400, qPrintable(QString::number(Squeezed[1])));
    QVERIFY(Squeezed[2] >= 1);

    Window.ResizeTo(1100);
    QCOMPARE(Window.Widths().mid(0, 2), (QList<int>{200, 400}));

    Window.ResizeTo(450);
    QVERIFY(Window.Form->close());
    QCOMPARE(Window.Fixture.Stored("General", "IdentListWidth"), std::string("200"));
    QCOMPARE(Window.Fixture.Stored("General", "EntryListViewWidth"), std::string("400"));
  }

  // The first handle moves the chunk list along with its width; the second sets that width.
  void DraggingTheHandlesKeepsTheChunkListsWidthOrSetsIt() {
    TWindow Window("layout-drag");
    TPaneSplitter* Splitter = Named<TPaneSplitter>(*Window.Form, "Splitter");
    // A drag lands within a pixel of where the mouse went: the handle is grabbed at its middle.
    auto Near = [](int Actual, int Expected) { return std::abs(Actual - Expected) <= 1; };
    DragHandle(Splitter->handle(1), 50);
    QVERIFY(Near(Window.Widths()[0], 250));
    QCOMPARE(Window.Widths()[1], 400);
    const int Before = Window.Widths()[0];
    DragHandle(Splitter->handle(1), -100);
    const int Ident = Window.Widths()[0];
    QVERIFY(Near(Ident, Before - 100));
    QCOMPARE(Window.Widths()[1], 400);
    DragHandle(Splitter->handle(2), -80);
    const int Chunk = Window.Widths()[1];
    QVERIFY(Near(Chunk, 320));
    QCOMPARE(Window.Widths()[0], Ident);
    QVERIFY(Window.Form->close());
    QCOMPARE(Window.Fixture.Stored("General", "IdentListWidth"), std::to_string(Ident));
    QCOMPARE(Window.Fixture.Stored("General", "EntryListViewWidth"), std::to_string(Chunk));
  }

  // The designed layout: "Filename" reaches the list's right edge, with and without the
  // "Ident" column, and a larger window gives the list half of its extra room; what is stored
  // stays designed, so the next start does the same.
  void TheNamesTakeTheListsSpareRoom() {
    TWindow Window("layout-names", {{"Window", "Width", "1140"}, {"Window", "Height", "500"}});
    QTreeView* List = Named<QTreeView>(*Window.Form, "Chunk_ListView");
    QHeaderView* Header = List->header();
    auto Reach = [&] {
      return Header->sectionViewportPosition(ccFilename) + Header->sectionSize(ccFilename);
    };
    const int Char = List->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    auto* All = Named<QCheckBox>(*Window.Form, "SearchAll_Check");
    const struct {
      int Width;
      bool Ident;
    } Cases[] = {{1140, false}, {1140, true}, {1900, false}, {1900, true}, {1140, false}};
    int Narrow = 0;
    int NarrowViewer = 0;
    for (const auto& Case : Cases) {
      const QString Name = QStringLiteral("%1 %2").arg(Case.Width).arg(Case.Ident);
      Window.ResizeTo(Case.Width);
      All->setChecked(Case.Ident);
      QCoreApplication::processEvents();
      QVERIFY2(Header->isSectionHidden(ccIdent) != Case.Ident, qPrintable(Name));
      QVERIFY2(Reach() == List->viewport()->width(), qPrintable(Name));
      QVERIFY2(Header->sectionSize(ccFilename) >= 12 * Char, qPrintable(Name));
      if (Case.Width == 1140 && !Case.Ident) {
        Narrow = Header->sectionSize(ccFilename);
        NarrowViewer = Named<QTabWidget>(*Window.Form, "Preview_Tabs")->width();
      }
      if (Case.Width == 1140 && Case.Ident) // the "Ident" column comes out of the viewer
        QVERIFY2(Header->sectionSize(ccFilename) >= Narrow, qPrintable(Name));
      if (Case.Width == 1900 && !Case.Ident) {
        QVERIFY2(Header->sectionSize(ccFilename) >= Narrow + 300, qPrintable(Name));
        QVERIFY2(Named<QTabWidget>(*Window.Form, "Preview_Tabs")->width() >= NarrowViewer + 300,
                 qPrintable(Name));
      }
    }
    QVERIFY(Window.Form->close());
    QCOMPARE(Window.Fixture.Stored("ColumnWidth", "7"), std::string("600"));
    QCOMPARE(Window.Fixture.Stored("General", "EntryListViewWidth"), std::string("630"));
  }

  // A "Filename" width of the user's, stored or set by dragging, stays as it is.
  void TheUsersNameWidthIsKept() {
    TWindow Window(
        "layout-userwidth",
        {{"ColumnWidth", "7", "250"}, {"Window", "Width", "1140"}, {"Window", "Height", "500"}});
    QHeaderView* Header = Named<QTreeView>(*Window.Form, "Chunk_ListView")->header();
    QCOMPARE(Header->sectionSize(ccFilename), 250);
    Window.ResizeTo(1600);
    QCOMPARE(Header->sectionSize(ccFilename), 250);
    Header->resizeSection(ccFilename, 320); // as the user's drag of its edge does
    Header->resizeSection(ccSize, 90);
    Window.ResizeTo(1000);
    QCOMPARE(Header->sectionSize(ccFilename), 320);
    QVERIFY(Window.Form->close());
    QCOMPARE(Window.Fixture.Stored("ColumnWidth", "7"), std::string("320"));
  }

  // Narrow windows (a Steam Deck at 150% is 853 pixels wide): the preview keeps a usable width
  // as long as the chunk list can give way.
  void ThePreviewStaysUsableInANarrowWindow() {
    TWindow Window("layout-narrow", {{"Window", "Width", "853"}, {"Window", "Height", "500"}});
    const int Preview = Named<QTabWidget>(*Window.Form, "Preview_Tabs")->width();
    QVERIFY2(Preview >= TPaneSplitter::kUsableViewerWidth, qPrintable(QString::number(Preview)));
    QCOMPARE(Named<QListView>(*Window.Form, "Ident_List")->width(), 210);
  }

  void TheProgressPanelIsCentredWhereverItAppears() {
    TWindow Window("layout-progress");
    for (int Width : {1140, 700, 1260}) {
      Window.ResizeTo(Width);
      Window.Form->BusyHost().BeginBusy(10);
      const QWidget* Client = Window.Form->centralWidget();
      const QPoint Offset = Named<QWidget>(*Window.Form, "Progress_Panel")->geometry().center() -
                            Client->rect().center();
      QVERIFY2(std::abs(Offset.x()) <= 1 && std::abs(Offset.y()) <= 1,
               qPrintable(
                   QStringLiteral("%1: off by %2,%3").arg(Width).arg(Offset.x()).arg(Offset.y())));
      Window.Form->BusyHost().EndBusy();
    }
  }

  void TheStatusTextNeverRunsUnderTheEntryCount() {
    TWindow Window("layout-status");
    Window.Form->BusyHost().SetEntryCount(1234567);
    Window.Form->BusyHost().SetStatus(std::string(200, 'x'));
    Window.ResizeTo(Window.Form->minimumWidth());
    const auto* Panel = qobject_cast<TInfoPanel*>(Named<TInfoPanel>(*Window.Form, "Info_Panel"));
    QVERIFY(Named<QLabel>(*Window.Form, "Info_Label")->geometry().right() < Panel->CaptionLeft());
    // Short texts keep their natural width, and a wider window gives a long one more room.
    Window.ResizeTo(1140);
    QVERIFY(Named<QLabel>(*Window.Form, "Info_Label")->geometry().right() < Panel->CaptionLeft());
    QVERIFY(Named<QLabel>(*Window.Form, "Info_Label")->width() > 600);
    Window.Form->BusyHost().SetStatus("short");
    QCOMPARE(Named<QLabel>(*Window.Form, "Info_Label")->width(),
             Named<QLabel>(*Window.Form, "Info_Label")->sizeHint().width());
  }
};

QTEST_MAIN(TLayoutTest)
#include "LayoutTest.moc"
