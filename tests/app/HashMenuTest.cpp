// The Scan menu's hashing and snapshots: "Hash Chunks", "Hash Contents", "Keep Snapshot..."
// and "Delete Snapshot...".

#include "app/SnapshotActions.h"
#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkHashes.h"
#include "session/Snapshots.h"
#include "tests/app/AppTestSupport.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <map>
#include <utility>

// The hashes the pass must make, computed with the library itself.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

using TChunkKey = std::pair<uint32_t, uint32_t>; // ident, id

// Copied out of the packed entry: a reference to its fields would be misaligned.
TChunkKey KeyOf(const TChunkEntry& Entry) {
  return {uint32_t{Entry.Ident}, uint32_t{Entry.Id}};
}

// Five chunks in two data files: one larger than a read of the pass, and one that claims more
// bytes than its file holds once the file has been cut short.
struct THashArchive : TFixture {
  THashArchive() : TFixture("hashmenu") {
    Archive.AddChunk(0, 100, 1, Bytes("one"));
    Archive.AddChunk(0, 100, 2, Bytes("big")).Size = 300000; // the rest zeros
    Archive.AddChunk(1, 200, 1, Bytes("three"));
    Archive.AddChunk(1, 200, 2, Bytes("four"));
    Archive.AddChunk(1, 300, 1, Bytes("five")).Size = 1000;
    Archive.WriteRdbFolder(Rdb);
    std::filesystem::resize_file(Rdb + "01.rdbdata", Archive.Chunks().back().Offset + 500);
    WriteConfig({{"General", "RdbFolder", Rdb}});
  }

  // Each chunk's stored bytes as the builder laid them out, up to its file's end.
  std::map<TChunkKey, uint64_t> ExpectedHashes() const {
    std::map<TChunkKey, uint64_t> Hashes;
    for (const TBuiltChunk& Chunk : Archive.Chunks()) {
      TBytes Stored = Chunk.Payload;
      Stored.resize(Chunk.HeaderSizeField(), 0);
      const auto FileSize =
          std::filesystem::file_size(Rdb + (Chunk.FileNumber == 0 ? "00.rdbdata" : "01.rdbdata"));
      Stored.resize(std::min<uint64_t>(Stored.size(), FileSize - Chunk.Offset));
      Hashes[{Chunk.Ident, Chunk.Id}] = XXH3_64bits(Stored.data(), Stored.size());
    }
    return Hashes;
  }

  TArchiveBuilder Archive;
};

QString Status(const TFormTolvane& Form) {
  return Named<QLabel>(Form, "Info_Label")->text();
}

// The hashes saved for the catalogue in chunks.dat, by chunk; a chunk without one is missing.
std::map<TChunkKey, uint64_t> SavedHashes(const std::string& Home) {
  std::map<TChunkKey, uint64_t> Saved;
  TCatalogue Catalogue;
  const auto Stamp = LoadChunkCache(Catalogue, Home);
  if (!Stamp)
    return Saved;
  const auto Hashes = LoadChunkHashes(Home, *Stamp);
  if (!Hashes)
    return Saved;
  for (size_t i = 0; i < Catalogue.ValidCount(); ++i)
    if (Hashes->Has(i))
      Saved[KeyOf(Catalogue.ChunkEntries[i])] = Hashes->Hashes[i];
  return Saved;
}

void ScanIndex(TFormTolvane& Form) {
  Item(Form, "ScanRdbIndex1")->trigger(); // the question is answered OK
  QCOMPARE(Form.Session().Catalogue.ChunkCount, 5);
}

// Esc as the user presses it, once the command has begun.
void PressEscSoon(TFormTolvane& Form) {
  QTimer::singleShot(
      0, &Form, [&Form] { QTest::keyClick(Named<QListView>(Form, "Ident_List"), Qt::Key_Escape); });
}

TSnapshotInfo OnlySnapshot(const std::string& Home) {
  const auto List = ListSnapshots(Home);
  if (List.size() != 1)
    qFatal("%zu snapshots, not one", List.size());
  return List[0];
}

} // namespace

class THashMenuTest : public QObject {
  Q_OBJECT
private slots:
  void HashChunksSavesTheCatalogueAndTheHashOfEveryChunksBytes() {
    THashArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    ScanIndex(Form);
    Item(Form, "HashChunks1")->trigger();
    QCOMPARE(Status(Form), QStringLiteral("Hashed 5 Chunks"));
    // The hashes name the chunks.dat they belong to: the scan's catalogue was saved first.
    QCOMPARE(ChunkCacheStamp(Fixture.Home), CacheStampOf(Form.Session().Catalogue));
    QCOMPARE(SavedHashes(Fixture.Home), Fixture.ExpectedHashes());
    QVERIFY(!Form.BusyHost().IsBusy());
    QVERIFY(Item(Form, "HashChunks1")->isEnabled());
  }

