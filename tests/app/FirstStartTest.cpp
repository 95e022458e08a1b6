// What a newcomer is told: while the catalogue is empty and there are data files, the status
// line names the scan to run; a scan that finds the file-name chunk while 1000010.dat is
// missing offers to extract it, and a No is kept.

#include "tests/app/AppTestSupport.h"
#include "app/ChunkListModel.h"
#include "ident/FileNameTable.h"
#include "app/FormTolvane.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QtTest>

#include <filesystem>

namespace {

constexpr char kStartStatus[] = "while (!asleep()) sheep++;";
constexpr char kOfferCaption[] = "Extract File Names?";
constexpr char kScanQuestionCaption[] = "Continue Scan?";

std::string EmptyHint(const std::string& Files) {
  return "The catalogue is empty: run Scan RDB Index File (F5) to list the chunks of the " + Files;
}

// Two data files: ident 7 first (so its rows are listed after a scan), then the file-name
// chunk FileNameId, which names 7:1 "seven.txt".
struct TNamedArchive : TFixture {
  explicit TNamedArchive(uint32_t FileNameId = 1) : TFixture("firststart") {
    Archive.AddChunk(0, 7, 1, Bytes("seven one"));
    Archive.AddChunk(1, kFileNameTableIdent, FileNameId, Table);
    Archive.WriteRdbFolder(Rdb);
    WriteConfig({{"General", "RdbFolder", Rdb}});
  }
  const TBytes Table = FileNameTableBytes({TNameGroup(7, {{1, "seven.txt"}})});
  TArchiveBuilder Archive;
  std::string NameTablePath() const { return Home + kFileNameTableName; }
};

QString Status(const TFormTolvane& Form) {
  return Named<QLabel>(Form, "Info_Label")->text();
}

// The captions of the boxes shown, in order.
std::vector<std::string> Captions(const TMessageBoxScript& Boxes) {
  std::vector<std::string> Out;
  for (const TBoxRecord& Box : Boxes.Boxes)
    Out.push_back(Box.Caption);
  return Out;
}

// The "Filename" cell of the chunk list's first row, as the list shows it.
QString FirstRowName(const TFormTolvane& Form) {
  const TChunkListModel& Model = Form.Chunks().Model();
  return Model.data(Model.index(0, ccFilename), Qt::DisplayRole).toString().trimmed();
}

} // namespace

class TFirstStartTest : public QObject {
  Q_OBJECT
private slots:
  void TheStartStatusNamesTheScanOnlyWithoutACatalogue_data() {
    QTest::addColumn<int>("DataFiles");
    QTest::addColumn<bool>("Catalogue"); // chunks.dat of those files in the home
    QTest::addColumn<QString>("Expected");
    QTest::newRow("no data files") << 0 << false << QString(kStartStatus);
    QTest::newRow("one data file")
        << 1 << false << QString::fromStdString(EmptyHint("1 data file"));
    QTest::newRow("two data files")
        << 2 << false << QString::fromStdString(EmptyHint("2 data files"));
    QTest::newRow("a catalogue") << 2 << true << QString(kStartStatus);
  }
  void TheStartStatusNamesTheScanOnlyWithoutACatalogue() {
    QFETCH(int, DataFiles);
    QFETCH(bool, Catalogue);
    QFETCH(QString, Expected);
    TFixture Fixture("firststatus");
    TArchiveBuilder Archive;
    for (int File = 0; File < DataFiles; ++File)
      Archive.AddChunk(static_cast<uint8_t>(File), 7, static_cast<uint32_t>(File + 1),
                       Bytes("chunk"));
    if (DataFiles > 0)
      Archive.WriteRdbFolder(Fixture.Rdb);
    if (Catalogue)
      WriteChunkCache(Fixture.Home + "chunks.dat", Archive.DataScanEntries());
    Fixture.WriteConfig({{"General", "RdbFolder", Fixture.Rdb}});
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    QCOMPARE(Status(Form), Expected);
    QVERIFY(Boxes.Boxes.empty());
  }

