// Start-up and shut-down of the window on home folders built in code.

#include "tests/app/AppTestSupport.h"
#include "app/FormTolvane.h"
#include "app/IdentList.h"
#include "app/InfoPanel.h"
#include "app/StartupPreload.h"

#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTreeView>
#include <QtTest>

#include <cstring>

namespace {

// An archive of idents 7, 3, 7, 1000010 and 5 in catalogue order, with names for 7 and 3 only.
struct TSmallArchive : TFixture {
  // The chunks are added before the writes because the builder lays out and encodes what it holds
  // at the moment of a call. File numbers 0 and 1 give the archive two data files, and chunks.dat
  // holds the entries a scan of those files would find, so the window has a catalogue to open at
  // once.
  TSmallArchive() : TFixture("startup") {
    Archive.AddChunk(0, 7, 1, Bytes("seven one"));
    Archive.AddChunk(0, 3, 1, Bytes("three"));
    Archive.AddChunk(1, 7, 2, Bytes("seven two"));
    Archive.AddChunk(1, 1000010, 1, Bytes("names"));
    Archive.AddChunk(1, 5, 9, Bytes("five"));
    Archive.WriteRdbFolder(Rdb);
    WriteChunkCache(Home + "chunks.dat", Archive.DataScanEntries());
    WriteIdentsList(Home + "idents.lst", {{7, "Seven"}, {3, "Three"}});
    WriteConfig({{"General", "RdbFolder", Rdb}});
  }
  TArchiveBuilder Archive;
};

// RGB32 has no alpha, so a pixel read back compares equal to an opaque QColor. The image starts
// uninitialised, so what can be tested is what the widget paints over it.
QImage Snapshot(QWidget* Widget) {
  QImage Image(Widget->size(), QImage::Format_RGB32);
  Widget->render(&Image);
  return Image;
}

// How many pixels of Row's item have exactly Colour.
int PixelsOf(const QImage& Image, const QRect& Row, const QColor& Colour) {
  int Count = 0;
  // QRect's bottom and right are the last row and column inside the rectangle, so both loops
  // include them. The rectangle has to lie within the image.
  for (int Y = Row.top(); Y <= Row.bottom(); ++Y)
    for (int X = Row.left(); X <= Row.right(); ++X)
      Count += QColor(Image.pixel(X, Y)) == Colour;
  return Count;
}

// These are compared for exact equality, so blended pixels at the edges of a glyph count as none
// of them.
const QColor kSelectedBack(166, 202, 240);
const QColor kBack(220, 220, 220);
const QColor kDarkGrey(48, 48, 48);
const QColor kDarkRed(128, 48, 48);
const QColor kDarkBlue(32, 32, 128);

} // namespace

// Qt Test runs each private slot as one test, so a new test has to be declared in that section.
// What a window reads at start-up must be in its home folder before its constructor runs, which is
// why the fixtures come first in the tests.
class TStartupTest : public QObject {
  Q_OBJECT
private slots:
  void OpensTheCatalogueFromTheHomeFolder() {
    TSmallArchive Fixture;
    // Declared before the window so that it is already in place while the constructor runs.
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    QCOMPARE(Form.windowTitle(), QStringLiteral("Tolvane for Age of Conan 11.06.05"));
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
             QStringLiteral("while (!asleep()) sheep++;"));
    // The caption counts chunks, not idents: the two chunks of ident 7 make five entries out of
    // four idents.
    QCOMPARE(Named<TInfoPanel>(Form, "Info_Panel")->Caption(), QStringLiteral("5 Entries"));
    QCOMPARE(Form.Session().Files.Count(), size_t(2));
    QVERIFY(Boxes.Boxes.empty());

    // Rows in order of first appearance, the first one selected.
    const TIdentListModel* Model = &Form.Idents().Model();
    // The second chunk of 7 joins the row of the first, so five chunks give four rows and row 0
    // has a count of 2.
    QCOMPARE(Model->rowCount(), 4);
    const uint Idents[] = {7, 3, 1000010, 5};
    const int Counts[] = {2, 1, 1, 1};
    const char* Names[] = {"Seven", "Three", "Unknown", "Unknown"};
    for (int Row = 0; Row < 4; ++Row) {
      const QModelIndex Index = Model->index(Row);
      QCOMPARE(Model->data(Index, TIdentListModel::IdentRole).toUInt(), Idents[Row]);
      QCOMPARE(Model->data(Index, TIdentListModel::CountRole).toInt(), Counts[Row]);
      QCOMPARE(Model->data(Index, Qt::DisplayRole).toString(), QString::fromLatin1(Names[Row]));
    }
    QCOMPARE(Named<QListView>(Form, "Ident_List")->currentIndex().row(), 0);