  void HashChunksSaysWhyTheHashesWereNotSaved() {
    THashArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    ScanIndex(Form);
    // A folder in the way, with something in it so that no clean-up takes it.
    std::filesystem::create_directory(Fixture.Home + kChunkHashesName);
    WriteFileBytes(Fixture.Home + kChunkHashesName + "/kept", Bytes("x"));
    Item(Form, "HashChunks1")->trigger();
    const QString Expected =
        QString::fromStdString("Could not save \"" + Fixture.Home + kChunkHashesName + "\": ");
    QVERIFY2(Status(Form).startsWith(Expected), qPrintable(Status(Form)));
    QVERIFY(!Form.BusyHost().IsBusy());
  }

  // Esc stops the pass with what was there kept; the next pass reads only the chunks still
  // missing, so a hash that was there stays as it was, right or wrong.
  void HashChunksGoesOnFromTheHashesThereAndEscLeavesTheRestMissing() {
    THashArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    ScanIndex(Form);
    TSession& Session = Form.Session();
    QVERIFY(!Session.SaveCatalogue());
    TChunkHashes Earlier;
    Earlier.Reset(5);
    Earlier.Known = {1, 0, 1, 0, 0};
    Earlier.Hashes = {111, 0, 222, 0, 0};
    QVERIFY(SaveChunkHashes(Earlier, CacheStampOf(Session.Catalogue), Fixture.Home));
    const std::map<TChunkKey, uint64_t> Kept = {{KeyOf(Session.Catalogue.ChunkEntries[0]), 111},
                                                {KeyOf(Session.Catalogue.ChunkEntries[2]), 222}};

    PressEscSoon(Form);
    Item(Form, "HashChunks1")->trigger();
    QCOMPARE(Status(Form), QStringLiteral("Hashing stopped: 3 chunks have no hash yet"));
    QCOMPARE(SavedHashes(Fixture.Home), Kept);
    QVERIFY(!Form.BusyHost().IsBusy());

    Item(Form, "HashChunks1")->trigger();
    QCOMPARE(Status(Form), QStringLiteral("Hashed 5 Chunks"));
    std::map<TChunkKey, uint64_t> Expected = Fixture.ExpectedHashes();
    for (const auto& [Chunk, Hash] : Kept)
      Expected[Chunk] = Hash;
    QCOMPARE(SavedHashes(Fixture.Home), Expected);
  }

  void HashContentsHashesAfterAScanAndIsKeptInTheSettings() {
    THashArchive Fixture;
    TMessageBoxScript Boxes;
    {
      TFormTolvane Form(Fixture.Home);
      QVERIFY(!Item(Form, "HashContents1")->isChecked());
      ScanIndex(Form); // without it: no hash pass, and nothing saved before closing
      QVERIFY(!PathExists(Fixture.Home + kChunkHashesName));
      Item(Form, "HashContents1")->trigger();
      QVERIFY(Item(Form, "HashContents1")->isChecked());
      ScanIndex(Form);
      QVERIFY2(Status(Form).startsWith(QStringLiteral("Scan Completed in ")),
               qPrintable(Status(Form)));
      QVERIFY2(Status(Form).endsWith(QStringLiteral("  |  Hashed 5 Chunks")),
               qPrintable(Status(Form)));
      QVERIFY(!Form.BusyHost().IsBusy());
      QCOMPARE(SavedHashes(Fixture.Home), Fixture.ExpectedHashes());
      QVERIFY(Form.close());
    }
    QCOMPARE(Fixture.Stored("General", "HashContents"), std::string("1"));
    {
      TFormTolvane Form(Fixture.Home);
      QVERIFY(Item(Form, "HashContents1")->isChecked());
      Item(Form, "HashContents1")->trigger();
      QVERIFY(Form.close());
    }
    QCOMPARE(Fixture.Stored("General", "HashContents"), std::string("0"));
  }

