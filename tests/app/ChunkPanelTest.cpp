// The chunk list, the viewer and the Dump menu in the real window, on archives built in code:
// the typical request from scan to restart, sorting, the progress boundary, the keys, the
// viewer's options, the dump commands and their refusals.

#include "app/ChunkDumpActions.h"
#include "app/ChunkPanel.h"
#include "tests/app/AppTestSupport.h"
#include "tests/builder/ArchiveBuilder.h"
#include "catalogue/ChunkCache.h"
#include "extract/ChunkDump.h"
#include "app/ChunkListModel.h"
#include "app/DesktopOpen.h"
#include "app/FormTolvane.h"
#include "support/QeDialogs.h"
#include "tests/builder/RecordingBusyHost.h"
#include "extract/SpecialExtractions.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kXmlIdent = 1000007;
constexpr uint32_t kTextureIdent = 1000001;
constexpr uint32_t kPhotoIdent = 1010013;
constexpr uint32_t kPlainIdent = 77;

struct TBox {
  std::string Text;
  std::string Caption;
  uint32_t Flags = 0;
};

// Records what a loop shows and forwards it to the window, so the window's own busy mode
// (panel, disabled items, cursor) runs as it would.
struct TForwardingHost : TRecordingBusyHost {
  explicit TForwardingHost(TFormTolvane& Form) : Form(Form) { RecordEscapeQueries = false; }
  TFormTolvane& Form;
  bool PanelShownAtBegin = false;

  void SetWaitCursor(bool On) override {
    TRecordingBusyHost::SetWaitCursor(On);
    Form.BusyHost().SetWaitCursor(On);
  }
  void BeginBusy(int32_t Maximum) override {
    TRecordingBusyHost::BeginBusy(Maximum);
    Form.BusyHost().BeginBusy(Maximum);
    PanelShownAtBegin = Named<QWidget>(Form, "Progress_Panel")->isVisible();
  }
  void EndBusy() override {
    TRecordingBusyHost::EndBusy();
    Form.BusyHost().EndBusy();
  }
  bool EscapePressed() override {
    TRecordingBusyHost::EscapePressed();
    return Form.BusyHost().EscapePressed();
  }
  bool TimerTicked() override {
    const bool Ticked = Form.BusyHost().TimerTicked();
    ++TickQueries;
    if (Ticked)
      Calls.push_back("Tick");
    return Ticked;
  }
  void SetProgress(int32_t Position, const std::string& Label) override {
    TRecordingBusyHost::SetProgress(Position, Label);
    Form.BusyHost().SetProgress(Position, Label);
  }
  void SetStatus(const std::string& Text) override {
    TRecordingBusyHost::SetStatus(Text);
    Form.BusyHost().SetStatus(Text);
  }
  void SetEntryCount(int32_t Count) override {
    TRecordingBusyHost::SetEntryCount(Count);
    Form.BusyHost().SetEntryCount(Count);
  }
  void Pump() override {
    TRecordingBusyHost::Pump();
    Form.BusyHost().Pump();
  }
};

// An entry of chunks.dat as a probe would leave it: content from Offset + Skip.
TChunkEntry ProbedEntry(uint32_t Ident, uint32_t Id, uint32_t Offset, uint32_t Size,
                        uint32_t Skip) {
  TChunkEntry Entry = UnprobedEntry(Offset, Ident, Id, Size, 0);
  Entry.ContentOffset = Offset + Skip;
  Entry.ContentSize = Size - Skip;
  std::memcpy(Entry.Signature, "abcd", 4);
  std::memcpy(Entry.Extension, "dat", 3);
  return Entry;
}