  // Set RDB Folder keeps its own line and adds the scan to run; a folder without data files, or
  // a home with a catalogue, gets the line alone.
  void SetRdbFolderAddsTheScanToRun() {
    TNamedArchive Fixture;
    const std::string Empty = Fixture.Temp.SubFolder("empty");
    Fixture.WriteConfig({{"General", "RdbFolder", Empty}});
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    QCOMPARE(Status(Form), QString(kStartStatus));
    std::string Answer = Fixture.Rdb;
    Form.SetFolderChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(Answer); });

    Item(Form, "SetRdbFolder1")->trigger();
    QCOMPARE(Status(Form).toStdString(),
             "RDB Directory set to: \"" + Fixture.Rdb + "\"  |  " + EmptyHint("2 data files"));
    Answer = Empty;
    Item(Form, "SetRdbFolder1")->trigger();
    QCOMPARE(Status(Form).toStdString(), "RDB Directory set to: \"" + Empty + "\"");

    Answer = Fixture.Rdb;
    Item(Form, "SetRdbFolder1")->trigger();
    Item(Form, "ScanRdbIndex1")->trigger(); // the offer is answered Yes
    QCOMPARE(Form.Session().Catalogue.ChunkCount, 2);
    Item(Form, "SetRdbFolder1")->trigger();
    QCOMPARE(Status(Form).toStdString(), "RDB Directory set to: \"" + Fixture.Rdb + "\"");
  }

  // Yes runs "Extract 1000010:1 (Filenames)" on that chunk: 1000010.dat holds its bytes, and
  // the names show in the list at once. Either scan asks.
  void AYesExtractsTheFileNameChunk_data() {
    QTest::addColumn<QString>("Scan");
    QTest::newRow("index file") << QStringLiteral("ScanRdbIndex1");
    QTest::newRow("data files") << QStringLiteral("ScanFiles1");
  }
  void AYesExtractsTheFileNameChunk() {
    QFETCH(QString, Scan);
    TNamedArchive Fixture;
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    Item(Form, Scan.toLatin1().constData())->trigger();
    QCOMPARE(Captions(Boxes), (std::vector<std::string>{kScanQuestionCaption, kOfferCaption}));
    QCOMPARE(Boxes.Boxes[1].Flags, kMbIconQuestion | kMbYesNo);
    QVERIFY(Boxes.Boxes[1].Text.find("1000010:1") != std::string::npos);
    QVERIFY(ReadFileBytes(Fixture.NameTablePath()) == Fixture.Table);
    QCOMPARE(Status(Form).toStdString(),
             "Wrote filename lookup: \"" + Fixture.NameTablePath() + "\"");
    QCOMPARE(Form.Session().FileNames.LookupFileName(7, 1), std::string("seven.txt"));
    QCOMPARE(FirstRowName(Form), QStringLiteral("seven.txt"));

    // With 1000010.dat there, the next scan asks nothing more.
    Item(Form, Scan.toLatin1().constData())->trigger();
    QCOMPARE(Captions(Boxes),
             (std::vector<std::string>{kScanQuestionCaption, kOfferCaption, kScanQuestionCaption}));
  }

  // A No writes nothing and is kept in config.ini: no later scan of this or the next run asks.
  void ANoIsNeverAskedAgain() {
    TNamedArchive Fixture;
    TMessageBoxScript Boxes;
    {
      TFormTolvane Form(Fixture.Home);
      Boxes.Answers = {kIdOk, kIdNo};
      Item(Form, "ScanRdbIndex1")->trigger();
      QCOMPARE(Captions(Boxes), (std::vector<std::string>{kScanQuestionCaption, kOfferCaption}));
      QVERIFY(!std::filesystem::exists(Fixture.NameTablePath()));
      QCOMPARE(Form.Session().FileNames.GroupCount(), size_t(0));
      Item(Form, "ScanRdbIndex1")->trigger();
      QCOMPARE(Boxes.Boxes.size(), size_t(3));
      Form.close();
    }
    QCOMPARE(Fixture.Stored("General", "FileNameOfferDeclined"), std::string("1"));
    TFormTolvane Again(Fixture.Home);
    Item(Again, "ScanFiles1")->trigger();
    QCOMPARE(Boxes.Boxes.size(), size_t(4));
    QCOMPARE(Boxes.Boxes[3].Caption, std::string(kScanQuestionCaption));
    QVERIFY(!std::filesystem::exists(Fixture.NameTablePath()));
  }

  // No offer when there is nothing to extract or it is there already.
  void NoOfferWithoutACaseForIt_data() {
    QTest::addColumn<uint32_t>("FileNameId");
    QTest::addColumn<bool>("TableThere"); // 1000010.dat in the home, even an empty one
    QTest::newRow("1000010.dat there") << uint32_t(1) << true;
    QTest::newRow("only 1000010:2") << uint32_t(2) << false;
  }
  void NoOfferWithoutACaseForIt() {
    QFETCH(uint32_t, FileNameId);
    QFETCH(bool, TableThere);
    TNamedArchive Fixture(FileNameId);
    if (TableThere)
      WriteFileBytes(Fixture.NameTablePath(), {});
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    Item(Form, "ScanRdbIndex1")->trigger();
    QCOMPARE(Form.Session().Catalogue.ChunkCount, 2);
    QCOMPARE(Captions(Boxes), std::vector<std::string>{kScanQuestionCaption});
    QCOMPARE(ReadFileBytes(Fixture.NameTablePath()).size(), size_t(0));
  }

  // A scan stopped with Esc built only part of the catalogue: the user asked to stop, not to be
  // asked more. The file-name chunk comes before the large chunk whose box the Esc is held in.
  void AStoppedScanOffersNothing() {
    TNamedArchive Fixture;
    Fixture.Archive.AddChunk(1, 300, 4, Bytes("large")).Size = 31457281;
    Fixture.Archive.AddChunk(1, 5, 5, Bytes("after"));
    Fixture.Archive.WriteRdbFolder(Fixture.Rdb);
    TMessageBoxScript Boxes;
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    Form.BusyHost().TickIntervalMs = 0; // checks for Esc after every chunk
    Boxes.OnBox = [&](const TBoxRecord& Box) {
      if (Box.Text == "300")
        QTest::keyPress(Named<QListView>(Form, "Ident_List"), Qt::Key_Escape);
    };
    Item(Form, "ScanFiles1")->trigger();
    QTest::keyRelease(Named<QListView>(Form, "Ident_List"), Qt::Key_Escape);
    QVERIFY(Status(Form).startsWith(QStringLiteral("RDB Scan Aborted after ")));
    QCOMPARE(Captions(Boxes), (std::vector<std::string>{kScanQuestionCaption, ""}));
    QVERIFY(!std::filesystem::exists(Fixture.NameTablePath()));
  }
};

QTEST_MAIN(TFirstStartTest)
#include "FirstStartTest.moc"