    // Painted: the selected item light blue, the others light grey, each text in its colour.
    Form.ShowAsStored();
    // The row rectangles and the snapshot below depend on the list being laid out at its shown
    // size, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    const QImage Image = Snapshot(Named<QListView>(Form, "Ident_List")->viewport());
    auto RowRect = [&](int Row) {
      return Named<QListView>(Form, "Ident_List")->visualRect(Model->index(Row));
    };
    QCOMPARE(RowRect(1).height(), 32);
    // The sample lies two pixels in from the right edge and one below the top, in the item's
    // margin, where it meets the background and not the text.
    QCOMPARE(QColor(Image.pixel(RowRect(0).right() - 2, RowRect(0).top() + 1)), kSelectedBack);
    QCOMPARE(QColor(Image.pixel(RowRect(1).right() - 2, RowRect(1).top() + 1)), kBack);
    // Idents 7 and 3 have names and are grey. Both 1000010 and 5 read "Unknown", but 1000010 is
    // blue and 5 is red, so the ident takes precedence over the missing name.
    const QColor Expected[] = {kDarkGrey, kDarkGrey, kDarkBlue, kDarkRed};
    for (int Row = 0; Row < 4; ++Row) {
      // Smoothed text has few pixels of the pure colour, so more than ten is enough to prove it.
      // The loop after it requires that neither of the other two text colours occurs in the row at
      // all.
      QVERIFY2(PixelsOf(Image, RowRect(Row), Expected[Row]) > 10, qPrintable(QString::number(Row)));
      for (const QColor& Other : {kDarkGrey, kDarkBlue, kDarkRed})
        if (Other != Expected[Row])
          QCOMPARE(PixelsOf(Image, RowRect(Row), Other), 0);
    }
  }

  // The files read ahead on the second thread give the window the same start.
  void APreloadGivesTheSameStart() {
    TSmallArchive Fixture;
    // Written before either window opens, so that both starts read the same table and the lookup
    // of ident 7, id 2 below has something to find.
    WriteFileNameTable(Fixture.Home + "1000010.dat", {{7, {{2, "two.txt"}}}});
    TFormTolvane Plain(Fixture.Home);
    // The window is given the address of the preload. Declared first, the preload is destroyed
    // after the window.
    TStartupPreload Preload(Fixture.Home);
    TFormTolvane Preloaded(Fixture.Home, &Preload);
    QCOMPARE(Named<TInfoPanel>(Preloaded, "Info_Panel")->Caption(),
             Named<TInfoPanel>(Plain, "Info_Panel")->Caption());
    QCOMPARE(Preloaded.Session().Catalogue.ChunkCount, Plain.Session().Catalogue.ChunkCount);
    // The sizes are compared first: && stops there when they differ, so memcmp cannot read past
    // the end of the shorter table.
    QVERIFY(Preloaded.Session().Catalogue.ChunkEntries.size() ==
                Plain.Session().Catalogue.ChunkEntries.size() &&
            std::memcmp(Preloaded.Session().Catalogue.ChunkEntries.data(),
                        Plain.Session().Catalogue.ChunkEntries.data(),
                        Plain.Session().Catalogue.ChunkEntries.size() * sizeof(TChunkEntry)) == 0);
    QCOMPARE(Preloaded.Session().FileNames.LookupFileName(7, 2), std::string("two.txt"));
    QCOMPARE(Preloaded.Idents().Model().rowCount(), 4);
    // The same path with none of the files written: reading ahead must then end in an empty
    // catalogue and no name groups, not in an error.
    TFixture Empty("preloadempty");
    TStartupPreload Nothing(Empty.Home);
    TFormTolvane FirstRun(Empty.Home, &Nothing);
    QCOMPARE(Named<TInfoPanel>(FirstRun, "Info_Panel")->Caption(), QStringLiteral("0 Entries"));
    QCOMPARE(FirstRun.Session().FileNames.GroupCount(), size_t(0));
  }

  void FiguresLineUsesThousandsAndSixtyFourBits() {
    // The separator goes into the size but not into the ident, which stays 1000010 although it has
    // seven digits.
    QCOMPARE(IdentFiguresText({1000010, 1, 1234567}, QStringLiteral(",")),
             QStringLiteral("1000010  (1)  1,234,567 b"));
    // 12884901885 is three times 4294967295, the largest 32-bit size. A total kept in 32 bits
    // would wrap to 4294967293.
    QCOMPARE(IdentFiguresText({7, 3, 12884901885ull}, QStringLiteral(".")),
             QStringLiteral("7  (3)  12.884.901.885 b"));
    // The ident is tested before the name, so 1000010 keeps its own colour even when unnamed. The
    // match on "Unknown" is exact: lower case and an empty name both get the ordinary text colour.
    QCOMPARE(IdentTextColor(1000010, "Unknown"), kIdentFileNames);
    QCOMPARE(IdentTextColor(4, "Unknown"), kIdentUnknown);
    QCOMPARE(IdentTextColor(4, "unknown"), kIdentText);
    QCOMPARE(IdentTextColor(4, ""), kIdentText);
  }

  void FirstRunOpensAtTheDesignedSizeAndWritesEveryKey() {
    TFixture Fixture("firstrun");
    TMessageBoxScript Boxes;
    {
      // The inner block destroys the window before the stored files are checked.
      TFormTolvane Form(Fixture.Home);
      QCOMPARE(Named<TInfoPanel>(Form, "Info_Panel")->Caption(), QStringLiteral("0 Entries"));
      QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
               QStringLiteral("while (!asleep()) sheep++;"));
      QCOMPARE(Form.Idents().Model().rowCount(), 0);
      QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->model()->rowCount(), 0);
      QVERIFY(Named<QPlainTextEdit>(Form, "Rich1")->toPlainText().isEmpty());
      QCOMPARE(Form.size(), Form.DesignedSize());
      QCOMPARE(Form.DesignedSize().width(), 1140);
      // The menu bar's height depends on the style and font in use, so it is asked for and added
      // to the fixed 530.
      QCOMPARE(Form.DesignedSize().height(), 530 + Form.menuBar()->sizeHint().height());
      const QRect Screen = QGuiApplication::primaryScreen()->geometry();
      // The halves are rounded down separately, as the expected position requires. On a screen
      // 1920 wide starting at 0, the 1140 wide window lands at 960 - 570 = 390.
      QCOMPARE(Form.pos().x(), Screen.left() + Screen.width() / 2 - Form.width() / 2);
      QCOMPARE(Form.pos().y(), Screen.top() + Screen.height() / 2 - Form.height() / 2);
      QCOMPARE(Named<QWidget>(Form, "Progress_Panel")->geometry(), QRect(372, 231, 395, 68));
      QVERIFY(!Item(Form, "ScanHeaders1")->isChecked());
      QVERIFY(Item(Form, "EnableViewer1")->isChecked());
      Form.ShowAsStored();
      QVERIFY(QTest::qWaitForWindowExposed(&Form));
      // The widths are read after the window is shown, once the layout has given the lists their
      // places.
      QCOMPARE(Named<QListView>(Form, "Ident_List")->width(), 210);
      QCOMPARE(Named<QTreeView>(Form, "Chunk_ListView")->width(), 630);
      QVERIFY(Form.close());
    }
    QVERIFY(Boxes.Boxes.empty());
    QCOMPARE(Fixture.KeyCount("General"), size_t(8));
    QCOMPARE(Fixture.KeyCount("ColumnWidth"), size_t(8));
    QCOMPARE(Fixture.KeyCount("Window"), size_t(5));
    QCOMPARE(Fixture.Stored("General", "ChunkListViewFont"),
             std::string("Courier New,10,,$80000008"));
    QCOMPARE(Fixture.Stored("ColumnWidth", "7"), std::string("600"));
    QCOMPARE(Fixture.Stored("Window", "State"), std::string("0"));
    // An empty catalogue is saved as an empty catalogue.
    QCOMPARE(ReadFileBytes(Fixture.Home + "chunks.dat").size(), size_t(0));
  }

  void AKeyThatIsNoIntegerEndsTheStartUpWithAnErrorBox() {
    TSmallArchive Fixture;
    // Replaces the good list the fixture has just written. The bad key stands between two good
    // ones, so the test can tell what was read before it.
    WriteFileText(Fixture.Home + "idents.lst", "[idents]\n7=Seven\nabc=Letters\n3=Three\n");
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    QCOMPARE(Boxes.Boxes.size(), size_t(1));
    QCOMPARE(Boxes.Boxes[0].Text, std::string("'abc' is not a valid integer value"));
    QCOMPARE(Boxes.Boxes[0].Caption, std::string("Tolvane for Age of Conan 11.06.05"));
    QCOMPARE(Boxes.Boxes[0].Flags, kMbIconError);
    // The steps before it ran, the summary after it did not.
    QCOMPARE(Named<TInfoPanel>(Form, "Info_Panel")->Caption(), QStringLiteral("5 Entries"));
    // The line before the bad key was taken in and stays available after the error.
    QCOMPARE(Form.Session().IdentNames.LookupIdentName(7), std::string("Seven"));
    // The ident list is filled by the summary, so it stays empty although the catalogue has its
    // five entries.
    QCOMPARE(Form.Idents().Model().rowCount(), 0);
    Form.ShowAsStored();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
  }

  void MenusCarryTheirCaptionsAndShortcuts() {
    TFixture Fixture("menus");
    TFormTolvane Form(Fixture.Home);
    struct TItem {
      QAction* Action;
      const char* Caption;
      QKeySequence Shortcut;
    };
    const TItem Items[] = {
        {Item(Form, "About1"), "&About...", QKeySequence(Qt::Key_F1)},
        {Item(Form, "RDBFilesDetail1"), "RDB Files Detail...", QKeySequence(Qt::CTRL | Qt::Key_F1)},
        {Item(Form, "ExportFileNames1"), "Export File &Names...", QKeySequence()},
        {Item(Form, "Close1"), "&Close", QKeySequence(Qt::ALT | Qt::Key_Q)},
        {Item(Form, "SetRdbFolder1"), "Set RDB &Folder...", QKeySequence(Qt::Key_F9)},
        {Item(Form, "FindGameFolder1"), "Find &Game Folder", QKeySequence()},
        {Item(Form, "ScanRdbIndex1"), "Scan &RDB Index File", QKeySequence(Qt::Key_F5)},
        {Item(Form, "ScanFiles1"), "&Scan RDB Files", QKeySequence(Qt::Key_F6)},
        {Item(Form, "ScanHeaders1"), "Scan Headers (Slow)", QKeySequence()},
        {Item(Form, "HashContents1"), "&Hash Contents", QKeySequence()},
        {Item(Form, "HashChunks1"), "Hash &Chunks", QKeySequence()},
        {Item(Form, "KeepSnapshot1"), "&Keep Snapshot...", QKeySequence()},
        {Item(Form, "DeleteSnapshot1"), "&Delete Snapshot...", QKeySequence()},
        {Item(Form, "CompareWith1"), "Compare &With...", QKeySequence()},
        {Item(Form, "StopComparing1"), "Stop Com&paring", QKeySequence()},
        {Item(Form, "DumpChunkAndRun1"), "Dump Chunk and &Run", QKeySequence(Qt::Key_F3)},
        {Item(Form, "DumpChunks1"), "&Dump Chunks", QKeySequence(Qt::Key_F12)},
        {Item(Form, "DumpAsPng1"), "Dump as &PNG", QKeySequence()},
        {Item(Form, "DumpRawChunks1"), "Dump Raw &Chunks", QKeySequence(Qt::Key_F11)},
        {Item(Form, "ExportToFolder1"), "&Export To Folder...", QKeySequence()},
        {Item(Form, "ExportIdentFolders1"), "Export Into Ident Folders", QKeySequence()},
        {Item(Form, "ExportPng1"), "Export Pictures As PNG", QKeySequence()},
        {Item(Form, "DumpAllChunks1"), "Dump All Chunks", QKeySequence()},
        {Item(Form, "ExtractSpecial1"), "Extract 1000010:1 (Filenames)", QKeySequence()},
        {Item(Form, "ExtractSpecial2"), "Extract 1010013 (Multiple JPGs)", QKeySequence()},
        {Item(Form, "EnableViewer1"), "Enable Viewer", QKeySequence()},
        {Item(Form, "PreserveTextFmt1"), "&Preserve Text Formatting", QKeySequence()},
        {Item(Form, "IncludeHeader1"), "&Include Header", QKeySequence()},
    };
    // Inside this loop the variable Item hides the helper function Item(). After the loop the name
    // means the helper again.
    for (const TItem& Item : Items) {
      QCOMPARE(Item.Action->text(), QString::fromLatin1(Item.Caption));
      // A default-constructed QKeySequence is empty, so those rows assert that the action has no
      // shortcut.
      QCOMPARE(Item.Action->shortcut(), Item.Shortcut);
    }
    QStringList Menus;
    for (QAction* Menu : Form.menuBar()->actions())
      Menus << Menu->text();
    QCOMPARE(Menus, QStringList({"&Main", "&Scan", "Dump", "&Viewer"}));
    // actions() lists separators along with the items, so the totals include them and the
    // positions tested below count from 0.
    QCOMPARE(Named<QMenu>(Form, "Main1")->actions().size(), 6);
    QCOMPARE(Named<QMenu>(Form, "Scan1")->actions().size(), 15);
    QVERIFY(Named<QMenu>(Form, "Scan1")->actions()[8]->isSeparator());
    // The comparison's two items close the menu, after a separator; Stop only while comparing.
    QVERIFY(Named<QMenu>(Form, "Scan1")->actions()[12]->isSeparator());
    QVERIFY(!Item(Form, "StopComparing1")->isEnabled());
    QCOMPARE(Named<QMenu>(Form, "Dump1")->actions().size(), 12);
    QVERIFY(Named<QMenu>(Form, "Main1")->actions()[1]->isSeparator());
    QVERIFY(Named<QMenu>(Form, "Dump1")->actions()[7]->isSeparator());
    QVERIFY(Named<QMenu>(Form, "Dump1")->actions()[9]->isSeparator());
  }
};

// Supplies main() with the application object that widgets need. The moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TStartupTest)
#include "StartupTest.moc"
