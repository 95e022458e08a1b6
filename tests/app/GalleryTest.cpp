// The gallery in the real window: the list's pictures only, the list's selection shared both
// ways, its keys and the dump commands on it, thumbnails that start as placeholders and end as
// the pixels of the picture's chosen level, hostile pictures marked with their reason, jobs no
// longer wanted dropped, and the cache's bound.

#include "tests/app/AppTestSupport.h"
#include "app/ChunkListModel.h"
#include "app/Gallery.h"
#include "app/Thumbnails.h"
#include "catalogue/ChunkCache.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "extract/ChunkDump.h"
#include "preview/PictureTable.h"
#include "session/CatalogueGuard.h"
#include "support/WorkerPool.h"
#include "tests/builder/PictureBombs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kIdent = 2000001;
constexpr int kLevels = 9; // 256 down to 1

// The colour every pixel of a level has in the level texture.
QColor LevelColour(int Level) {
  return QColor(Level * 25, 200 - Level * 20, 40 + Level * 10);
}

// An A8R8G8B8 texture of 256 x 256 with all its levels, each of one colour of its own.
TBytes LevelTexture() {
  TBytes Dds = Bytes("DDS ");
  AppendU32LE(Dds, 124);
  AppendU32LE(Dds, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000); // caps ... pitch, levels
  AppendU32LE(Dds, 256);
  AppendU32LE(Dds, 256);
  AppendU32LE(Dds, 256 * 4);
  AppendU32LE(Dds, 0);
  AppendU32LE(Dds, kLevels);
  Dds.resize(76, 0);
  AppendU32LE(Dds, 32);
  AppendU32LE(Dds, 0x41); // RGB with alpha
  AppendU32LE(Dds, 0);
  AppendU32LE(Dds, 32);
  for (uint32_t Mask : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u})
    AppendU32LE(Dds, Mask);
  AppendU32LE(Dds, 0x401008);
  Dds.resize(128, 0);
  for (int Level = 0; Level < kLevels; ++Level) {
    const QColor C = LevelColour(Level);
    const int Side = 256 >> Level;
    for (int i = 0; i < Side * Side; ++i)
      AppendBytes(Dds, {static_cast<unsigned char>(C.blue()), static_cast<unsigned char>(C.green()),
                        static_cast<unsigned char>(C.red()), 255});
  }
  return Dds;
}


// Holds every thread of the worker pool until Release: what is handed to the pool meanwhile
// waits its turn, so a test sees the gallery before any thumbnail is made.
class TPoolHold {
public:
  TPoolHold() : Gate(Go.get_future().share()) {
    for (unsigned i = 0, Threads = TWorkerPool::Shared().ThreadCount(); i < Threads; ++i)
      Held.push_back(TWorkerPool::Shared().Run([Gate = Gate] { Gate.wait(); }));
  }
  ~TPoolHold() { Release(); }
  void Release() {
    if (Released)
      return;
    Released = true;
    Go.set_value();
    for (auto& Job : Held)
      Job.wait();
  }

private:
  std::promise<void> Go;
  std::shared_future<void> Gate;
  std::vector<std::future<void>> Held;
  bool Released = false;
};

// The hostile pictures: what each claims, and what its mark's tool tip says.
struct THostile {
  uint32_t Id;
  const char* What;
  const char* Reason; // part of the reason
};
const THostile kHostile[] = {
    {20, "a texture of 8192 x 8192, its level all there", "Too large for a thumbnail: level 0 is 8192 x 8192"},
    {21, "a texture of 256 x 256 cut after 100 bytes", "ends inside level 0"},
    {22, "a chunk of 100 MB declared", "Too large for a thumbnail: 100 MB"},
    {23, "a JPEG of 60000 x 60000", "60000"},
    {24, "a progressive JPEG of 300 empty scans", "scans"},
    {25, "a texture of 8192 x 8192 in 128 bytes", "ends inside level 0"},
};

} // namespace

class TGalleryTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFixture> Fixture;
  std::unique_ptr<TFormTolvane> Form;
  // Gallery rows of the fixture, in the list's (catalogue) order.
  const QStringList Pictures = {"levels.dds", "image.png", "photo-small.jpg",
                                "2000001:20", "2000001:21", "2000001:22",
                                "2000001:23", "2000001:24", "2000001:25", "2000001:26", "late.png"};

  TGallery& Gallery() const { return Form->Chunks().Gallery(); }
  QListView* Grid() const { return Named<QListView>(*Form, "Gallery_View"); }
  QTreeView* List() const { return Named<QTreeView>(*Form, "Chunk_ListView"); }
  TGalleryModel& Model() const { return Gallery().Model(); }
  const TChunkEntry& EntryAt(int GalleryRow) const { return *Model().EntryOf(Model().index(GalleryRow, 0)); }
  int32_t EntryIndexAt(int GalleryRow) const {
    return Form->Chunks().Model().EntryIndex(Model().mapToSource(Model().index(GalleryRow, 0)).row());
  }
  const TThumbnail* ThumbnailAt(int GalleryRow) const {
    return Gallery().Loader().Find(ThumbnailKeyOf(EntryAt(GalleryRow), Gallery().Side()));
  }
  // The middle of a row's thumbnail square in the viewport.
  QPoint BoxCentre(int GalleryRow) const {
    const QRect Cell = Grid()->visualRect(Model().index(GalleryRow, 0));
    return {Cell.center().x(), Cell.top() + 6 + Gallery().Side() / 2};
  }
  QColor Shown(int GalleryRow) const {
    return Grid()->viewport()->grab().toImage().pixelColor(BoxCentre(GalleryRow));
  }

  // The window on the fixture's ident with the gallery shown; Probed: once the gallery has
  // probed the row never probed.
  void Open(bool Probed = true) {
    Form = std::make_unique<TFormTolvane>(Fixture->Home);
    Form->show();
    Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    Form->Chunks().FillForIdent(kIdent, 16);
    QTest::keyClick(Form.get(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Grid()->isVisible());
    if (Probed)
      QTRY_COMPARE(Model().rowCount(), static_cast<int>(Pictures.size()));
  }
  void WaitForThumbnails() {
    QApplication::processEvents(); // the gallery asks for what it shows
    QTRY_VERIFY(!Gallery().Loader().Busy());
    QApplication::processEvents();
  }

private slots:
  void init() {
    Fixture = std::make_unique<TFixture>("gallery");
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kIdent, 1, LevelTexture());
    Archive.AddChunk(0, kIdent, 2, Bytes("just some words"));
    Archive.AddChunk(0, kIdent, 3, TestPayload(kPayloadPng));
    Archive.AddChunk(0, kIdent, 4, Bytes("left unprobed"));
    Archive.AddChunk(0, kIdent, 5, TestPayload(kPayloadSmallJpeg));
    // Its 32 MiB of level 0 there as zeros (a hole in the file).
    Archive.AddChunk(0, kIdent, 20, DdsHeaderDeclaring(8192, 8192)).Size = 128 + (32u << 20);
    TBytes Cut = DdsHeaderDeclaring(256, 256);
    Cut.resize(Cut.size() + 100, 0x55);
    Archive.AddChunk(0, kIdent, 21, Cut);
    Archive.AddChunk(0, kIdent, 22, DdsHeaderDeclaring(2048, 2048)).Size = 100u << 20;
    Archive.AddChunk(0, kIdent, 23, JpegDeclaring(60000, 60000));
    Archive.AddChunk(0, kIdent, 24, JpegDeclaring(4000, 4000, 300));
    Archive.AddChunk(0, kIdent, 25, DdsHeaderDeclaring(8192, 8192));
    TBytes CutLevels = LevelTexture();
    CutLevels.resize(CutLevels.size() - 20000); // into level 2, past levels 3 to 8
    Archive.AddChunk(0, kIdent, 26, CutLevels);
    Archive.AddChunk(0, kIdent, 30, Bytes("more words"));
    Archive.AddChunk(1, kIdent, 31, Bytes("and more"));
    Archive.AddChunk(1, kIdent, 32, Bytes("the last"));
    Archive.AddChunk(1, kIdent, 40, TestPayload(kPayloadPng)); // a picture once probed
    Archive.WriteRdbFolder(Fixture->Rdb);
    const std::vector<TNameGroup> Names = {{kIdent,
                                            {{1, "levels.dds"},
                                             {2, "notes.txt"},
                                             {3, "image.png"},
                                             {5, "photo-small.jpg"},
                                             {40, "late.png"}}}};
    WriteFileNameTable(Fixture->Home + "1000010.dat", Names);
    Fixture->WriteConfig({{"General", "RdbFolder", Fixture->Rdb}});
    TChunkEntryTable Entries = Archive.DataScanEntries();
    TRdbFileSet Files;
    Files.RdbFolder = Fixture->Rdb;
    OpenRdbFiles(Files);
    const TFileNameTable Table = FileNameTableOf(Names);
    for (TChunkEntry& Entry : Entries)
      if (Entry.Id != 4 && Entry.Id != 40)
        ProbeIfUnprobed(Entry, Files, Table);
    WriteChunkCache(Fixture->Home + kChunkCacheName, Entries);
  }

  void cleanup() {
    Form.reset();
    // The thumbnails still being made hold the data files open; the folder goes after them, or
    // Windows keeps it.
    WaitForSharedPoolJobs();
    Fixture.reset();
  }

  // Pictures only, in the list's order, named by their file name or IDENT:ID; the rest counted.
  // Rows never probed are probed while the gallery shows, and the pictures among them join it.
  void ShowsThePicturesOnly() {
    Open(false);
    const int32_t Late = Form->Chunks().Model().EntryIndex(15);
    QCOMPARE(Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(Late)].Id, 40u);
    QVERIFY(!IsProbed(Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(Late)]));
    QCOMPARE(Model().rowCount(), static_cast<int>(Pictures.size()) - 1);
    QTRY_COMPARE(Model().rowCount(), static_cast<int>(Pictures.size()));
    QVERIFY(IsProbed(Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(Late)]));
    QVERIFY(!List()->isVisible());
    QVERIFY(Named<QToolButton>(*Form, "Gallery_Toggle")->isChecked());
    QStringList Names;
    for (int Row = 0; Row < Model().rowCount(); ++Row)
      Names << Model().index(Row, 0).data().toString();
    QCOMPARE(Names, Pictures);
    QTRY_COMPARE(Named<QLabel>(*Form, "Gallery_Count")->text(),
                 QStringLiteral("11 pictures; 5 other chunks hidden"));
    // A search narrows the gallery as it narrows the list.
    Named<QLineEdit>(*Form, "Search_Edit")->setText(QStringLiteral("ext:png"));
    QTRY_COMPARE(Model().rowCount(), 2);
    QCOMPARE(Model().index(0, 0).data().toString(), QStringLiteral("image.png"));
    QCOMPARE(Model().index(1, 0).data().toString(), QStringLiteral("late.png"));
    QTRY_COMPARE(Named<QLabel>(*Form, "Gallery_Count")->text(), QStringLiteral("2 pictures"));
    // The switch back shows the list.
    QTest::keyClick(Form.get(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(List()->isVisible());
    QVERIFY(!Grid()->isVisible());
  }

  // The rows are probed on the pool, not on the window's thread: while the pool is held nothing
  // is. A writer of the catalogue drops the batch waiting there, and once it is done the probes
  // start again and reach the row.
  void ProbesRunOnThePoolAndMakeWayForWriters() {
    const auto LateEntry = [this]() -> const TChunkEntry& {
      return Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(
          Form->Chunks().Model().EntryIndex(15))];
    };
    std::optional<TPoolHold> Hold(std::in_place);
    Open(false);
    QCOMPARE(LateEntry().Id, 40u);
    QTest::qWait(50);
    QVERIFY(!IsProbed(LateEntry()));
    QCOMPARE(Model().rowCount(), static_cast<int>(Pictures.size()) - 1);
    {
      const TCatalogueChange Writing(Form->Session().CatalogueGuard);
      Hold.reset(); // the pool runs again, but the batch was withdrawn: nothing is written
      QTest::qWait(50);
      QVERIFY(!IsProbed(LateEntry()));
    }
    QTRY_VERIFY(IsProbed(LateEntry()));
    QTRY_COMPARE(Model().rowCount(), static_cast<int>(Pictures.size()));
  }

  // One selection: chosen in the gallery it is the list's, chosen in the list it is the
  // gallery's (as far as the gallery shows its rows).
  void SharesTheListsSelection() {
    Open();
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, BoxCentre(1));
    QCOMPARE(Form->Chunks().SelectedEntries(), std::vector<int32_t>{EntryIndexAt(1)});
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ControlModifier, BoxCentre(3));
    QCOMPARE(Form->Chunks().SelectedEntries(),
             (std::vector<int32_t>{EntryIndexAt(1), EntryIndexAt(3)}));
    // The list's whole rows are selected, every column.
    const int ListRow = Model().mapToSource(Model().index(3, 0)).row();
    QVERIFY(List()->selectionModel()->isRowSelected(ListRow, {}));

    // Rows 1 and 2 of the list: a text (not shown) and the PNG.
    QItemSelection Both(Form->Chunks().Model().index(1, 0),
                        Form->Chunks().Model().index(2, Form->Chunks().Model().columnCount() - 1));
    List()->selectionModel()->select(Both, QItemSelectionModel::ClearAndSelect);
    QCOMPARE(Grid()->selectionModel()->selectedIndexes().size(), 1);
    QCOMPARE(Grid()->selectionModel()->selectedIndexes().front().data().toString(),
             QStringLiteral("image.png"));
    QCOMPARE(Form->Chunks().SelectedCount(), 2); // the list keeps the row the gallery hides

    // Ctrl+A in the gallery: every picture and nothing else; Ctrl+C copies their rows.
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Form->Chunks().SelectedCount(), static_cast<int>(Pictures.size()));
    QApplication::clipboard()->clear();
    QTest::keyClick(Grid(), Qt::Key_C, Qt::ControlModifier);
    const QStringList Lines =
        QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(Lines.size(), Pictures.size());
    QVERIFY2(Lines.front().contains(QStringLiteral("levels.dds")), qPrintable(Lines.front()));

    // Switched off and on, the gallery leaves the list's selection as it was and shows it again.
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, BoxCentre(2));
    for (int Switch = 0; Switch < 2; ++Switch)
      QTest::keyClick(Form.get(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Form->Chunks().SelectedEntries(), std::vector<int32_t>{EntryIndexAt(2)});
    QCOMPARE(Grid()->selectionModel()->selectedIndexes().size(), 1);
    QCOMPARE(Grid()->selectionModel()->selectedIndexes().front().row(), 2);
  }

  // The keys move through the grid, and the list's selection goes along.
  void KeysMoveThroughTheGrid() {
    Open();
    Named<QComboBox>(*Form, "Gallery_Size")->setCurrentIndex(2); // 256 px
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, BoxCentre(0));
    const int PerLine = Grid()->viewport()->width() / Grid()->gridSize().width();
    QVERIFY2(PerLine >= 2 && PerLine < Model().rowCount(), qPrintable(QString::number(PerLine)));
    const struct {
      Qt::Key Key;
      int Row; // where the current thumbnail is after the key
    } Cases[] = {
        {Qt::Key_Right, 1},      {Qt::Key_Down, 1 + PerLine},
        {Qt::Key_Left, PerLine}, {Qt::Key_Up, 0},
        {Qt::Key_End, static_cast<int>(Pictures.size()) - 1},
        {Qt::Key_Home, 0},
    };
    for (const auto& Case : Cases) {
      QTest::keyClick(Grid(), Case.Key);
      QCOMPARE(Grid()->currentIndex().row(), Case.Row);
      QCOMPARE(Form->Chunks().SelectedEntries(), std::vector<int32_t>{EntryIndexAt(Case.Row)});
    }
    // A page is the lines the screen holds whole, in the same column; the last row at most.
    const int Page = PerLine * std::max(1, Grid()->viewport()->height() / Grid()->gridSize().height());
    QTest::keyClick(Grid(), Qt::Key_Right);
    for (const auto& [Key, Row] : {std::pair{Qt::Key_PageDown, 1 + Page},
                                   std::pair{Qt::Key_PageUp, 1},
                                   std::pair{Qt::Key_PageUp, 0}}) {
      QTest::keyClick(Grid(), Key);
      QCOMPARE(Grid()->currentIndex().row(), Row);
      QCOMPARE(Form->Chunks().SelectedEntries(), std::vector<int32_t>{EntryIndexAt(Row)});
    }
    QTest::keyClick(Grid(), Qt::Key_End);
    QTest::keyClick(Grid(), Qt::Key_PageDown);
    QCOMPARE(Grid()->currentIndex().row(), static_cast<int>(Pictures.size()) - 1);
  }

  // Enter, a double click and the Dump menu dump the gallery's selection.
  void DumpsTheGallerysSelection() {
    Open();
    const std::string Dumps = Fixture->Home + kDumpsFolderName;
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, BoxCentre(1));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ControlModifier, BoxCentre(2));
    QCOMPARE(Form->Chunks().SelectedCount(), 2);
    QTest::keyClick(Grid(), Qt::Key_Return);
    QCOMPARE(CountFiles(Dumps), 2);
    Item(*Form, "DumpRawChunks1")->trigger();
    QCOMPARE(CountFiles(Dumps), 4);
    fs::remove_all(Dumps);
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, BoxCentre(0));
    QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, BoxCentre(0));
    QCOMPARE(CountFiles(Dumps), 1);
  }

  // A grey square first; then the pixels of the texture's smallest level of at least the
  // thumbnail's size (level 2 of 256 for 64 px), not those of level 0.
  void PlaceholdersThenTheChosenLevel() {
    Open(); // the probes run on the pool too: it is held once they are done
    TPoolHold Hold;
    Named<QComboBox>(*Form, "Gallery_Size")->setCurrentIndex(0);
    QCOMPARE(Gallery().Side(), 64);
    QApplication::processEvents(); // the thumbnails are asked for, and wait for the pool
    QVERIFY(Gallery().Loader().Busy());
    QCOMPARE(ThumbnailAt(0), nullptr);
    QCOMPARE(Shown(0), QColor(200, 200, 200));
    Hold.Release();
    WaitForThumbnails();
    const TThumbnail* Thumb = ThumbnailAt(0);
    QVERIFY(Thumb && !Thumb->Image.isNull());

    TQeFile File;
    QVERIFY(OpenFileForRead(RdbFileName(Fixture->Rdb, 0), File, fmOpenRead));
    const auto Picture = ReadChunkPicture(EntryAt(0), File);
    QVERIFY(Picture);
    const std::optional<TPixels> Level = Picture->Decode(2);
    QVERIFY(Level);
    const QImage Expected =
        QImage(Level->Rgba.data(), static_cast<int>(Level->Width), static_cast<int>(Level->Height),
               QImage::Format_RGBA8888)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(Thumb->Image, Expected);
    QCOMPARE(Thumb->Image.pixelColor(10, 10), LevelColour(2));
    QCOMPARE(Shown(0), LevelColour(2));
    // The PNG and the JPEG are shown too, no larger than the square.
    for (int Row : {1, 2}) {
      QVERIFY(ThumbnailAt(Row) && !ThumbnailAt(Row)->Image.isNull());
      QVERIFY(ThumbnailAt(Row)->Image.width() <= 64 && ThumbnailAt(Row)->Image.height() <= 64);
    }
  }

  // A texture whose chosen level is cut short is shown from the next larger level that is whole.
  void ACutLevelGivesWayToALargerOne() {
    Open();
    Named<QComboBox>(*Form, "Gallery_Size")->setCurrentIndex(0);
    const int Row = static_cast<int>(Pictures.indexOf(QStringLiteral("2000001:26")));
    Grid()->scrollTo(Model().index(Row, 0));
    WaitForThumbnails();
    const TThumbnail* Thumb = ThumbnailAt(Row);
    QVERIFY(Thumb);
    QVERIFY2(!Thumb->Image.isNull(), qPrintable(Thumb->Error));
    QCOMPARE(Thumb->Image.size(), QSize(64, 64)); // level 1, scaled down
    QCOMPARE(Thumb->Image.pixelColor(32, 32), LevelColour(1));
  }

  // Each hostile picture costs a bounded thumbnail and shows the mark, its reason in the tip.
  void HostilePicturesShowTheirReason() {
    Open();
    for (const THostile& Case : kHostile) {
      const int Row = static_cast<int>(Pictures.indexOf(QStringLiteral("2000001:%1").arg(Case.Id)));
      QVERIFY(Row >= 0);
      Grid()->scrollTo(Model().index(Row, 0));
      WaitForThumbnails();
      const TThumbnail* Thumb = ThumbnailAt(Row);
      QVERIFY2(Thumb, Case.What);
      QVERIFY2(Thumb->Image.isNull(), Case.What);
      QVERIFY2(Thumb->Error.contains(QString::fromLatin1(Case.Reason)),
               qPrintable(QString::fromLatin1(Case.What) + ": " + Thumb->Error));
      QVERIFY(Model().index(Row, 0).data(Qt::ToolTipRole).toString().contains(Thumb->Error));
      // The mark's red, above its white cross.
      const QPoint Red = BoxCentre(Row) - QPoint(0, 7);
      QCOMPARE(Grid()->viewport()->grab().toImage().pixelColor(Red), QColor(190, 30, 30));
    }
  }

  // The limit of time: a thumbnail given none is refused after its first step.
  void TimeLimitEndsAThumbnail() {
    Open();
    const TChunkEntry Entry = EntryAt(0);
    TQeFile File;
    QVERIFY(OpenFileForRead(RdbFileName(Fixture->Rdb, Entry.FileNumber), File, fmOpenRead));
    TThumbnailLimits Limits;
    QVERIFY(!MakeThumbnail(Entry, &File, 64, Limits).Image.isNull());
    Limits.Milliseconds = -1;
    const TThumbnail Late = MakeThumbnail(Entry, &File, 64, Limits);
    QVERIFY(Late.Image.isNull());
    QVERIFY2(Late.Error.contains(QStringLiteral("took longer")), qPrintable(Late.Error));
  }

  // What is no longer wanted when a job's turn comes is never made.
  void DropsWhatIsNoLongerWanted() {
    Open();
    TThumbnailLoader Loader(size_t{1} << 20);
    auto Request = [&](int Row) {
      const TChunkEntry& Entry = EntryAt(Row);
      auto File = std::make_shared<TQeFile>();
      if (!OpenFileForRead(RdbFileName(Fixture->Rdb, Entry.FileNumber), *File, fmOpenRead))
        File.reset();
      return TThumbnailRequest{ThumbnailKeyOf(Entry, 64), Entry, std::move(File)};
    };
    TPoolHold Hold;
    Loader.Want({Request(0), Request(1)});
    Loader.Want({Request(2)});
    Hold.Release();
    QTRY_VERIFY(!Loader.Busy());
    QApplication::processEvents();
    QCOMPARE(Loader.MadeCount(), uint64_t{1});
    QVERIFY(Loader.Find(Request(2).Key));
    QVERIFY(!Loader.Find(Request(0).Key));
    QVERIFY(!Loader.Find(Request(1).Key));
  }

  // The cache holds no more bytes than its budget, dropping the least recently used first.
  void CacheKeepsItsBound() {
    auto Key = [](uint32_t Offset) { return TThumbnailKey{Offset, 1, 0, 64}; };
    const TThumbnail Item{QImage(64, 64, QImage::Format_ARGB32_Premultiplied), QString()};
    TThumbnailCache Cache(3 * Item.Bytes());
    for (uint32_t Offset : {1u, 2u, 3u})
      Cache.Insert(Key(Offset), Item);
    QVERIFY(Cache.Find(Key(1))); // used again: 2 is now the oldest
    Cache.Insert(Key(4), Item);
    QCOMPARE(Cache.Count(), size_t{3});
    QVERIFY(!Cache.Find(Key(2)));
    for (uint32_t Offset : {1u, 3u, 4u})
      QVERIFY(Cache.Find(Key(Offset)));
    QVERIFY(Cache.Bytes() <= Cache.BudgetBytes());
    Cache.SetBudget(Item.Bytes());
    QCOMPARE(Cache.Count(), size_t{1});
    QVERIFY(Cache.Find(Key(4)));

    // The window's cache as well: room for one thumbnail of 128 px, more of them made.
    Open();
    TThumbnailCache& Shown = Gallery().Loader().Thumbnails();
    const TThumbnail Large{QImage(128, 128, QImage::Format_ARGB32_Premultiplied), QString()};
    Shown.SetBudget(Large.Bytes());
    WaitForThumbnails();
    QVERIFY(Gallery().Loader().MadeCount() >= 3);
    QVERIFY(Shown.Count() >= 1);
    QVERIFY(Shown.Count() < Gallery().Loader().MadeCount());
    QVERIFY(Shown.Bytes() <= Shown.BudgetBytes());
  }
};

QTEST_MAIN(TGalleryTest)
#include "GalleryTest.moc"