std::vector<std::string> FileNamesIn(const std::string& Folder) {
  std::vector<std::string> Names;
  if (fs::exists(Folder))
    for (const auto& Item : fs::directory_iterator(Folder))
      Names.push_back(Item.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

} // namespace

class TChunkPanelTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTempFolder> Temp;
  std::string Home;
  std::string Rdb;
  std::vector<TBox> Boxes;
  std::vector<int32_t> Answers; // answers for the next boxes; an OK otherwise
  TMessageBoxHandler OldBoxes;
  // The desktop's opener is a program on Linux (a stand-in script, below) and the shell on
  // Windows (this stand-in).
  std::unique_ptr<TShellScript> Shell;

  // Writes the builder's archive into the RDB folder and config.ini naming it.
  void WriteInstallation(TArchiveBuilder& Archive,
                         const std::vector<std::pair<uint32_t, std::string>>& Idents = {},
                         const std::vector<TIniValue>& Extra = {}) {
    Archive.WriteRdbFolder(Rdb);
    std::vector<TIniValue> Ini = {{"General", "RdbFolder", Rdb}};
    Ini.insert(Ini.end(), Extra.begin(), Extra.end());
    WriteConfigIni(Home + "config.ini", Ini);
    if (!Idents.empty())
      WriteIdentsList(Home + "idents.lst", Idents);
  }

  // A stand-in for the desktop's opener: a shell script with Body, its argument in "$1".
  QString WriteOpener(const std::string& Name, const std::string& Body) const {
    const std::string Path = Temp->Path() + Name;
    WriteFileText(Path, "#!/bin/sh\n" + Body + "\n");
    fs::permissions(Path, fs::perms::owner_all);
    return QString::fromStdString(Path);
  }
  // What the recording opener was given, a line each, or what the shell was given.
  std::vector<std::string> Opened() const {
    std::vector<std::string> Lines = Shell->Opened;
    const TBytes Bytes = ReadFileBytes(Temp->Path() + "opened.txt");
    std::istringstream Text(std::string(Bytes.begin(), Bytes.end()));
    for (std::string Line; std::getline(Text, Line);)
      Lines.push_back(Line);
    return Lines;
  }
  static bool OpenerRunning(TFormTolvane& Form) {
    return !Panel(Form)->Dumps().Opener().findChildren<QProcess*>().isEmpty();
  }

  std::unique_ptr<TFormTolvane> OpenWindow() {
    auto Form = std::make_unique<TFormTolvane>(Home);
    Panel(*Form)->Dumps().Opener().Program =
        WriteOpener("record-opener", "printf '%s\\n' \"$1\" >> '" + Temp->Path() + "opened.txt'");
    Form->BusyHost().TickIntervalMs = 0; // every item is a tick: progress shows on each
    Form->show();
    if (!QTest::qWaitForWindowExposed(Form.get()))
      qWarning("the window was not exposed");
    return Form;
  }

  static TChunkPanel* Panel(TFormTolvane& Form) {
    return Form.findChild<TChunkPanel*>(QStringLiteral("ChunkPanel"));
  }
  static TChunkListModel* Model(TFormTolvane& Form) {
    return qobject_cast<TChunkListModel*>(Named<QTreeView>(Form, "Chunk_ListView")->model());
  }
  static QString Cell(TFormTolvane& Form, int Row, int Column) {
    return Model(Form)->index(Row, Column).data().toString();
  }
  static std::vector<int32_t> EntryOrder(TFormTolvane& Form) {
    std::vector<int32_t> Order;
    for (int Row = 0; Row < Model(Form)->rowCount(); ++Row)
      Order.push_back(Model(Form)->EntryIndex(Row));
    return Order;
  }
  static const TChunkEntry& EntryOfRow(TFormTolvane& Form, int Row) {
    return Form.Session().Catalogue.ChunkEntries[static_cast<size_t>(Model(Form)->EntryIndex(Row))];
  }

  // A click on a row, with Ctrl for adding it to the selection.
  static void ClickRow(TFormTolvane& Form, int Row, Qt::KeyboardModifiers Keys = {}) {
    QTreeView* View = Named<QTreeView>(Form, "Chunk_ListView");
    const QRect Rect = View->visualRect(Model(Form)->index(Row, 1));
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Keys, Rect.center());
  }
  static void ClickHeader(TFormTolvane& Form, int Column) {
    QHeaderView* Header = Named<QTreeView>(Form, "Chunk_ListView")->header();
    QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                      QPoint(Header->sectionViewportPosition(Column) + 5, Header->height() / 2));
  }
  static void ClickIdent(TFormTolvane& Form, int Row) {
    QListView* List = Named<QListView>(Form, "Ident_List");
    const QRect Rect = List->visualRect(List->model()->index(Row, 0));
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Rect.center());
  }
  static QString Viewer(TFormTolvane& Form) {
    return Named<QPlainTextEdit>(Form, "Rich1")->toPlainText();
  }

  std::string DumpsFolder() const { return Home + kDumpsFolderName; }

