// The comparison with a snapshot in the real window: an archive is kept as a snapshot, then
// changed (a chunk added, one removed, one changed, one moved, an ident gone) and rescanned;
// Compare With shows the counts per ident, the Change column, the removed rows greyed from the
// snapshot (never read from the data files as they are now), the change: filters, dumps that
// skip the removed rows; Stop Comparing and a rescan end it. The chooser on its own too.

#include "app/ChunkDumpActions.h"
#include "app/ChunkListModel.h"
#include "app/ChunkRowsCopy.h"
#include "app/ContentStage.h"
#include "app/FontColor.h"
#include "app/Gallery.h"
#include "app/Thumbnails.h"
#include "app/IdentList.h"
#include "app/SnapshotChooser.h"
#include "catalogue/ChunkCache.h"
#include "extract/DumpCommands.h"
#include "session/Comparison.h"
#include "session/Snapshots.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPlainIdent = 77;
constexpr uint32_t kGoneIdent = 88;    // only the snapshot has it
constexpr uint32_t kPictureIdent = 99; // only the snapshot has its one picture

TBytes Text(const std::string& Value) {
  return TBytes(Value.begin(), Value.end());
}

// Every dumped file's bytes, as text.
std::multiset<std::string> DumpedTexts(const std::string& Folder) {
  std::multiset<std::string> Texts;
  if (fs::exists(Folder))
    for (const auto& Item : fs::recursive_directory_iterator(Folder))
      if (Item.is_regular_file()) {
        const TBytes Bytes = ReadFileBytes(Item.path().string());
        Texts.insert(std::string(Bytes.begin(), Bytes.end()));
      }
  return Texts;
}

} // namespace

class TDiffViewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTempFolder> Temp;
  std::string Home;
  std::string Rdb;
  std::vector<TBoxRecord> Boxes;
  TMessageBoxHandler OldBoxes;
  std::string Snapshot; // its name
  std::unique_ptr<TFormTolvane> Form;
  size_t SnapshotsOffered = 0;
  std::string Chosen; // what the chooser answers; empty: cancelled

  TChunkListModel& Model() const { return Form->Chunks().Model(); }
  QString Status() const { return Named<QLabel>(*Form, "Info_Label")->text(); }
  QString Viewer() const { return Named<QPlainTextEdit>(*Form, "Rich1")->toPlainText(); }
  QLineEdit* Edit() const { return Named<QLineEdit>(*Form, "Search_Edit"); }

  // Before: ids 1 to 4 of the plain ident in one file, and the ident that goes. After: 1 where
  // it was, 2 gone, 3 grown (changed, and only sizes tell here: no hashes), 4 pushed along
  // (moved), 5 new. 4 lies now where 2 lay.
  static TArchiveBuilder Before() {
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kPlainIdent, 1, Text("alpha"));
    Archive.AddChunk(0, kPlainIdent, 2, Text("beta-was-here"));
    Archive.AddChunk(0, kPlainIdent, 3, Text("gamma"));
    Archive.AddChunk(0, kPlainIdent, 4, Text("delta"));
    Archive.AddChunk(0, kGoneIdent, 1, Text("gone"));
    Archive.AddChunk(0, kPictureIdent, 7, Text("\x89PNG, and then some"));
    return Archive;
  }
  static TArchiveBuilder After() {
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kPlainIdent, 1, Text("alpha"));
    Archive.AddChunk(0, kPlainIdent, 4, Text("delta"));
    Archive.AddChunk(0, kPlainIdent, 3, Text("gamma, grown"));
    Archive.AddChunk(0, kPlainIdent, 5, Text("epsilon"));
    return Archive;
  }

  void Rescan() {
    Item(*Form, "ScanFiles1")->trigger(); // "Continue Scan?" is answered OK
  }

  void ShowIdent(uint32_t Ident) { QVERIFY2(ChooseIdent(*Form, Ident), "no such ident listed"); }
  int IdentRow(uint32_t Ident) const {
    const auto& Summaries = Form->Idents().Summaries();
    for (size_t Row = 0; Row < Summaries.size(); ++Row)
      if (Summaries[Row].Ident == Ident)
        return static_cast<int>(Row);
    return -1;
  }

  // The rows by the id they show: their Change cell, and whether they are removed ones.
  std::map<QString, QString> ChangeById() const {
    std::map<QString, QString> Changes;
    for (int Row = 0; Row < Model().rowCount(); ++Row)
      Changes[Model().index(Row, ccIndex).data().toString().trimmed()] =
          Model().index(Row, kChangeColumn).data().toString();
    return Changes;
  }
  int RowOfId(const QString& Id) const {
    for (int Row = 0; Row < Model().rowCount(); ++Row)
      if (Model().index(Row, ccIndex).data().toString().trimmed() == Id)
        return Row;
    return -1;
  }
  void SelectRow(int Row) {
    QTreeView* View = Named<QTreeView>(*Form, "Chunk_ListView");
    View->selectionModel()->select(Model().index(Row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    View->setCurrentIndex(Model().index(Row, 0));
  }

  bool Compare() {
    Item(*Form, "CompareWith1")->trigger();
    return QTest::qWaitFor([this] { return !Form->ComparisonPending(); }, 10000) &&
           Form->Comparison() != nullptr;
  }

  // Types Query and waits for its rows (found on the pool) or its error.
  void Search(const QString& Query, bool All = false) {
    Form->BusyHost().SetStatus("");
    {
      const QSignalBlocker Quiet(Named<QCheckBox>(*Form, "SearchAll_Check"));
      Named<QCheckBox>(*Form, "SearchAll_Check")->setChecked(All);
    }
    Edit()->setText(Query);
    QTRY_VERIFY(Status().endsWith("Found") ||
                !Named<QLabel>(*Form, "Search_Error")->text().isEmpty());
    QTRY_VERIFY(!Form->Chunks().ContentSearch().Pending());
  }

private slots:
  void init() {
    Temp = std::make_unique<TTempFolder>("diffview");
    Home = Temp->SubFolder("home");
    Rdb = Temp->SubFolder("rdb");
    Boxes.clear();
    OldBoxes = SetMessageBoxHandler(
        [this](const std::string& Text, const std::string& Caption, uint32_t, THandle) {
          Boxes.push_back({Text, Caption});
          return kIdOk;
        });
    TArchiveBuilder Old = Before();
    Old.WriteRdbFolder(Rdb);
    WriteConfigIni(Home + "config.ini", {{"General", "RdbFolder", Rdb}});
    // Its picture was probed before the update: the gallery would show it.
    TChunkEntryTable Entries = Old.DataScanEntries();
    for (TChunkEntry& Entry : Entries)
      if (Entry.Ident == kPictureIdent) {
        std::memcpy(Entry.Signature, "\x89PNG", 4);
        std::memcpy(Entry.Extension, "png", 4);
      }
    WriteChunkCache(Home + kChunkCacheName, Entries);
    TSnapshotRequest Request;
    Request.Label = "before";
    std::string Why;
    const auto Made = MakeSnapshot(Home, Request, &Why);
    QVERIFY2(Made.has_value(), Why.c_str());
    Snapshot = *Made;
    // The game updated: the files change under the catalogue, which a scan then rebuilds.
    for (const char* Name : {"00.rdbdata", "le.idx"})
      fs::remove(Rdb + Name);
    After().WriteRdbFolder(Rdb);

    Form = std::make_unique<TFormTolvane>(Home);
    Chosen = Snapshot;
    Form->SetSnapshotChooser([this](QWidget*, const std::vector<TSnapshotInfo>& Offered,
                                    const QString&, const QString&) -> std::optional<std::string> {
      SnapshotsOffered = Offered.size();
      return Chosen.empty() ? std::nullopt : std::optional<std::string>(Chosen);
    });
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Rescan();
    QCOMPARE(Form->Session().Catalogue.ValidCount(), size_t{4});
  }
  void cleanup() {
    Form.reset();
    SetMessageBoxHandler(OldBoxes);
    Temp.reset();
  }

  // The counts in the status line, per ident in the list, and a row each in the Change column.
  void ShowsTheChangesPerIdentAndPerRow() {
    QVERIFY(!Item(*Form, "StopComparing1")->isEnabled());
    QVERIFY(Compare());
    QCOMPARE(SnapshotsOffered, size_t{1});
    QVERIFY(Item(*Form, "StopComparing1")->isEnabled());
    QVERIFY2(Status().startsWith("Compared with " + QString::fromStdString(Snapshot) +
                                 ": 1 added, 3 removed, 1 changed, 1 moved, 0 renamed"),
             qPrintable(Status()));
    QVERIFY2(Status().contains("compared by sizes and places only"), qPrintable(Status()));

    const TIdentListModel& Idents = Form->Idents().Model();
    const int Plain = IdentRow(kPlainIdent);
    const int Gone = IdentRow(kGoneIdent);
    QVERIFY(Plain >= 0 && Gone >= 0);
    QCOMPARE(Idents.index(Plain).data(TIdentListModel::ChangedRole).toInt(), 3); // +5 -2 ~3
    QCOMPARE(Idents.index(Gone).data(TIdentListModel::ChangedRole).toInt(), 1);
    QCOMPARE(Idents.index(Gone).data(TIdentListModel::CountRole).toInt(), 0);
    QCOMPARE(IdentChangesText(3), QStringLiteral("  [3 changed]"));
    QCOMPARE(IdentChangesText(0), QString());

    ShowIdent(kPlainIdent);
    QVERIFY(!Named<QTreeView>(*Form, "Chunk_ListView")->header()->isSectionHidden(kChangeColumn));
    const std::map<QString, QString> Expected = {
        {"1", ""}, {"2", "removed"}, {"3", "changed"}, {"4", "moved"}, {"5", "added"}};
    QCOMPARE(ChangeById(), Expected);
    QCOMPARE(Model().RemovedRowCount(), 1);

    // The ident only the snapshot has lists its removed chunk.
    ShowIdent(kGoneIdent);
    QCOMPARE(Model().rowCount(), 1);
    QVERIFY(Model().IsRemovedRow(0));
    QCOMPARE(Model().index(0, ccSize).data().toString().trimmed(), QStringLiteral("4"));
  }

  // A removed row: greyed, its cells the snapshot's, no catalogue index; selected, it says it
  // was removed and reads nothing, not even what the data file now holds at its old offset.
  void ARemovedRowIsGreyedAndReadsNothing() {
    QVERIFY(Compare());
    ShowIdent(kPlainIdent);
    const int Removed = RowOfId("2");
    const int Kept = RowOfId("1");
    QVERIFY(Removed >= 0 && Kept >= 0);
    QVERIFY(Model().IsRemovedRow(Removed));
    QCOMPARE(Model().EntryIndex(Removed), -1);
    QCOMPARE(Model().index(Removed, 0).data(TChunkListModel::EntryIndexRole).toInt(), -1);
    QCOMPARE(Model().index(Removed, ccSize).data().toString().trimmed(), QStringLiteral("13"));
    QCOMPARE(Model().index(Removed, ccOffset).data(Qt::ForegroundRole).value<QColor>(),
             WinColorToQColor(kRemovedRowText, QPalette()));
    QVERIFY(!Model().index(Kept, ccOffset).data(Qt::ForegroundRole).isValid());

    // Copied, its line is the snapshot's entry, its change last (the visible columns' order).
    const QStringList Copied =
        ChunkRowsText(*Named<QTreeView>(*Form, "Chunk_ListView"), {Removed}).split('\t');
    QVERIFY2(Copied.size() > 4 && Copied.contains("13") && Copied.contains("2") &&
                 Copied.back().trimmed() == "removed",
             qPrintable(Copied.join('|')));

    SelectRow(Removed);
    QVERIFY2(Viewer().startsWith("Removed"), qPrintable(Viewer()));
    QVERIFY(!Viewer().contains("delta")); // id 4's bytes lie at id 2's old offset now
    QVERIFY(Form->Chunks().SelectedEntries().empty());
    QCOMPARE(Form->Chunks().SelectedRemovedCount(), 1);
    // A current row next still shows its bytes.
    SelectRow(Kept);
    QCOMPARE(Viewer(), QStringLiteral("alpha"));

    // Sorted, the removed rows stay after the others, in the order asked, and a selected one
    // stays selected: not the current row that has its index in the other catalogue.
    SelectRow(RowOfId("2"));
    Model().SortByKey(TSortKey{ccSize, true});
    QCOMPARE(Model().RemovedRowCount(), 1);
    QVERIFY(Model().IsRemovedRow(Model().rowCount() - 1));
    const QModelIndexList Selected =
        Named<QTreeView>(*Form, "Chunk_ListView")->selectionModel()->selectedRows();
    QCOMPARE(Selected.size(), 1);
    QVERIFY(Model().IsRemovedRow(Selected.front().row()));
    QCOMPARE(Model().index(Selected.front().row(), ccIndex).data().toString().trimmed(),
             QStringLiteral("2"));
    QCOMPARE(Model().index(0, ccSize).data().toString().trimmed(), QStringLiteral("12"));
  }

  // Each filter in the chosen ident and in the whole catalogue; removed rows only for the
  // filters that take them.
  void ChangeFiltersFindTheRowsOfTheirChange() {
    ShowIdent(kPlainIdent);
    Search("change:added");
    QCOMPARE(Named<QLabel>(*Form, "Search_Error")->text(),
             QStringLiteral("no comparison is open; use Scan > Compare With..."));
    QVERIFY(Compare());
    QCOMPARE(Named<QLabel>(*Form, "Search_Error")->text(), QString()); // the field runs again
    struct TCase {
      const char* Query;
      bool All;
      std::map<QString, QString> Rows;
    };
    const TCase Cases[] = {
        {"change:added", false, {{"5", "added"}}},
        {"change:changed", false, {{"3", "changed"}}},
        {"change:removed", false, {{"2", "removed"}}},
        {"change:any", false, {{"2", "removed"}, {"3", "changed"}, {"4", "moved"}, {"5", "added"}}},
        {"change:any size:<6", false, {{"4", "moved"}}},
        {"change:removed", true, {{"1", "removed"}, {"2", "removed"}, {"7", "removed"}}},
        {"change:added change:removed", true, {}},
    };
    for (const TCase& Case : Cases) {
      Search(QString::fromLatin1(Case.Query), Case.All);
      QCOMPARE(ChangeById(), Case.Rows);
    }
    // Found removed rows come in the list's order, among themselves.
    Model().SortByKey(TSortKey{ccSize, true});
    Search("change:removed", true);
    QCOMPARE(Model().rowCount(), 3);
    QCOMPARE(Model().index(0, ccSize).data().toString().trimmed(), QStringLiteral("19"));
    QCOMPARE(Model().index(2, ccSize).data().toString().trimmed(), QStringLiteral("4"));
    Model().SortByKey(TSortKey{});

    // A plain search lists the removed rows it matches; a content search reads, and finds none.
    Search("size:>10");
    QCOMPARE(ChangeById(), (std::map<QString, QString>{{"2", "removed"}, {"3", "changed"}}));
    Search("has:a");
    QCOMPARE(Model().RemovedRowCount(), 0);
  }

  // Every row selected: the current ones are dumped with their bytes now, the removed one is
  // skipped and said to be.
  void DumpSkipsTheRemovedRows() {
    QVERIFY(Compare());
    ShowIdent(kPlainIdent);
    Named<QTreeView>(*Form, "Chunk_ListView")->selectAll();
    QCOMPARE(Form->Chunks().SelectedCount(), 5);
    Item(*Form, "DumpChunks1")->trigger();
    QCOMPARE(DumpedTexts(Home + kDumpsFolderName),
             (std::multiset<std::string>{"alpha", "delta", "gamma, grown", "epsilon"}));
    QVERIFY2(Status().endsWith("1 removed chunk has no bytes and was not dumped"),
             qPrintable(Status()));

    // Only removed rows: nothing is written, and the status says why.
    fs::remove_all(Home + kDumpsFolderName);
    Search("change:removed", true);
    Named<QTreeView>(*Form, "Chunk_ListView")->selectAll();
    Item(*Form, "DumpChunks1")->trigger();
    QVERIFY(DumpedTexts(Home + kDumpsFolderName).empty());
    QCOMPARE(Status(), QStringLiteral("3 removed chunks have no bytes and were not dumped"));

    // Dump Chunk and Run: one removed row has nothing to run; with another it is one of two.
    SelectRow(0);
    Item(*Form, "DumpChunkAndRun1")->trigger();
    QCOMPARE(Status(), QStringLiteral("1 removed chunk has no bytes and was not dumped"));
    Named<QTreeView>(*Form, "Chunk_ListView")
        ->selectionModel()
        ->select(Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Item(*Form, "DumpChunkAndRun1")->trigger();
    QCOMPARE(Status(), QString::fromLatin1(kSingleItemOnly));
    QVERIFY(DumpedTexts(Home + kDumpsFolderName).empty());
  }

  // The gallery shows a removed picture as one that cannot be decoded, and never asks the
  // thumbnails for it: its offset in the data files is the snapshot's.
  void TheGalleryNeverDecodesARemovedPicture() {
    QVERIFY(Compare());
    ShowIdent(kPictureIdent);
    QCOMPARE(Model().rowCount(), 1);
    TGallery& Gallery = Form->Chunks().Gallery();
    Form->Chunks().ShowGallery(true);
    QTest::qWait(100);
    const TGalleryModel& Pictures = Gallery.Model();
    QCOMPARE(Pictures.rowCount(), 1);
    QVERIFY(Pictures.EntryOf(Pictures.index(0, 0)) == nullptr);
    QCOMPARE(Pictures.index(0, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("removed: no bytes now"));
    // A request would have been made and answered by now.
    WaitForSharedPoolJobs();
    QApplication::processEvents();
    QCOMPARE(Gallery.Loader().MadeCount(), uint64_t{0});
    QCOMPARE(Gallery.Loader().Thumbnails().Count(), size_t{0});
    Form->Chunks().ShowGallery(false);
  }

  // Stop Comparing, a rescan and another RDB folder each end the comparison and its rows.
  void StopARescanAndAnotherFolderEndTheComparison() {
    QVERIFY(Compare());
    ShowIdent(kPlainIdent);
    QCOMPARE(Model().rowCount(), 5);
    Item(*Form, "StopComparing1")->trigger();
    QVERIFY(Form->Comparison() == nullptr);
    QVERIFY(!Item(*Form, "StopComparing1")->isEnabled());
    QCOMPARE(Model().rowCount(), 4);
    QCOMPARE(Model().RemovedRowCount(), 0);
    QVERIFY(Named<QTreeView>(*Form, "Chunk_ListView")->header()->isSectionHidden(kChangeColumn));
    QCOMPARE(IdentRow(kGoneIdent), -1);
    QCOMPARE(IdentRow(kPictureIdent), -1);
    // An ident only the snapshot had, chosen when the comparison ends: the first one is chosen.
    QVERIFY(Compare());
    ShowIdent(kGoneIdent);
    QCOMPARE(Model().rowCount(), 1);
    Item(*Form, "StopComparing1")->trigger();
    const TIdentSummary& First = Form->Idents().Summaries().front();
    QCOMPARE(Form->Idents().View()->currentIndex().row(), 0);
    QCOMPARE(Model().rowCount(), First.Count);
    QCOMPARE(Form->Idents()
                 .Model()
                 .index(IdentRow(kPlainIdent))
                 .data(TIdentListModel::ChangedRole)
                 .toInt(),
             0);

    QVERIFY(Compare());
    Rescan();
    QVERIFY(Form->Comparison() == nullptr);
    QCOMPARE(IdentRow(kGoneIdent), -1);
    QVERIFY(!Item(*Form, "StopComparing1")->isEnabled());

    QVERIFY(Compare());
    Form->SetFolderChooser([this](QWidget*, const QString&, const QString&) {
      return QString::fromStdString(Temp->SubFolder("other"));
    });
    Item(*Form, "SetRdbFolder1")->trigger();
    QVERIFY(Form->Comparison() == nullptr);
  }

  // A comparison still being made when the catalogue changes is never shown.
  void AComparisonMadeBeforeARescanIsDropped() {
    Item(*Form, "CompareWith1")->trigger();
    Rescan(); // on the window's thread, before the result can come back
    QVERIFY(!Form->ComparisonPending());
    WaitForSharedPoolJobs(); // the comparison made and posted back
    QApplication::processEvents();
    QVERIFY(Form->Comparison() == nullptr);
  }

  // One that comes while a command's loop runs waits for its end: the loop works on the rows
  // as they stand.
  void AComparisonMadeDuringALoopShowsAfterIt() {
    ShowIdent(kPlainIdent);
    Item(*Form, "CompareWith1")->trigger();
    Form->BusyHost().BeginBusy(10); // before the result can come back
    WaitForSharedPoolJobs();        // made on the pool and posted back meanwhile
    QApplication::processEvents();
    QVERIFY(Form->ComparisonPending());
    QVERIFY(Form->Comparison() == nullptr);
    QCOMPARE(Model().rowCount(), 4);
    Form->BusyHost().EndBusy();
    QTRY_VERIFY(Form->Comparison() != nullptr);
    QCOMPARE(Model().rowCount(), 5);
  }

  // A snapshot refused is said in a box; none to offer is said too; a cancel does nothing.
  void RefusedMissingAndCancelledSnapshots() {
    Chosen = "1999-01-01 00.00.00";
    QVERIFY(!Compare());
    QCOMPARE(Boxes.back().Caption, std::string("Compare With"));
    QVERIFY2(Boxes.back().Text.find("no snapshot 1999-01-01 00.00.00") != std::string::npos,
             Boxes.back().Text.c_str());

    Chosen.clear();
    const size_t Before = Boxes.size();
    QVERIFY(!Compare());
    QCOMPARE(Boxes.size(), Before);

    std::string Why;
    QVERIFY2(DeleteSnapshot(Home, Snapshot, &Why), Why.c_str());
    SnapshotsOffered = 0;
    QVERIFY(!Compare());
    QCOMPARE(SnapshotsOffered, size_t{0}); // the chooser is not shown
    QVERIFY(Boxes.back().Text.find("no snapshot to compare with") != std::string::npos);
  }

  // The chooser itself: newest first, with what each is, and the one chosen named back.
  void TheChooserOffersTheNewestFirst() {
    TSnapshotInfo Old;
    Old.Name = "2026-01-01 10.00.00";
    Old.Created = "2026-01-01 10:00:00";
    Old.Automatic = true;
    Old.Entries = 353016;
    TSnapshotInfo New = Old;
    New.Name = "2026-02-01 10.00.00 patch";
    New.Created = "2026-02-01 10:00:00";
    New.Label = "patch";
    New.Automatic = false;
    New.Entries = 12;
    QStringList FirstRow;
    QTimer::singleShot(0, [&] {
      auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QVERIFY(Dialog);
      auto* List = Dialog->findChild<QTreeWidget*>(QStringLiteral("SnapshotList"));
      for (int Column = 0; Column < 4; ++Column)
        FirstRow << List->topLevelItem(0)->text(Column);
      List->setCurrentItem(List->topLevelItem(1));
      Dialog->findChild<QPushButton*>(QStringLiteral("ChooseSnapshotButton"))->click();
    });
    const auto Answer = ChooseSnapshot(nullptr, {Old, New}, "Compare With", "Compare");
    QCOMPARE(FirstRow, QStringList({"2026-02-01 10:00:00", "patch", "kept", "12"}));
    QCOMPARE(Answer, std::optional<std::string>(Old.Name));

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(ChooseSnapshot(nullptr, {Old}, "Compare With", "Compare"), std::nullopt);
  }
};

QTEST_MAIN(TDiffViewTest)
#include "DiffViewTest.moc"