  void KeepSnapshotSavesTheCatalogueAndKeepsItUnderItsLabel() {
    THashArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    ScanIndex(Form);
    Form.Snapshots().SetLabelAsker(
        [](QWidget*) { return std::optional(QStringLiteral(" before ")); });
    Item(Form, "KeepSnapshot1")->trigger();
    QTRY_VERIFY(!Form.Snapshots().Working());
    const TSnapshotInfo Kept = OnlySnapshot(Fixture.Home);
    QCOMPARE(Status(Form), QString::fromStdString("Kept snapshot " + Kept.Name));
    QCOMPARE(Kept.Label, std::string("before"));
    QVERIFY(!Kept.Automatic);
    QCOMPARE(Kept.Entries, uint64_t{5});
    std::string Why;
    const auto Copy = LoadSnapshot(Fixture.Home, Kept.Name, &Why);
    QVERIFY2(Copy, Why.c_str());
    QCOMPARE(Copy->Stamp, CacheStampOf(Form.Session().Catalogue));
    QCOMPARE(Copy->RdbFolder, Fixture.Rdb);
  }

  // Closing saves the catalogue: not over the files a snapshot is being copied from.
  void ClosingWaitsForTheSnapshotBeingMade() {
    THashArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    ScanIndex(Form);
    Form.Snapshots().SetLabelAsker([](QWidget*) { return std::optional(QString()); });
    Item(Form, "KeepSnapshot1")->trigger();
    QVERIFY(Form.Snapshots().Working());
    QVERIFY(!Form.close());
    QCOMPARE(Status(Form),
             QStringLiteral("Waiting for the snapshot to be written, then closing..."));
    QCOMPARE(Fixture.KeyCount("Window"), size_t(0)); // not closed: the settings are not saved
    QTRY_VERIFY(!Form.Snapshots().Working());
    QVERIFY(Fixture.KeyCount("Window") > 0);
    QCOMPARE(OnlySnapshot(Fixture.Home).Label, std::string());
  }

  // A label that cannot go into a folder's name is refused before anything is written.
  void KeepSnapshotRefusesABadLabel() {
    for (const char* Label : {"a/b", "tab\there", ".hidden", "a:b"}) {
      THashArchive Fixture;
      TMessageBoxScript Boxes;
      TFormTolvane Form(Fixture.Home);
      ScanIndex(Form);
      Form.Snapshots().SetLabelAsker(
          [Label](QWidget*) { return std::optional(QString::fromUtf8(Label)); });
      Item(Form, "KeepSnapshot1")->trigger();
      QVERIFY(!Form.Snapshots().Working());
      QCOMPARE(Status(Form),
               QString::fromStdString("No snapshot was kept: " + *SnapshotLabelProblem(Label)));
      QVERIFY(ListSnapshots(Fixture.Home).empty());
      QVERIFY2(!PathExists(Fixture.Home + kChunkCacheName), Label);
    }
  }

  void DeleteSnapshotDeletesTheOneChosenOnlyAfterAYes() {
    THashArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    Form.Snapshots().SetChooser([](QWidget*, const std::vector<TSnapshotInfo>&, const QString&,
                                   const QString&) -> std::optional<std::string> {
      qFatal("Nothing to choose from, yet asked");
    });
    Item(Form, "DeleteSnapshot1")->trigger();
    QTRY_VERIFY(!Form.Snapshots().Working());
    QCOMPARE(Status(Form), QStringLiteral("There is no snapshot to delete"));

    ScanIndex(Form);
    QVERIFY(!Form.Session().SaveCatalogue());
    std::vector<std::string> Names;
    for (std::time_t Now : {1700000000, 1700000100}) {
      TSnapshotRequest Request;
      Request.Label = "at " + std::to_string(Now);
      Request.Now = Now;
      std::string Why;
      const auto Name = MakeSnapshot(Fixture.Home, Request, &Why);
      QVERIFY2(Name, Why.c_str());
      Names.push_back(*Name);
    }
    std::vector<std::string> Offered;
    Form.Snapshots().SetChooser(
        [&](QWidget*, const std::vector<TSnapshotInfo>& Snapshots, const QString&, const QString&) {
          Offered.clear();
          for (const TSnapshotInfo& Info : Snapshots)
            Offered.push_back(Info.Name);
          return std::optional(Names[0]);
        });
    for (int32_t Answer : {kIdNo, kIdYes}) {
      Boxes.Answers = {Answer};
      Item(Form, "DeleteSnapshot1")->trigger();
      QTRY_VERIFY(!Form.Snapshots().Working());
      QCOMPARE(Offered, Names);
    }
    QCOMPARE(Boxes.Boxes.back().Caption, std::string("Delete Snapshot?"));
    QCOMPARE(Status(Form), QString::fromStdString("Deleted snapshot " + Names[0]));
    QCOMPARE(OnlySnapshot(Fixture.Home).Name, Names[1]);
  }
};

QTEST_MAIN(THashMenuTest)
#include "HashMenuTest.moc"
