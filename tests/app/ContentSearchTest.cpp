// The search field's content filters in the real window, on an archive built in code: the rows
// whose bytes hold what has:, hex: and content: look for, each with its first match in "Match",
// narrowed by the other parts; the match selected in Hex and Text; Esc and the next key while a
// search reads (a read held until the test lets it go); a bad query's line; and the catalogue
// guard, which stops a search for a scan and lets a probe's search go on.

#include "search/ContentSearch.h"
#include "app/ChunkListModel.h"
#include "app/ContentStage.h"
#include "app/HexView.h"
#include "catalogue/ChunkCache.h"
#include "search/ChunkQuery.h"
#include "tests/app/AppTestSupport.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr uint32_t kIdent = 77;
constexpr uint32_t kOtherIdent = 78;

// The chunks, by id, in catalogue order; ident 78 holds one more.
const std::vector<std::pair<uint32_t, std::string>> kChunks = {
    {1, "xxxx needle yyyy"},     {2, "nothing here"},         {3, "NEEDLE first"},
    {4, "zzOggS then a needle"}, {5, "a\r\nb\r\nneedle\r\n"},
};
const std::string kOtherChunk = "another needle";

// Reads through the data files, but holds a read that covers Held until Release, counting
// the reads under way.
class THeldBytes final : public TChunkByteSource {
public:
  explicit THeldBytes(const TChunkByteSource& Inner) : Inner(Inner) {}
  int64_t FileSize(uint8_t FileNumber) const override { return Inner.FileSize(FileNumber); }
  int64_t ReadAt(uint8_t FileNumber, uint64_t Position, void* Buffer,
                 uint64_t Count) const override {
    ++InFlight;
    if (Position <= Held && Held < Position + Count) {
      std::unique_lock Lock(Mutex);
      Holding = true;
      Let.wait(Lock, [this] { return Released; });
    }
    const int64_t Got = Inner.ReadAt(FileNumber, Position, Buffer, Count);
    --InFlight;
    return Got;
  }
  void Release() {
    std::lock_guard Lock(Mutex);
    Released = true;
    Let.notify_all();
  }
  bool IsHolding() const {
    std::lock_guard Lock(Mutex);
    return Holding;
  }

  uint64_t Held = ~uint64_t{0};
  mutable std::atomic<int> InFlight{0};

private:
  const TChunkByteSource& Inner;
  mutable std::mutex Mutex;
  mutable std::condition_variable Let;
  mutable bool Holding = false;
  bool Released = false;
};

} // namespace

class TContentSearchTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFixture> Fixture;
  std::unique_ptr<TFormTolvane> Form;
  std::unique_ptr<TRdbFileBytes> Files;
  std::unique_ptr<THeldBytes> Held;
  std::map<int32_t, std::string> PayloadOf; // by catalogue index

  QLineEdit* Edit() const { return Named<QLineEdit>(*Form, "Search_Edit"); }
  QString Progress() const { return Named<QLabel>(*Form, "Search_Progress")->text(); }
  TChunkListModel& Model() const { return Form->Chunks().Model(); }
  QTreeView* List() const { return Named<QTreeView>(*Form, "Chunk_ListView"); }

  int32_t EntryOf(uint32_t Ident, uint32_t Id) const {
    const TCatalogue& Catalogue = Form->Session().Catalogue;
    for (size_t i = 0; i < Catalogue.ValidCount(); ++i)
      if (Catalogue.ChunkEntries[i].Ident == Ident && Catalogue.ChunkEntries[i].Id == Id)
        return static_cast<int32_t>(i);
    qFatal("no chunk %u:%u", Ident, Id);
  }

  // The listed rows as "entry match", top to bottom.
  std::vector<std::pair<int32_t, QString>> Listed() const {
    std::vector<std::pair<int32_t, QString>> Rows;
    for (int Row = 0; Row < Model().rowCount(); ++Row)
      Rows.emplace_back(Model().EntryIndex(Row),
                        Model().index(Row, kMatchColumn).data().toString());
    return Rows;
  }

  // What a row for Entry shows when its first match is the first of Needle (any case).
  std::pair<int32_t, QString> Found(int32_t Entry, const std::string& Needle) const {
    std::string Payload = PayloadOf.at(Entry);
    for (char& Char : Payload)
      Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
    const size_t At = Payload.find(Needle);
    if (At == std::string::npos)
      qFatal("%s is not in chunk %d", Needle.c_str(), Entry);
    return {Entry, QString::fromStdString(MatchText(static_cast<uint32_t>(At)))};
  }

  // The ident's rows listed.
  void ShowIdent(uint32_t Ident) {
    QVERIFY(ChooseIdent(*Form, Ident));
    QTRY_COMPARE(Model().rowCount() > 0, true);
  }

  void SelectRowOf(int32_t Entry) {
    for (int Row = 0; Row < Model().rowCount(); ++Row)
      if (Model().EntryIndex(Row) == Entry)
        List()->selectionModel()->setCurrentIndex(
            Model().index(Row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  // Every read of the search goes through Held; one batch is one row, so a held read stops
  // the search between rows.
  void HoldAt(uint32_t Id) {
    Held = std::make_unique<THeldBytes>(*Files);
    Held->Held =
        Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(EntryOf(kIdent, Id))].Offset;
    TContentStage& Stage = Form->Chunks().ContentSearch();
    Stage.SetSource(*Held);
    Stage.BatchRows = 1;
  }

  bool Searching() const { return Form->Chunks().ContentSearch().Pending(); }

private slots:
  void init() {
    Fixture = std::make_unique<TFixture>("contentsearch");
    TArchiveBuilder Archive;
    for (const auto& [Id, Text] : kChunks)
      Archive.AddChunk(0, kIdent, Id, Bytes(Text));
    Archive.AddChunk(1, kOtherIdent, 1, Bytes(kOtherChunk));
    Archive.WriteRdbFolder(Fixture->Rdb);
    Fixture->WriteConfig({{"General", "RdbFolder", Fixture->Rdb}});
    WriteChunkCache(Fixture->Home + kChunkCacheName, Archive.DataScanEntries());
    Form = std::make_unique<TFormTolvane>(Fixture->Home);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Form->activateWindow();
    Files = std::make_unique<TRdbFileBytes>(Form->Session().Files);
    for (const auto& [Id, Text] : kChunks)
      PayloadOf[EntryOf(kIdent, Id)] = Text;
    PayloadOf[EntryOf(kOtherIdent, 1)] = kOtherChunk;
    ShowIdent(kIdent);
  }

  void cleanup() {
    if (Held)
      Held->Release(); // a failed check must not leave a thread waiting
    Form.reset();
    Held.reset();
    Files.reset();
    Fixture.reset();
  }

  void FindsTheRowsThatHoldItWithTheirFirstMatch_data() {
    QTest::addColumn<QString>("Query");
    QTest::addColumn<bool>("WholeCatalogue");
    QTest::addColumn<QString>("Needle"); // what the rows' first match is, in lower case
    QTest::addColumn<QList<int>>("Ids"); // of ident 77, in the list's order; 0: 78:1
    QTest::newRow("has: in any case") << QStringLiteral("has:needle") << false
                                      << QStringLiteral("needle") << QList<int>{1, 3, 4, 5};
    QTest::newRow("has: in every ident") << QStringLiteral("has:NEEDLE") << true
                                         << QStringLiteral("needle") << QList<int>{1, 3, 4, 5, 0};
    QTest::newRow("narrowed by ident:") << QStringLiteral("ident:78 has:needle") << true
                                        << QStringLiteral("needle") << QList<int>{0};
    QTest::newRow("hex:") << QStringLiteral("hex:4F676753") << false << QStringLiteral("oggs")
                          << QList<int>{4};
    QTest::newRow("content: with the earliest part first")
        << QStringLiteral("content:/ne+dle/ hex:4F67") << false << QStringLiteral("oggs")
        << QList<int>{4};
    QTest::newRow("a pattern's case counts")
        << QStringLiteral("content:/NEEDLE/") << false << QStringLiteral("needle") << QList<int>{3};
    QTest::newRow("none") << QStringLiteral("has:absent") << false << QStringLiteral("")
                          << QList<int>{};
  }

  void FindsTheRowsThatHoldItWithTheirFirstMatch() {
    QFETCH(QString, Query);
    QFETCH(bool, WholeCatalogue);
    QFETCH(QString, Needle);
    QFETCH(QList<int>, Ids);
    Named<QCheckBox>(*Form, "SearchAll_Check")->setChecked(WholeCatalogue);
    Edit()->setText(Query);
    QTRY_VERIFY(!Searching() && Progress().startsWith("Read "));
    std::vector<std::pair<int32_t, QString>> Expected;
    for (int Id : Ids)
      Expected.push_back(
          Found(Id == 0 ? EntryOf(kOtherIdent, 1) : EntryOf(kIdent, Id), Needle.toStdString()));
    QCOMPARE(Listed(), Expected);
    QVERIFY(!List()->header()->isSectionHidden(kMatchColumn));
    QCOMPARE(Named<QLabel>(*Form, "Info_Label")->text(),
             QString::number(Expected.size()) + (Expected.size() == 1
                                                     ? QStringLiteral(" Chunk Found")
                                                     : QStringLiteral(" Chunks Found")));
    // A query without content filters lists no matches: the column goes.
    Edit()->setText(QStringLiteral("id:2"));
    QTRY_VERIFY(List()->header()->isSectionHidden(kMatchColumn));
    QCOMPARE(Listed(), (std::vector<std::pair<int32_t, QString>>{{EntryOf(kIdent, 2), {}}}));
  }

  void TheFirstMatchIsSelectedInHexAndText() {
    const int32_t Entry = EntryOf(kIdent, 5);
    const uint64_t Offset = PayloadOf.at(Entry).find("needle");
    Edit()->setText(QStringLiteral("content:/ne+dle\\r/"));
    QTRY_VERIFY(!Searching() && Model().rowCount() == 1);
    for (bool Preserve : {false, true}) {
      QAction* PreserveItem = Item(*Form, "PreserveTextFmt1");
      if (PreserveItem->isChecked() != Preserve)
        PreserveItem->trigger();
      List()->clearSelection();
      SelectRowOf(Entry);
      // "needle" and the CR the pattern takes with it.
      QCOMPARE(Form->Chunks().View()->selectionModel()->selectedRows().size(), 1);
      auto* Hex = Form->findChild<THexView*>();
      QVERIFY(Hex != nullptr);
      QCOMPARE(Hex->Selection(),
               (std::optional<std::pair<uint64_t, uint64_t>>{{Offset, Offset + 6}}));
      const QString Selected = Named<QPlainTextEdit>(*Form, "Rich1")->textCursor().selectedText();
      QCOMPARE(Selected, Preserve ? QStringLiteral("needle\u2029") : QStringLiteral("needle."));
    }
  }

  void EscStopsTheSearchAndKeepsItsRows() {
    HoldAt(3);
    Edit()->setFocus();
    Edit()->setText(QStringLiteral("has:needle"));
    QTRY_VERIFY(Held->IsHolding());
    QTRY_COMPARE(Listed(), (std::vector{Found(EntryOf(kIdent, 1), "needle")}));
    QTRY_VERIFY(Progress().startsWith("Reading chunks: 2 of 5, 0 MiB of 0 MiB"));
    QTest::keyPress(Edit(), Qt::Key_Escape);
    Held->Release();
    QTest::keyRelease(Edit(), Qt::Key_Escape);
    // The row being read when Esc came is the last; the field keeps the query.
    QTRY_VERIFY(!Searching());
    QCOMPARE(Listed(), (std::vector{Found(EntryOf(kIdent, 1), "needle"),
                                    Found(EntryOf(kIdent, 3), "needle")}));
    QVERIFY2(Progress().startsWith("Stopped after 3 chunks") &&
                 Progress().endsWith("the rows found so far"),
             qPrintable(Progress()));
    QCOMPARE(Edit()->text(), QStringLiteral("has:needle"));
    // With no search running, Esc empties the field as always.
    QTest::keyClick(Edit(), Qt::Key_Escape);
    QCOMPARE(Edit()->text(), QString());
  }

  void TheNextKeyDropsTheSearchBefore() {
    HoldAt(3);
    Edit()->setText(QStringLiteral("has:needle"));
    QTRY_VERIFY(Held->IsHolding());
    QTRY_COMPARE(Model().rowCount(), 1);
    QTest::keyClicks(Edit(), QStringLiteral(" hex:4F67"));
    // The new search waits for the threads of the old one; the old one's rows are gone.
    QTRY_COMPARE(Model().rowCount(), 0);
    QVERIFY(Searching());
    Held->Release();
    QTRY_VERIFY(!Searching());
    QCOMPARE(Listed(), (std::vector{Found(EntryOf(kIdent, 4), "oggs")}));
    QVERIFY(Progress().startsWith("Read 5 chunks"));
  }

  void AHeaderClickDuringTheSearchOrdersTheRowsStillToCome() {
    HoldAt(3);
    Edit()->setText(QStringLiteral("has:needle"));
    QTRY_VERIFY(Held->IsHolding());
    QTRY_COMPARE(Model().rowCount(), 1);
    // By size, while the rest come in catalogue order: they go in among the rows listed.
    List()->header()->sectionClicked(ccSize);
    Held->Release();
    QTRY_VERIFY(!Searching());
    std::vector<TChunkRow> Rows;
    for (uint32_t Id : {1, 3, 4, 5})
      Rows.push_back({EntryOf(kIdent, Id)});
    SortChunkRows(Rows, Form->Session().Catalogue, Form->Session().FileNames, TSortKey{ccSize});
    std::vector<std::pair<int32_t, QString>> Expected;
    for (const TChunkRow& Row : Rows)
      Expected.push_back(Found(Row.EntryIndex, "needle"));
    QCOMPARE(Listed(), Expected);
    QVERIFY(Expected.front().first != EntryOf(kIdent, 1)); // the order is not the one found
  }

  void ABadQueryGivesItsLineAndStopsTheSearch_data() {
    QTest::addColumn<QString>("Bad");
    QTest::newRow("odd hex") << QStringLiteral("hex:4F6");
    QTest::newRow("no hex") << QStringLiteral("hex:zz");
    QTest::newRow("bad pattern") << QStringLiteral("content:/(/");
    QTest::newRow("empty text") << QStringLiteral("has:");
  }

  void ABadQueryGivesItsLineAndStopsTheSearch() {
    QFETCH(QString, Bad);
    std::string Error;
    QVERIFY(!TChunkQuery::ParseUtf8(Bad.toStdString(), &Error));
    HoldAt(3);
    Edit()->setText(QStringLiteral("has:needle"));
    QTRY_VERIFY(Held->IsHolding());
    QTRY_COMPARE(Model().rowCount(), 1);
    Edit()->setText(Bad);
    QCOMPARE(Named<QLabel>(*Form, "Search_Error")->text(), QString::fromStdString(Error));
    Held->Release();
    // The rows of the last good query stay, as far as its search had read.
    QTRY_VERIFY(!Searching());
    QCOMPARE(Listed(), (std::vector{Found(EntryOf(kIdent, 1), "needle"),
                                    Found(EntryOf(kIdent, 3), "needle")}));
  }

  void AScanStopsTheSearchFirstAndItRunsAgainAfter() {
    HoldAt(3);
    TContentStage& Stage = Form->Chunks().ContentSearch();
    // The scan's change waits for the search to give the catalogue back: the held read goes then.
    Stage.OnStopWait = [this] { Held->Release(); };
    // Registered after the window's own reader, so stopped after it: no read may be under way.
    std::vector<int> ReadsAtChange;
    const auto Reader =
        Form->Session().CatalogueGuard.AddReader({[&] {
                                                    ReadsAtChange.push_back(Held->InFlight.load());
                                                    return false;
                                                  },
                                                  [] {}});
    Edit()->setText(QStringLiteral("has:needle"));
    QTRY_VERIFY(Held->IsHolding());
    TMessageBoxScript Boxes;
    Item(*Form, "ScanFiles1")->trigger();
    Form->Session().CatalogueGuard.RemoveReader(Reader);
    QVERIFY(!ReadsAtChange.empty());
    QCOMPARE(std::count(ReadsAtChange.begin(), ReadsAtChange.end(), 0),
             static_cast<std::ptrdiff_t>(ReadsAtChange.size()));
    // The same query on the new catalogue, to its end.
    QTRY_VERIFY(!Searching() && Progress().startsWith("Read "));
    QCOMPARE(Edit()->text(), QStringLiteral("has:needle"));
    std::vector<std::pair<int32_t, QString>> Expected;
    for (uint32_t Id : {1, 3, 4, 5})
      Expected.push_back(Found(EntryOf(kIdent, Id), "needle"));
    QCOMPARE(Listed(), Expected);
  }

  void AProbeLetsTheSearchGoOnWithItsRows() {
    HoldAt(3);
    Form->Chunks().ContentSearch().OnStopWait = [this] { Held->Release(); };
    Edit()->setText(QStringLiteral("has:needle"));
    QTRY_VERIFY(Held->IsHolding());
    QTRY_COMPARE(Model().rowCount(), 1);
    // Choosing the row found probes its chunk: the search stops for it and goes on after.
    const int32_t First = EntryOf(kIdent, 1);
    SelectRowOf(First);
    QVERIFY(Form->Session().Catalogue.ChunkEntries[static_cast<size_t>(First)].Signature[0] != 0);
    QTRY_VERIFY(!Searching());
    std::vector<std::pair<int32_t, QString>> Expected;
    for (uint32_t Id : {1, 3, 4, 5})
      Expected.push_back(Found(EntryOf(kIdent, Id), "needle"));
    QCOMPARE(Listed(), Expected); // each once, in order
    QCOMPARE(Form->Chunks().SelectedEntries(), std::vector<int32_t>{First});
    QVERIFY(Progress().startsWith("Read 5 chunks"));
  }
};

QTEST_MAIN(TContentSearchTest)
#include "ContentSearchTest.moc"
