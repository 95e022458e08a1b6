// Copying and dragging rows of the chunk list, in the real window on a small archive built in
// code: Ctrl+C copies the shown columns of the selected rows, the context menu's copy items give
// names, IDENT:ID selectors and offsets and repeat every item of the Dump menu, and a drag's data
// names dump files that are written only once a reader asks for them.

#include "tests/app/AppTestSupport.h"
#include "catalogue/CatalogueSource.h"
#include "catalogue/ChunkCache.h"
#include "app/ChunkDrag.h"
#include "extract/ChunkDump.h"
#include "app/ChunkListModel.h"
#include "app/ChunkRowsCopy.h"
#include "cli/Commands.h"
#include "ident/FileNameTable.h"
#include "catalogue/RdbFiles.h"
#include "support/PrintableText.h"
#include "support/Utf8Path.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QTest>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kIdent = 77;
constexpr char kIdentName[] = "Plain Things";

// The chunks of ident 77, in catalogue order: a name in Windows-1252, no name, a name holding a
// tab (behind an embedded header), a texture too short to convert, and one in a data file that
// is gone.
struct TChunkCase {
  uint8_t FileNumber;
  uint32_t Id;
  std::string Payload;
  bool EmbeddedHeader;
  std::string Name; // in the file-name table; empty: none
};
const std::vector<TChunkCase> kChunks = {
    {0, 1, "first chunk", false, "caf\xE9.txt"},
    {0, 2, "second", false, ""},
    {0, 3, "<x>third</x>", true, "tab\there.xml"},
    {0, 5, "FCTX", false, "broken.dds"},
    {1, 4, "gone", false, "gone.bin"},
};

QString Clipboard() {
  return QGuiApplication::clipboard()->text();
}

} // namespace

class TChunkCopyTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFixture> Fixture;
  std::unique_ptr<TFormTolvane> Form;
  std::unique_ptr<TMessageBoxScript> Boxes;

  QTreeView* View() const { return Named<QTreeView>(*Form, "Chunk_ListView"); }
  TChunkListModel& Model() const { return Form->Chunks().Model(); }
  const TChunkEntry& EntryOfRow(int Row) const {
    return Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(Model().EntryIndex(Row))];
  }
  TChunkRowsCopy& Copy() const { return *Named<TChunkRowsCopy>(*Form, "ChunkRowsCopy"); }
  TChunkDrag& Drag() const { return *Named<TChunkDrag>(*Form, "ChunkDrag"); }

  void Select(const std::vector<int>& Rows) {
    QItemSelection Selection;
    for (int Row : Rows)
      Selection.select(Model().index(Row, 0), Model().index(Row, Model().columnCount() - 1));
    View()->selectionModel()->select(Selection, QItemSelectionModel::ClearAndSelect);
  }

  // The row as the list shows it with "Hdr" hidden: RDB, Offset, Index, Size, Ext, Skip, Filename.
  QString ExpectedRow(int Row, const QString& Filename) const {
    const TChunkEntry& Entry = EntryOfRow(Row);
    const uint32_t FileNumber = Entry.FileNumber, Offset = Entry.Offset, Id = Entry.Id,
                   Size = Entry.Size;
    return QString::asprintf("%02u\t$%08X\t%u\t%u\t\t0\t", FileNumber, Offset, Id, Size) +
           Filename + QStringLiteral("\n"); // without the space the cell puts after it
  }

  // The path the dump of Row's chunk goes to, as the core names it.
  std::string DumpPathOfRow(int Row) const {
    const TChunkEntry& Entry = EntryOfRow(Row);
    const uint32_t Id = Entry.Id;
    const auto Path = DumpFilePath(Fixture->Home, Entry, kIdentName,
                                   Form->Session().FileNames.LookupFileName(kIdent, Id), false);
    return Path ? *Path : std::string();
  }

  void OpenWindow() {
    Form = std::make_unique<TFormTolvane>(Fixture->Home);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    QCOMPARE(Model().rowCount(), int(kChunks.size()));
  }

