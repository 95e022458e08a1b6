// The search field over the chunk list, in the real window on the demo archive: typing finds
// rows in the chosen ident or in the whole catalogue, the count shows in the status line, a bad
// pattern is reported beside the field, the found rows are dumped like any others, and the
// keys Ctrl+F, Ctrl+Shift+F and Esc do what the field's tooltip says.

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkCache.h"
#include "app/ChunkListModel.h"
#include "tests/builder/DemoArchive.h"
#include "ident/FileNameTable.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

// Types into the search field of a real window and compares the rows shown with an expectation
// worked out separately. The expected side walks the catalogue and looks up each file name; the
// shown side reads the entry indices out of the chunk list's model. Both come as ascending
// catalogue indices, so the list's sort order doesn't matter. Results appear some time after the
// typing, so the tests wait for them instead of checking at once. Each test gets its own demo
// installation and form.
std::string Lower(std::string Text) {
  for (char& Char : Text)
    Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
  return Text;
}


} // namespace

class TSearchTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFixture> Fixture;
  // Declared after the fixture and so destroyed before it, as the form works on files in the
  // fixture's folder.
  std::unique_ptr<TFormTolvane> Form;

  QLineEdit* Edit() const { return Named<QLineEdit>(*Form, "Search_Edit"); }
  QCheckBox* All() const { return Named<QCheckBox>(*Form, "SearchAll_Check"); }
  int Rows() const { return Form->Chunks().Model().rowCount(); }
  QString Status() const { return Named<QLabel>(*Form, "Info_Label")->text(); }

  // Catalogue indices whose file name holds Word (any case), within Ident unless it is 0.
  std::vector<int32_t> NamedWith(const std::string& Word, uint32_t Ident = 0) {
    const TCatalogue& Catalogue = Form->Session().Catalogue;
    std::vector<int32_t> Found;
    for (size_t i = 0; i < Catalogue.ValidCount(); ++i) {
      const TChunkEntry& Entry = Catalogue.ChunkEntries[i];
      const std::string Name = Form->Session().FileNames.LookupFileName(Entry.Ident, Entry.Id);
      // Only the name is lowered, so Word has to be passed in lower case or it finds nothing.
      if ((Ident == 0 || Entry.Ident == Ident) && Lower(Name).find(Word) != std::string::npos)
        Found.push_back(static_cast<int32_t>(i));
    }
    return Found;
  }

  std::vector<int32_t> ShownEntries() const {
    std::vector<int32_t> Entries;
    for (int Row = 0; Row < Rows(); ++Row)
      Entries.push_back(Form->Chunks().Model().EntryIndex(Row));
    // Rows follow the list's sorting, while NamedWith yields catalogue order; sorting makes the
    // two comparable.
    std::sort(Entries.begin(), Entries.end());
    return Entries;
  }