private slots:
  void init() {
    Temp = std::make_unique<TTempFolder>("chunkpanel");
    Home = Temp->SubFolder("home");
    Rdb = Temp->SubFolder("rdb");
    Boxes.clear();
    Answers.clear();
    Shell = std::make_unique<TShellScript>();
    OldBoxes = SetMessageBoxHandler(
        [this](const std::string& Text, const std::string& Caption, uint32_t Flags, THandle) {
          Boxes.push_back({Text, Caption, Flags});
          if (Answers.empty())
            return kIdOk;
          const int32_t Answer = Answers.front();
          Answers.erase(Answers.begin());
          return Answer;
        });
  }
  void cleanup() {
    SetMessageBoxHandler(OldBoxes);
    Shell.reset();
    // A preview's read may still hold a data file open; the folder goes after it, or Windows
    // keeps it.
    WaitForSharedPoolJobs();
    Temp.reset();
  }

  // Scan confirmed -> idents listed, first ident's chunks shown -> a row probed and viewed ->
  // Enter dumps it (a texture as DDS) -> the close saves chunks.dat -> a new window shows the
  // same catalogue with the probe kept.
  void TypicalRequest() {
    const std::string Xml = "<?xml version=\"1.0\"?>\r\n<letter>Hail</letter>\r\n";
    const TBytes Dds = TestPayload(kPayloadDxt1);
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kXmlIdent, 1, Bytes(Xml), /*EmbeddedHeader=*/true);
    Archive.AddChunk(0, kXmlIdent, 2, Bytes("<root/>"));
    Archive.AddChunk(0, kTextureIdent, 3, FctxFromDds(Dds));
    WriteInstallation(Archive, {{kXmlIdent, "XML Files"}, {kTextureIdent, "Textures"}});
    WriteFileNameTable(Home + kFileNameTableName, {TNameGroup(kXmlIdent, {{1, "letter.xml"}})});

    TChunkEntryTable Saved;
    {
      auto Form = OpenWindow();
      QCOMPARE(Model(*Form)->rowCount(), 0);
      Answers = {kIdOk};
      Item(*Form, "ScanFiles1")->trigger();
      QCOMPARE(Boxes.size(), size_t{1});
      QCOMPARE(Boxes[0].Caption, std::string("Continue Scan?"));
      QCOMPARE(Form->Idents().Summaries().size(), size_t{2});
      QCOMPARE(Named<QListView>(*Form, "Ident_List")->currentIndex().row(), 0);
      QCOMPARE(Model(*Form)->rowCount(), 2);
      QCOMPARE(Cell(*Form, 0, ccFilename), QStringLiteral("letter.xml "));
      QCOMPARE(Cell(*Form, 1, ccFilename), QStringLiteral(" "));
      QCOMPARE(Cell(*Form, 0, ccExt), QString());

      ClickRow(*Form, 0);
      QCOMPARE(Cell(*Form, 0, ccExt), QStringLiteral("xml"));
      QCOMPARE(Cell(*Form, 0, ccHdr), QStringLiteral("<?xm"));
      QCOMPARE(Cell(*Form, 0, ccSkip), QStringLiteral("12"));
      QCOMPARE(Viewer(*Form), QStringLiteral("<?xml version=\"1.0\"?>..<letter>Hail</letter>.."));

      QTest::keyClick(Named<QTreeView>(*Form, "Chunk_ListView"), Qt::Key_Return);
      const TChunkEntry Xml1 = EntryOfRow(*Form, 0);
      const auto XmlPath = DumpFilePath(Home, Xml1, "XML Files", "letter.xml", false);
      QVERIFY(XmlPath);
      QVERIFY(fs::path(*XmlPath).parent_path() == fs::path(DumpsFolder()) / "1000007 - XML Files");
      QVERIFY(ReadFileBytes(*XmlPath) == Bytes(Xml));
      QCOMPARE(Named<QLabel>(*Form, "Info_Label")->text().toStdString(),
               "Saved: \"" + fs::path(*XmlPath).filename().string() + "\"");

      ClickIdent(*Form, 1);
      QCOMPARE(Model(*Form)->rowCount(), 1);
      QCOMPARE(Viewer(*Form), QString()); // no row selected: nothing shown
      ClickRow(*Form, 0);
      QCOMPARE(Cell(*Form, 0, ccExt), QStringLiteral("dds"));
      QTest::keyClick(Named<QTreeView>(*Form, "Chunk_ListView"), Qt::Key_Enter, Qt::KeypadModifier);
      const auto DdsPath = DumpFilePath(Home, EntryOfRow(*Form, 0), "Textures", "", false);
      QVERIFY(DdsPath);
      const TBytes Written = ReadFileBytes(*DdsPath);
      QVERIFY(Written.size() > 128);
      QCOMPARE(std::string(Written.begin(), Written.begin() + 4), std::string("DDS "));
      QVERIFY(ParseDds(Written).LevelData == ParseDds(Dds).LevelData);

      Saved = Form->Session().Catalogue.ChunkEntries;
      QVERIFY(Form->close());
    }
    QVERIFY(fs::exists(Home + kChunkCacheName));

    auto Again = OpenWindow();
    QCOMPARE(Again->Session().Catalogue.ChunkEntries.size(), Saved.size());
    QVERIFY(std::memcmp(Again->Session().Catalogue.ChunkEntries.data(), Saved.data(),
                        Saved.size() * sizeof(TChunkEntry)) == 0);
    QCOMPARE(Model(*Again)->rowCount(), 2);
    QCOMPARE(Cell(*Again, 0, ccExt), QStringLiteral("xml"));
    QCOMPARE(Cell(*Again, 0, ccSkip), QStringLiteral("12"));
    QCOMPARE(Cell(*Again, 1, ccExt), QString()); // never selected, never probed
  }

  // Header clicks: ascending, descending, ascending again; equal keys in catalogue order (its
  // reverse descending); "Skip" compared as text; the key saved and used by the next start.
  void SortByHeaderClicks() {
    // Sizes 30, 10, 30, 20; skips 8, 12, 100, 8.
    WriteChunkCache(Home + kChunkCacheName, {ProbedEntry(kPlainIdent, 4, 100, 30, 8),
                                             ProbedEntry(kPlainIdent, 3, 200, 10, 12),
                                             ProbedEntry(kPlainIdent, 2, 300, 30, 100),
                                             ProbedEntry(kPlainIdent, 1, 400, 20, 8)});
    WriteConfigIni(Home + "config.ini", {{"General", "RdbFolder", Rdb}});
    {
      auto Form = OpenWindow();
      QCOMPARE(EntryOrder(*Form), (std::vector<int32_t>{0, 1, 2, 3})); // key 0: catalogue order
      ClickRow(*Form, 1);                                              // entry 1 selected

      ClickHeader(*Form, ccSize);
      QCOMPARE(Model(*Form)->SortKey().Stored(), 4);
      QCOMPARE(EntryOrder(*Form), (std::vector<int32_t>{1, 3, 0, 2}));
      QCOMPARE(Panel(*Form)->SelectedEntries(), std::vector<int32_t>{1}); // selection follows
      QCOMPARE(Named<QTreeView>(*Form, "Chunk_ListView")->header()->sortIndicatorSection(),
               int(ccSize));
      ClickHeader(*Form, ccSize);
      QCOMPARE(Model(*Form)->SortKey().Stored(), -4);
      QCOMPARE(EntryOrder(*Form), (std::vector<int32_t>{2, 0, 3, 1}));
      QCOMPARE(Named<QTreeView>(*Form, "Chunk_ListView")->header()->sortIndicatorOrder(),
               Qt::DescendingOrder);
      ClickHeader(*Form, ccSize);
      QCOMPARE(EntryOrder(*Form), (std::vector<int32_t>{1, 3, 0, 2}));

      ClickHeader(*Form, ccSkip);
      QCOMPARE(Model(*Form)->SortKey().Stored(), 7);
      // "100" < "12" < "8" as texts; the two 8s in catalogue order.
      QCOMPARE(EntryOrder(*Form), (std::vector<int32_t>{2, 1, 0, 3}));
      ClickHeader(*Form, ccIndex);
      QCOMPARE(EntryOrder(*Form), (std::vector<int32_t>{3, 2, 1, 0}));
      ClickHeader(*Form, ccSize);
      ClickHeader(*Form, ccSize);
      QCOMPARE(Model(*Form)->SortKey().Stored(), -4);
      QVERIFY(Form->close());
    }
    const TBytes IniBytes = ReadFileBytes(Home + "config.ini");
    const std::string Ini(IniBytes.begin(), IniBytes.end());
    QVERIFY(Ini.find("SortMethod=-4") != std::string::npos);

    auto Again = OpenWindow();
    QCOMPARE(EntryOrder(*Again), (std::vector<int32_t>{2, 0, 3, 1}));
    QCOMPARE(Named<QTreeView>(*Again, "Chunk_ListView")->header()->sortIndicatorSection(),
             int(ccSize));
  }

  // More than 1000 entries fill in busy mode with progress; 1000 do not.
  void ProgressFromThousandAndOne() {
    TChunkEntryTable Entries;
    for (uint32_t i = 0; i < 1000; ++i)
      Entries.push_back(UnprobedEntry(16 + i, 7, i, 1, 0));
    for (uint32_t i = 0; i < 1001; ++i)
      Entries.push_back(UnprobedEntry(16 + i, 8, i, 1, 0));
    WriteChunkCache(Home + kChunkCacheName, Entries);
    WriteConfigIni(Home + "config.ini", {{"General", "RdbFolder", Rdb}});
    auto Form = OpenWindow();
    QCOMPARE(Model(*Form)->rowCount(), 1000);
    TForwardingHost Host(*Form);
    Panel(*Form)->SetHost(Host);

    ClickIdent(*Form, 1);
    QCOMPARE(Model(*Form)->rowCount(), 1001);
    QCOMPARE(Host.Texts("BeginBusy"), std::vector<std::string>{"1001"});
    QVERIFY(Host.PanelShownAtBegin);
    QVERIFY(!Named<QWidget>(*Form, "Progress_Panel")->isVisible());
    const auto Progress = Host.Texts("Progress");
    QVERIFY(!Progress.empty());
    QCOMPARE(Progress.back(), std::string("1001 Adding Chunk Entries...  (1001 of 1001)"));
    QVERIFY(Item(*Form, "ScanFiles1")->isEnabled()); // busy mode over

    Host.Calls.clear();
    ClickIdent(*Form, 0);
    QCOMPARE(Model(*Form)->rowCount(), 1000);
    QVERIFY(Host.Texts("BeginBusy").empty());
    QVERIFY(Host.Texts("Progress").empty());
    QCOMPARE(Host.CountOf("Cursor on"), size_t{1});
    QCOMPARE(Host.CountOf("Cursor off"), size_t{1});
  }

  // One row shown; Ctrl+click of a second and Ctrl+A clear the viewer; a lone row is shown
  // again after Ctrl+A.
  void SelectionAndCtrlA() {
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kPlainIdent, 1, Bytes("first"));
    Archive.AddChunk(0, kPlainIdent, 2, Bytes("second"));
    Archive.AddChunk(0, kPlainIdent, 3, Bytes("third"));
    Archive.AddChunk(0, kPlainIdent + 1, 1, Bytes("alone"));
    WriteInstallation(Archive);
    WriteChunkCache(Home + kChunkCacheName, Archive.DataScanEntries());
    auto Form = OpenWindow();
    QCOMPARE(Model(*Form)->rowCount(), 3);

    ClickRow(*Form, 1);
    QCOMPARE(Viewer(*Form), QStringLiteral("second"));
    ClickRow(*Form, 2);
    QCOMPARE(Viewer(*Form), QStringLiteral("third"));
    QVERIFY(!Cell(*Form, 2, ccExt).isEmpty());
    QCOMPARE(Cell(*Form, 0, ccExt), QString());
    ClickRow(*Form, 0, Qt::ControlModifier);
    QCOMPARE(Panel(*Form)->SelectedCount(), 2);
    QCOMPARE(Viewer(*Form), QString());
    QCOMPARE(Cell(*Form, 0, ccExt), QString()); // not probed as one of two
    ClickRow(*Form, 0, Qt::ControlModifier);    // back to one: the viewer stays empty
    QCOMPARE(Viewer(*Form), QString());

    ClickRow(*Form, 1);
    QCOMPARE(Viewer(*Form), QStringLiteral("second"));
    QTest::keyClick(Named<QTreeView>(*Form, "Chunk_ListView"), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Panel(*Form)->SelectedCount(), 3);
    QCOMPARE(Viewer(*Form), QString());
    QTest::keyClick(Named<QTreeView>(*Form, "Chunk_ListView"), Qt::Key_A,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Panel(*Form)->SelectedCount(), 3);

    // A click on one of the selected rows leaves it the only one, and shows it.
    ClickRow(*Form, 2);
    QCOMPARE(Panel(*Form)->SelectedCount(), 1);
    QCOMPARE(Viewer(*Form), QStringLiteral("third"));
    // Refilling for another ident selects nothing, and so shows nothing.
    ClickIdent(*Form, 1);
    QCOMPARE(Viewer(*Form), QString());
    QTest::keyClick(Named<QTreeView>(*Form, "Chunk_ListView"), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Panel(*Form)->SelectedCount(), 1);
    QCOMPARE(Viewer(*Form), QStringLiteral("alone"));
  }

  // The three "&Viewer" items: re-shown at once with one row, only their marks with several;
  // the cap, the dots and an entry of no open data file.
  void ViewerOptions() {
    TArchiveBuilder Archive;
    // The embedded header: ident 9 (a tab and three zeros), id 65 ("A" and three zeros), 0.
    Archive.AddChunk(0, 9, 65, Bytes("Hello\r\nWorld\tTab\x0bZ"), /*EmbeddedHeader=*/true);
    Archive.AddChunk(0, 9, 66, TBytes(100000, 'x'));
    Archive.AddChunk(0, 9, 67, Bytes(std::string("a\0b", 3)));
    WriteInstallation(Archive);
    TChunkEntryTable Entries = Archive.DataScanEntries();
    Entries.push_back(UnprobedEntry(16, 9, 68, 10, 3)); // data file 03 does not exist
    WriteChunkCache(Home + kChunkCacheName, Entries);
    auto Form = OpenWindow();
    QVERIFY(Item(*Form, "EnableViewer1")->isChecked());
    QVERIFY(!Item(*Form, "PreserveTextFmt1")->isChecked());
    QVERIFY(!Item(*Form, "IncludeHeader1")->isChecked());

    ClickRow(*Form, 0);
    QCOMPARE(Viewer(*Form), QStringLiteral("Hello..World.Tab.Z"));
    Item(*Form, "PreserveTextFmt1")->trigger();
    QVERIFY(Item(*Form, "PreserveTextFmt1")->isChecked());
    QCOMPARE(Viewer(*Form), QStringLiteral("Hello\nWorld\tTab.Z"));
    Item(*Form, "IncludeHeader1")->trigger();
    QCOMPARE(Viewer(*Form), QStringLiteral("\t...A.......Hello\nWorld\tTab.Z"));
    Item(*Form, "PreserveTextFmt1")->trigger();
    QCOMPARE(Viewer(*Form), QStringLiteral("....A.......Hello..World.Tab.Z"));
    Item(*Form, "EnableViewer1")->trigger();
    QVERIFY(!Item(*Form, "EnableViewer1")->isChecked());
    QCOMPARE(Viewer(*Form), QString());
    Item(*Form, "EnableViewer1")->trigger();
    QCOMPARE(Viewer(*Form), QStringLiteral("....A.......Hello..World.Tab.Z"));
    Item(*Form, "IncludeHeader1")->trigger();

    ClickRow(*Form, 1);
    QCOMPARE(Viewer(*Form).size(), qsizetype{65535});
    ClickRow(*Form, 2);
    QCOMPARE(Viewer(*Form), QStringLiteral("a.b"));
    ClickRow(*Form, 3);
    QCOMPARE(Viewer(*Form), QStringLiteral("Unable to open RDB File"));
    QCOMPARE(Cell(*Form, 3, ccExt), QString());

    // Several rows: the items change their marks only.
    ClickRow(*Form, 0, Qt::ControlModifier);
    QCOMPARE(Viewer(*Form), QString());
    Item(*Form, "IncludeHeader1")->trigger();
    QVERIFY(Item(*Form, "IncludeHeader1")->isChecked());
    Item(*Form, "PreserveTextFmt1")->trigger();
    QCOMPARE(Viewer(*Form), QString());
  }

  // Without a selection the dump commands do nothing at all, not even the hourglass.
  void DumpWithNothingSelected() {
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kPlainIdent, 1, Bytes("one"));
    Archive.AddChunk(0, kPlainIdent, 2, Bytes("two"));
    WriteInstallation(Archive);
    WriteChunkCache(Home + kChunkCacheName, Archive.DataScanEntries());
    auto Form = OpenWindow();
    TForwardingHost Host(*Form);
    Panel(*Form)->SetHost(Host);
    QCOMPARE(Panel(*Form)->SelectedCount(), 0);
    Form->BusyHost().SetStatus("before");

    Item(*Form, "DumpChunks1")->trigger();
    Item(*Form, "DumpRawChunks1")->trigger();
    QTest::keyClick(Named<QTreeView>(*Form, "Chunk_ListView"), Qt::Key_Return);
    Item(*Form, "ExtractSpecial1")->trigger();
    Item(*Form, "ExtractSpecial2")->trigger();
    QVERIFY(Host.Calls.empty());
    QVERIFY(Boxes.empty());
    QVERIFY(!fs::exists(DumpsFolder()));
    QCOMPARE(Named<QLabel>(*Form, "Info_Label")->text(), QStringLiteral("before"));

    Item(*Form, "DumpChunkAndRun1")->trigger();
    QCOMPARE(Named<QLabel>(*Form, "Info_Label")->text(),
             QStringLiteral("You can only use this function with a single item selected"));
    QVERIFY(!OpenerRunning(*Form));
    QVERIFY(!fs::exists(DumpsFolder()));

    // A double click on a row selects it and dumps it.
    const QRect Rect =
        Named<QTreeView>(*Form, "Chunk_ListView")->visualRect(Model(*Form)->index(1, 1));
    QTest::mouseClick(Named<QTreeView>(*Form, "Chunk_ListView")->viewport(), Qt::LeftButton, {},
                      Rect.center());
    QTest::mouseDClick(Named<QTreeView>(*Form, "Chunk_ListView")->viewport(), Qt::LeftButton, {},
                       Rect.center());
    QCOMPARE(Panel(*Form)->SelectedEntries(), std::vector<int32_t>{1});
    QCOMPARE(CountFiles(DumpsFolder()), 1);
  }

  // Two rows, one never probed: the dump probes it and fills its cells before any file is
  // written; raw dumps probe too but write the stored bytes under ".raw".
  void DumpTwoRowsOneUnprobed_data() {
    QTest::addColumn<bool>("Raw");
    QTest::newRow("content") << false;
    QTest::newRow("raw") << true;
  }
  void DumpTwoRowsOneUnprobed() {
    QFETCH(bool, Raw);
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kXmlIdent, 1, Bytes("<?xml?>one"), /*EmbeddedHeader=*/true);
    Archive.AddChunk(0, kXmlIdent, 2, Bytes("<?xml?>two"), /*EmbeddedHeader=*/true);
    WriteInstallation(Archive, {{kXmlIdent, "XML Files"}});
    WriteChunkCache(Home + kChunkCacheName, Archive.DataScanEntries());
    auto Form = OpenWindow();
    ClickRow(*Form, 0);
    QVERIFY(IsProbed(EntryOfRow(*Form, 0)));
    ClickRow(*Form, 1, Qt::ControlModifier);
    QVERIFY(!IsProbed(EntryOfRow(*Form, 1)));
    QCOMPARE(Cell(*Form, 1, ccExt), QString());

    std::vector<int> FilesWhenRefreshed;
    connect(Model(*Form), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& TopLeft) {
      QCOMPARE(TopLeft.row(), 1);
      FilesWhenRefreshed.push_back(CountFiles(DumpsFolder()));
    });
    TForwardingHost Host(*Form);
    Panel(*Form)->SetHost(Host);
    (Raw ? Item(*Form, "DumpRawChunks1") : Item(*Form, "DumpChunks1"))->trigger();

    QCOMPARE(FilesWhenRefreshed, std::vector<int>{0});
    QCOMPARE(Cell(*Form, 1, ccExt), QStringLiteral("xml"));
    QCOMPARE(Cell(*Form, 1, ccHdr), QStringLiteral("<?xm"));
    QCOMPARE(Cell(*Form, 1, ccSkip), QStringLiteral("12"));
    QCOMPARE(Host.Texts("BeginBusy"), std::vector<std::string>{"2"});
    QCOMPARE(Host.CountOf("EndBusy"), size_t{1});
    const std::string Folder = DumpsFolder() + "/1000007 - XML Files";
    const auto Names = FileNamesIn(Folder);
    QCOMPARE(Names.size(), size_t{2});
    for (const std::string& Name : Names)
      QVERIFY(Name.ends_with(Raw ? ".raw" : ".xml"));
    const TBytes First = ReadFileBytes(Folder + "/" + Names[0]);
    QCOMPARE(First.size(), size_t(Raw ? 12 + 10 : 10));
  }

  // The refusals of the special extractions, the split and the export, Dump All's question
  // and Dump and Run's error box.
  void SpecialExtractionsAndBoxes() {
    const TBytes Jpeg = TestPayload(kPayloadJfif);
    TBytes TwoJpegs = Jpeg;
    AppendBytes(TwoJpegs, TestPayload(kPayloadSmallJpeg));
    const TBytes NameTable = FileNameTableBytes({TNameGroup(kPhotoIdent, {{5, "load.jpg"}})});
    TArchiveBuilder Archive;
    Archive.AddChunk(0, kFileNameTableIdent, 1, NameTable);
    Archive.AddChunk(0, kPhotoIdent, 5, TwoJpegs);
    Archive.AddChunk(0, kPhotoIdent, 6, Bytes("not a picture"));
    WriteInstallation(Archive, {{kPhotoIdent, "Load Screens"}});
    TChunkEntryTable Entries = Archive.DataScanEntries();
    Entries.push_back(UnprobedEntry(16, kFileNameTableIdent, 2, 10, 3)); // no data file 03
    TChunkEntry Elsewhere = Entries[1];
    Elsewhere.FileNumber = 3;
    Entries.push_back(Elsewhere); // the JPEG chunk as a catalogue of another folder has it
    WriteChunkCache(Home + kChunkCacheName, Entries);
    auto Form = OpenWindow();
    const TBox Refusal{kInvalidChunkText, kInvalidChunkCaption, kMbIconError | kMbOk};
    auto CheckRefused = [&](QAction* Item) {
      Boxes.clear();
      Item->trigger();
      QCOMPARE(Boxes.size(), size_t{1});
      QCOMPARE(Boxes[0].Text, Refusal.Text);
      QCOMPARE(Boxes[0].Caption, Refusal.Caption);
      QCOMPARE(Boxes[0].Flags, Refusal.Flags);
    };

    // Ident 1000010: rows 0 (file 00) and 1 (no data file).
    QCOMPARE(Model(*Form)->rowCount(), 2);
    ClickRow(*Form, 1);
    CheckRefused(Item(*Form, "ExtractSpecial1"));
    CheckRefused(Item(*Form, "ExtractSpecial2"));
    QVERIFY(!fs::exists(Home + kFileNameTableName));
    ClickRow(*Form, 0);
    CheckRefused(Item(*Form, "ExtractSpecial2")); // not a JPEG, whatever its ident
    Boxes.clear();
    Item(*Form, "ExtractSpecial1")->trigger();
    QVERIFY(Boxes.empty());
    QVERIFY(ReadFileBytes(Home + kFileNameTableName) == NameTable);
    QCOMPARE(Named<QLabel>(*Form, "Info_Label")->text().toStdString(),
             "Wrote filename lookup: \"" + Home + kFileNameTableName + "\"");
    QCOMPARE(Form->Session().FileNames.LookupFileName(kPhotoIdent, 5), std::string("load.jpg"));

    // Ident 1010013: rows of id 5, id 6 and the one in no data file.
    ClickIdent(*Form, 1);
    QCOMPARE(Model(*Form)->rowCount(), 3);
    ClickRow(*Form, 1);
    CheckRefused(Item(*Form, "ExtractSpecial2"));
    CheckRefused(Item(*Form, "ExtractSpecial1"));
    ClickRow(*Form, 2);
    CheckRefused(Item(*Form, "ExtractSpecial2"));
    ClickRow(*Form, 0);
    Boxes.clear();
    TForwardingHost Host(*Form);
    Panel(*Form)->SetHost(Host);
    Item(*Form, "ExtractSpecial2")->trigger();
    QVERIFY(Boxes.empty());
    QCOMPARE(Host.Texts("BeginBusy"), std::vector<std::string>{"100"});
    const std::string Folder = DumpsFolder() + "/1010013 - Load Screens";
    const auto Names = FileNamesIn(Folder);
    QCOMPARE(Names.size(), size_t{2});
    QVERIFY(Names[0].ends_with(" - #000.jpg"));
    QVERIFY(Names[1].ends_with(" - #001.jpg"));
    QVERIFY(ReadFileBytes(Folder + "/" + Names[0]) == Jpeg);

    // Dump and Run: the dump is handed to the opener, and only its answer says how it went.
    Item(*Form, "DumpChunkAndRun1")->trigger();
    QTRY_VERIFY(!OpenerRunning(*Form));
    QCOMPARE(Opened().size(), size_t{1});
    QVERIFY(fs::exists(Opened()[0]));
    QVERIFY(Boxes.empty());
#ifdef Q_OS_WIN
    // The shell's refusals, each in its words.
    const struct {
      int32_t Answer;
      const char* Why;
    } Refusals[] = {
        {kShellNoAssociation, "No program is associated with this type of file."},
        {kShellFileNotFound, "The file does not exist."},
        {kShellAccessDenied, "The desktop could not open it (error 5)."},
    };
    for (const auto& Refusal : Refusals) {
      Boxes.clear();
      Shell->Answer = Refusal.Answer;
      Item(*Form, "DumpChunkAndRun1")->trigger();
      QCOMPARE(Boxes.size(), size_t{1});
      QCOMPARE(Boxes[0].Caption, std::string("Error"));
      QCOMPARE(Boxes[0].Flags, kMbIconError | kMbOk);
      QCOMPARE(Boxes[0].Text, OpenFailedText(Opened()[0], Refusal.Why));
    }
#else
    // An opener that finds no program for the type: its own words, not a missing file.
    Panel(*Form)->Dumps().Opener().Program = WriteOpener(
        "no-method", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
    Item(*Form, "DumpChunkAndRun1")->trigger();
    QTRY_COMPARE(Boxes.size(), size_t{1});
    QCOMPARE(Boxes[0].Caption, std::string("Error"));
    QCOMPARE(Boxes[0].Flags, kMbIconError | kMbOk);
    const std::string Dumped = Opened()[0];
    QCOMPARE(Boxes[0].Text, "Unable to open \"" + Dumped + "\"\r\n\r\nxdg-open: no method " +
                                "available for opening '" + Dumped + "'");
    // A silent failure is told by its exit code; no opener at all is said as such.
    Panel(*Form)->Dumps().Opener().Program = WriteOpener("silent", "exit 4");
    Item(*Form, "DumpChunkAndRun1")->trigger();
    QTRY_COMPARE(Boxes.size(), size_t{2});
    QVERIFY(
        Boxes[1].Text.ends_with("\r\n\r\nThe program for this type of file could not open it."));
    Panel(*Form)->Dumps().Opener().Program = QString::fromStdString(Temp->Path() + "no-such-opener");
    Item(*Form, "DumpChunkAndRun1")->trigger();
    QTRY_COMPARE(Boxes.size(), size_t{3});
    QVERIFY(Boxes[2].Text.ends_with("\r\n\r\nNo program to open files is installed (" +
                                    Temp->Path() + "no-such-opener was not found)."));
#endif

    // Dump All: No changes nothing; Yes dumps every entry.
    fs::remove_all(DumpsFolder());
    Boxes.clear();
    Answers = {kIdNo};
    Item(*Form, "DumpAllChunks1")->trigger();
    QCOMPARE(Boxes.size(), size_t{1});
    QCOMPARE(Boxes[0].Caption, std::string("Continue?"));
    QCOMPARE(Boxes[0].Flags, kMbIconWarning | kMbYesNo);
    QVERIFY(!fs::exists(DumpsFolder()));
    Answers = {kIdYes};
    Item(*Form, "DumpAllChunks1")->trigger();
    QCOMPARE(CountFiles(DumpsFolder()), 3); // the two in no data file write nothing
  }

  void ViewerText() {
    QCOMPARE(ViewerDisplayText("a\r\nb\rc\nd"), QStringLiteral("a\nb\nc\nd"));
    QCOMPARE(ViewerDisplayText("\x80\x81\xE9\x0c"), QString::fromUtf16(u"\u20AC\u0081\u00E9\f"));
  }
};

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  TChunkPanelTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "ChunkPanelTest.moc"