private slots:
  void init() {
    Fixture = std::make_unique<TFixture>("chunkcopy");
    Boxes = std::make_unique<TMessageBoxScript>();
    TArchiveBuilder Archive;
    std::vector<TNameEntry> Names;
    for (const TChunkCase& Chunk : kChunks) {
      Archive.AddChunk(Chunk.FileNumber, kIdent, Chunk.Id, Bytes(Chunk.Payload),
                       Chunk.EmbeddedHeader);
      if (!Chunk.Name.empty())
        Names.emplace_back(Chunk.Id, Chunk.Name);
    }
    Archive.WriteRdbFolder(Fixture->Rdb);
    fs::remove(RdbFileName(Fixture->Rdb, 1));
    WriteChunkCache(Fixture->Home + kChunkCacheName, Archive.DataScanEntries());
    Fixture->WriteConfig({{"General", "RdbFolder", Fixture->Rdb}});
    WriteIdentsList(Fixture->Home + "idents.lst", {{kIdent, kIdentName}});
    WriteFileNameTable(Fixture->Home + kFileNameTableName, {TNameGroup(kIdent, Names)});
    OpenWindow();
  }

  void cleanup() {
    Form.reset();
    Boxes.reset();
    Fixture.reset();
  }

  // Ctrl+C: the selected rows in the list's order, hidden columns left out, a control character
  // of a name as its picture; with the whole catalogue searched, "Ident" comes first.
  void CtrlCCopiesTheShownColumnsOfTheSelectedRows() {
    View()->header()->setSectionHidden(ccHdr, true);
    Select({2, 0});
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Clipboard(), ExpectedRow(0, QStringLiteral("caf\u00E9.txt")) +
                              ExpectedRow(2, QStringLiteral("tab\u2409here.xml")));

    // With nothing selected the key copies nothing, not even the current cell.
    View()->setCurrentIndex(Model().index(1, 0));
    View()->selectionModel()->clearSelection();
    QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Clipboard(), ExpectedRow(0, QStringLiteral("caf\u00E9.txt")) +
                              ExpectedRow(2, QStringLiteral("tab\u2409here.xml")));

    View()->header()->setSectionHidden(ccHdr, false);
    Named<QCheckBox>(*Form, "SearchAll_Check")->setChecked(true);
    QTRY_COMPARE(Named<QLabel>(*Form, "Info_Label")->text(),
                 QString::number(kChunks.size()) + QStringLiteral(" Chunks Found"));
    QVERIFY(!View()->header()->isSectionHidden(ccIdent));
    Select({1});
    QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier);
    const QStringList Cells = Clipboard().split(QLatin1Char('\t'));
    QCOMPARE(Cells.size(), kFoundColumnCount);
    QCOMPARE(Cells.front(), QStringLiteral("77"));
    QCOMPARE(Cells.back(), QStringLiteral("\n")); // no name: an empty cell
  }

  // What the clipboard gets of a name is what tolvane-cli prints of it: an ESC and a DEL as
  // their pictures, a byte Windows-1252 leaves undefined (a C1 code) as U+FFFD.
  void ControlsOfANameAreCopiedAsTheCliPrintsThem() {
    TFileNameTable& Names = Form->Session().FileNames;
    const std::string Name = "a\x9D\x1B\x7F.txt";
    TFileNameEntry Renamed;
    Renamed.Id = 1;
    std::copy(Name.begin(), Name.end(), Renamed.Name);
    Names.FileNameTable = {TFileNames{kIdent, {Renamed}}};
    Names.Reindex(); // the loaded names give way to this one
    const QString Shown = QStringLiteral("a\uFFFD\u241B\u2421.txt");
    QCOMPARE(QString::fromStdString(Utf8ForOutput(Name, TOutputKind::Field)), Shown);
    Select({0});
    Item(*Form, "CopyName1")->trigger();
    QCOMPARE(Clipboard(), Shown);
    Item(*Form, "CopyRows1")->trigger();
    QVERIFY2(Clipboard().endsWith(QStringLiteral("\t") + Shown + QStringLiteral("\n")),
             qPrintable(Clipboard()));
  }

  // Each copy item's text and when it is enabled, the viewer off.
  void CopyItemsGiveTheirTexts() {
    Item(*Form, "EnableViewer1")->trigger();
    QVERIFY(!Item(*Form, "EnableViewer1")->isChecked());
    struct TCase {
      const char* Item;
      std::vector<int> Rows;
      bool Enabled;
      QString Text; // what the clipboard holds afterwards
    };
    const uint32_t Offset2 = EntryOfRow(2).Offset;
    const QString Before = QStringLiteral("before");
    const std::vector<TCase> Cases = {
        {"CopyName1", {0}, true, QStringLiteral("caf\u00E9.txt")},
        {"CopyName1", {0, 1, 2}, true, QStringLiteral("caf\u00E9.txt\ntab\u2409here.xml")},
        {"CopyName1", {1}, false, Before},
        {"CopyName1", {}, false, Before},
        {"CopyIdentId1", {0, 1, 3}, true, QStringLiteral("77:1\n77:2\n77:5")},
        {"CopyIdentId1", {}, false, Before},
        {"CopyOffset1", {2}, true, QString::asprintf("$%08X", Offset2)},
        {"CopyOffset1", {}, false, Before},
        {"CopyRows1", {}, false, Before},
    };
    for (const TCase& Case : Cases) {
      Select(Case.Rows);
      QGuiApplication::clipboard()->setText(Before);
      const std::unique_ptr<QMenu> Menu(Copy().MakeContextMenu(View()));
      QAction* Action = Item(*Form, Case.Item);
      QVERIFY2(Menu->actions().contains(Action), Case.Item);
      QVERIFY2(Action->isEnabled() == Case.Enabled, Case.Item);
      if (Case.Enabled)
        Action->trigger();
      QCOMPARE(Clipboard(), Case.Text);
    }
    // The offset is the list's own text, and the selectors are what tolvane-cli takes.
    QCOMPARE(QString::asprintf("$%08X", Offset2), Model().index(2, ccOffset).data().toString());
    Select({4});
    Item(*Form, "CopyIdentId1")->trigger();
    const auto Selection = ParseSelection(Clipboard().toStdString());
    QVERIFY(Selection && Selection->Ident == kIdent && Selection->Id == 4u);
  }

  // The context menu holds the Dump menu's own items, also one added after the panel was made.
  void ContextMenuRepeatsTheDumpMenu() {
    QMenu* DumpMenu = Named<QMenu>(*Form, "Dump1");
    auto* Later = DumpMenu->addAction(QStringLiteral("Added later"));
    Later->setObjectName(QStringLiteral("AddedLater1"));
    Select({0});
    const std::unique_ptr<QMenu> Menu(Copy().MakeContextMenu(View()));
    const QList<QAction*> Shown = Menu->actions();
    for (QAction* Action : DumpMenu->actions())
      QVERIFY2(Shown.contains(Action), qPrintable(Action->objectName()));
    QVERIFY(Shown.contains(Item(*Form, "DumpChunks1")) && Shown.contains(Later));

    // Triggered from the menu, a dump item dumps the selection.
    Item(*Form, "DumpChunks1")->trigger();
    QVERIFY(fs::exists(PathFromUtf8(DumpPathOfRow(0))));
  }

  // The drag's data: the rows' text at once, the dump files only when the URLs are asked for,
  // those that were written in the list's order with the content's bytes, and no second dump.
  void DragDataDumpsTheRowsWhenAsked() {
    Select({0, 1, 2, 3, 4});
    const std::unique_ptr<QMimeData> Data(Drag().MakeMimeData());
    QVERIFY(Data);
    QCOMPARE(Data->formats().value(0), QStringLiteral("text/uri-list"));
    QVERIFY(Data->hasText());
    QCOMPARE(Data->text(), ChunkRowsText(*View(), {0, 1, 2, 3, 4}));
    QVERIFY(!fs::exists(Fixture->Home + kDumpsFolderName));

    const QList<QUrl> Urls = Data->urls();
    // Probed by the dump, as Dump Chunks probes: the file names carry the extension found.
    QCOMPARE(Model().index(2, ccSkip).data().toString(), QStringLiteral("12"));
    QList<QUrl> Expected;
    // Nothing written for the texture that does not convert, nor from the data file gone; nor,
    // on Windows, under the name holding a tab, which Windows does not take.
    QVERIFY(!DumpPathOfRow(3).empty() && !fs::exists(PathFromUtf8(DumpPathOfRow(3))));
    std::vector<int> Written = {0, 1};
    if (IsSafeNamePart(kChunks[2].Name))
      Written.push_back(2);
    for (int Row : Written)
      Expected.push_back(QUrl::fromLocalFile(QString::fromStdString(DumpPathOfRow(Row))));
    QCOMPARE(Urls, Expected);
    for (int Row : Written) {
      const TBytes Written = ReadFileBytes(DumpPathOfRow(Row));
      QCOMPARE(std::string(Written.begin(), Written.end()),
               kChunks[static_cast<size_t>(Row)].Payload);
    }
    QByteArray UriList;
    for (const QUrl& Url : Expected)
      UriList += Url.toEncoded() + "\r\n";
    QCOMPARE(Data->data(QStringLiteral("text/uri-list")), UriList);

    fs::remove(PathFromUtf8(DumpPathOfRow(0)));
    QCOMPARE(Data->urls(), Expected);
    QVERIFY(!fs::exists(PathFromUtf8(DumpPathOfRow(0))));

    Select({});
    QVERIFY(!Drag().MakeMimeData());
  }

  // From a catalogue that no longer matches its data files the rows go as text only.
  void AStaleCatalogueDragsTextOnly() {
    Form.reset();
    TRdbFileSet Files;
    Files.RdbFolder = Fixture->Rdb;
    OpenRdbFiles(Files);
    QVERIFY(SaveCatalogueSource(DescribeRdbFiles(Files, true), Fixture->Home));
    std::ofstream(RdbFileName(Fixture->Rdb, 0), std::ios::binary | std::ios::app) << "update";
    OpenWindow();
    Select({0});
    const std::unique_ptr<QMimeData> Data(Drag().MakeMimeData());
    QVERIFY(Data->hasText() && !Data->hasUrls());
    QVERIFY(Data->urls().isEmpty());
    QVERIFY(!fs::exists(Fixture->Home + kDumpsFolderName));
    QVERIFY(Named<QLabel>(*Form, "Info_Label")->text().contains("text only"));
  }

  // A drag starts only past the start distance from a press on a selected row; a press on
  // another row still selects by dragging, and busy mode starts no drag.
  void DragStartsFromASelectedRowOnly() {
    struct TCase {
      const char* Name;
      int PressRow;
      int MoveToRow; // the same row: a move of a pixel, below the start distance
      bool Busy;
      bool Dragged;
      std::vector<int> SelectedAfter;
    };
    const std::vector<TCase> Cases = {
        {"selected row", 1, 3, false, true, {0, 1}},
        {"short move", 1, 1, false, false, {1}}, // a click on it
        {"unselected row", 2, 3, false, false, {2, 3}},
        {"busy", 1, 3, true, false, {0, 1}},
    };
    QString DraggedText;
    Drag().RunDrag = [&DraggedText](QMimeData* Data) {
      DraggedText = Data->text();
      delete Data;
    };
    QWidget* Viewport = View()->viewport();
    auto Centre = [this](int Row) { return View()->visualRect(Model().index(Row, 1)).center(); };
    for (const TCase& Case : Cases) {
      Select({0, 1});
      DraggedText.clear();
      Item(*Form, "DumpChunks1")->setEnabled(!Case.Busy);
      QTest::mousePress(Viewport, Qt::LeftButton, {}, Centre(Case.PressRow));
      // A move below the start distance first: the selection must not change on it.
      const QPoint Short = Centre(Case.PressRow) + QPoint(1, 0);
      QTest::mouseMove(Viewport, Short);
      const QPoint To = Case.MoveToRow == Case.PressRow ? Short : Centre(Case.MoveToRow);
      QTest::mouseMove(Viewport, To);
      if (!Case.Dragged) // a started drag has had the release
        QTest::mouseRelease(Viewport, Qt::LeftButton, {}, To);
      QCOMPARE(DraggedText.isEmpty(), !Case.Dragged);
      if (Case.Dragged)
        QCOMPARE(DraggedText, ChunkRowsText(*View(), {0, 1}));
      QVERIFY2(Form->Chunks().SelectedRows() == Case.SelectedAfter, Case.Name);
    }
    Item(*Form, "DumpChunks1")->setEnabled(true);
  }
};

QTEST_MAIN(TChunkCopyTest)
#include "ChunkCopyTest.moc"