private slots:
  // Qt Test calls this before each test function and skips the function if a check in here fails.
  void init() {
    Fixture = std::make_unique<TFixture>("search");
    const TDemoInstallation Installed =
        WriteDemoInstallation(Fixture->Home, Fixture->Rdb, TestPayload);
    QVERIFY(Installed.Written);
    // The cache gives the window a filled catalogue at once, without a scan. It has to be written
    // before the form is built.
    WriteChunkCache(Fixture->Home + kChunkCacheName,
                    MakeDemoArchive(TestPayload).Archive.DataScanEntries());
    Form = std::make_unique<TFormTolvane>(Fixture->Home);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    // A widget reports keyboard focus only in the active window, which the hasFocus() checks
    // depend on.
    Form->activateWindow();
  }

  void cleanup() {
    // The form goes first, while its folder still exists.
    Form.reset();
    Fixture.reset();
  }

  void TypingFiltersTheChosenIdent() {
    ChooseIdent(*Form, kDemoIdentTextures);
    const int AllRows = Rows();
    const std::vector<int32_t> Expected = NamedWith("sky", kDemoIdentTextures);
    QVERIFY(Expected.size() > 1 && static_cast<int>(Expected.size()) < AllRows);
    // A selected row that the search keeps stays selected.
    auto* View = Named<QTreeView>(*Form, "Chunk_ListView");
    for (int Row = 0; Row < Rows(); ++Row)
      if (Form->Chunks().Model().EntryIndex(Row) == Expected[1])
        View->selectionModel()->select(Form->Chunks().Model().index(Row, 0),
                                       QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
    QTest::keyClicks(Edit(), QStringLiteral("SKY"));
    QTRY_COMPARE(ShownEntries(), Expected);
    QCOMPARE(Form->Chunks().SelectedEntries(), std::vector<int32_t>{Expected[1]});
    QCOMPARE(Status(), QString::number(Expected.size()) + QStringLiteral(" Chunks Found"));
    QVERIFY(Named<QTreeView>(*Form, "Chunk_ListView")->header()->isSectionHidden(ccIdent));

    // Esc empties the field: the ident's own rows again.
    Edit()->setFocus();
    QTest::keyClick(Edit(), Qt::Key_Escape);
    QCOMPARE(Edit()->text(), QString());
    QTRY_COMPARE(Rows(), AllRows);
  }

  void TheWholeCatalogueShowsTheIdentColumnAndDumpsTheFoundRows() {
    ChooseIdent(*Form, kDemoIdentSounds);
    QTest::keyClick(Form.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(All()->isChecked());
    QTRY_VERIFY(Edit()->hasFocus());
    QTest::keyClicks(Edit(), QStringLiteral("001"));
    const std::vector<int32_t> Expected = NamedWith("001");
    std::set<uint32_t> Idents;
    for (int32_t Entry : Expected) {
      const uint32_t Ident =
          Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(Entry)].Ident;
      Idents.insert(Ident); // a copy: the entry is packed
    }
    QVERIFY(Idents.size() > 1); // the case spans idents
    QTRY_COMPARE(ShownEntries(), Expected);
    QHeaderView* Header = Named<QTreeView>(*Form, "Chunk_ListView")->header();
    QVERIFY(!Header->isSectionHidden(ccIdent));
    QCOMPARE(Header->visualIndex(ccIdent), 0);
    const QModelIndex First = Form->Chunks().Model().index(0, ccIdent);
    const int32_t FirstEntry = Form->Chunks().Model().EntryIndex(0);
    QCOMPARE(First.data().toString(),
             QString::number(
                 Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(FirstEntry)].Ident));

    // The found rows are dumped like any others: one file each.
    TMessageBoxScript Boxes;
    Named<QTreeView>(*Form, "Chunk_ListView")->selectAll();
    Item(*Form, "DumpRawChunks1")->trigger();
    QCOMPARE(CountFiles(Fixture->Home + "Dumps"), static_cast<int>(Expected.size()));

    // Choosing an ident narrows the search to it.
    ChooseIdent(*Form, kDemoIdentDdsFiles);
    QVERIFY(!All()->isChecked());
    QTRY_COMPARE(ShownEntries(), NamedWith("001", kDemoIdentDdsFiles));
    QVERIFY(Header->isSectionHidden(ccIdent));
  }

  void ABadQueryIsShownBesideTheFieldAndTheRowsStay() {
    ChooseIdent(*Form, kDemoIdentTextures);
    QTest::keyClicks(Edit(), QStringLiteral("sky"));
    const std::vector<int32_t> Expected = NamedWith("sky", kDemoIdentTextures);
    QTRY_COMPARE(ShownEntries(), Expected);
    QTest::keyClicks(Edit(), QStringLiteral(" /(/"));
    QTRY_VERIFY(Named<QLabel>(*Form, "Search_Error")->text().startsWith("Bad pattern /(/"));
    QCOMPARE(ShownEntries(), Expected);
    QTest::keyClicks(Edit(), QStringLiteral("x"));
    QVERIFY(Named<QLabel>(*Form, "Search_Error")->text().contains("no closing /"));
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    QTRY_COMPARE(Named<QLabel>(*Form, "Search_Error")->text(), QString());
    QCOMPARE(Edit()->text(), QStringLiteral("sky "));
    QTRY_COMPARE(ShownEntries(), Expected);
    // A character no name can hold is said as typed, never read as a '?' ("maybe" in /z?/).
    Edit()->insert(QString::fromUtf8("/z\u0109/")); // keyClicks takes Latin-1 only
    QTRY_VERIFY(Named<QLabel>(*Form, "Search_Error")
                    ->text()
                    .startsWith(QString::fromUtf8("No name holds \u0109:")));
    QCOMPARE(ShownEntries(), Expected);
  }

  void CtrlFFocusesTheField() {
    // Puts the focus elsewhere first, so that finding it in the field proves the key moved it.
    Named<QTreeView>(*Form, "Chunk_ListView")->setFocus();
    QTest::keyClick(Form.get(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(Edit()->hasFocus());
    // Without Shift the search stays within the chosen ident.
    QVERIFY(!All()->isChecked());
  }
};

QTEST_MAIN(TSearchTest)
#include "SearchTest.moc"
