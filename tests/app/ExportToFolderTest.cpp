// "Export To Folder..." in the real window: the item beside the dumps, the chooser asked, the
// selected rows written under the game's names, and the status line's "Open Folder" handing
// the folder to the desktop's opener.

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkCache.h"
#include "app/ChunkDumpActions.h"
#include "app/ChunkPanel.h"
#include "app/DesktopOpen.h"
#include "extract/FolderExport.h"

#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

// Drives the real window over a small archive in a temporary home and checks what an export leaves
// on disk. Each test writes the archive, config, name table and chunk cache first, then builds the
// form, so the list has rows without a scan. A scripted folder chooser stands in for the dialog,
// rows are selected through the list's selection model, and menu actions are triggered directly.
// The results are read back from the target folder and the status line.
class TExportToFolderTest : public QObject {
  Q_OBJECT

private slots:
  void ExportsTheSelectionAndOffersTheFolder() {
    TFixture Fixture("export-folder");
    TArchiveBuilder Archive;
    Archive.AddChunk(0, 5, 1, Bytes("OggS named"));
    Archive.AddChunk(0, 5, 2, Bytes("OggS unnamed"));
    Archive.AddChunk(0, 5, 3, Bytes("OggS not selected"));
    Archive.WriteRdbFolder(Fixture.Rdb);
    Fixture.WriteConfig({{"General", "RdbFolder", Fixture.Rdb}});
    WriteFileNameTable(Fixture.Home + kFileNameTableName,
                       {TNameGroup(5, {{1, "sounds/theme.ogg"}})});
    // Written before the form is built: the cached entries are what fill the three rows checked
    // below.
    WriteChunkCache(Fixture.Home + kChunkCacheName, Archive.DataScanEntries());
    const std::string Target = Fixture.Home + "chosen";
    // The folder has to exist up front, because fs::is_empty() throws on a missing path in the
    // cancelled case.
    fs::create_directory(Target);

    TFormTolvane Form(Fixture.Home);
    std::vector<QString> Asked;
    QString Answer;
    // Answer is captured by reference and read at each call, so assigning to it later changes the
    // reply of the same chooser.
    Form.SetFolderChooser([&](QWidget*, const QString& Title, const QString& Start) {
      Asked.push_back(Title + " @ " + Start);
      return Answer;
    });
    auto* Panel = Form.findChild<TChunkPanel*>(QStringLiteral("ChunkPanel"));
    // The desktop's opener: a program on Linux (this stand-in records what it is given), the
    // shell on Windows (its stand-in records too).
    TShellScript Shell;
    const std::string Opened = Fixture.Home + "opened.txt";
    const std::string Opener = Fixture.Home + "record-opener";
    // The script appends its first argument as one line, so a second launch would show up as an
    // extra entry instead of overwriting the first.
    WriteFileText(Opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Opened + "'\n");
    // A plainly written file is not executable; without this the opener could not be started as a
    // program.
    fs::permissions(Opener, fs::perms::owner_all);
    Panel->Dumps().Opener().Program = QString::fromStdString(Opener);
    // isVisible() on the status button is only true while its window is shown, so the form must be
    // on screen.
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));

    const QList<QAction*> Items = Named<QMenu>(Form, "Dump1")->actions();
    const auto At = Items.indexOf(Item(Form, "ExportToFolder1"));
    QVERIFY(At > 0);
    QCOMPARE(Items[At + 1], Item(Form, "ExportIdentFolders1"));
    QVERIFY(Item(Form, "ExportIdentFolders1")->isCheckable());
    QVERIFY(Form.BusyItems().contains(Item(Form, "ExportToFolder1")));

    QTreeView* List = Named<QTreeView>(Form, "Chunk_ListView");
    QCOMPARE(List->model()->rowCount(), 3);
    // Select adds to the selection instead of replacing it, so rows 0 and 1 end up selected
    // together and row 2 stays out.
    for (int Row : {0, 1})
      List->selectionModel()->select(List->model()->index(Row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Cancelled: nothing written, the status as it was.
    const QString Before = Named<QLabel>(Form, "Info_Label")->text();
    Item(Form, "ExportToFolder1")->trigger();
    QCOMPARE(Asked.size(), size_t{1});
    QCOMPARE(Asked[0], "Export To Folder @ " + QString::fromStdString(Fixture.Home));
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(), Before);
    QVERIFY(fs::is_empty(Target));

    Answer = QString::fromStdString(Target);
    Item(Form, "ExportToFolder1")->trigger();
    // The name table says "sounds/theme.ogg", yet only the last part is used and no "sounds"
    // folder appears.
    QCOMPARE(ReadFileBytes(Target + "/theme.ogg"), Bytes("OggS named"));
    // Chunk 5:2 has no name, so its file is called after ident and id, with the extension of its
    // Ogg content.
    QCOMPARE(ReadFileBytes(Target + "/5_2.ogg"), Bytes("OggS unnamed"));
    // Exactly two entries: the unselected third chunk was not written.
    QCOMPARE(std::distance(fs::directory_iterator(Target), fs::directory_iterator()), 2);
    QVERIFY(!fs::exists(Fixture.Home + "Dumps"));
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
             QString::fromStdString(ExportSummaryText(2, 0, Target, false)));

    auto* OpenFolder = Named<QPushButton>(Form, "StatusAction_Button");
    QVERIFY(OpenFolder->isVisible());
    QCOMPARE(OpenFolder->text(), QStringLiteral("Open Folder"));
    OpenFolder->click();
    // Joins both records, of which the platform in use fills one. The file is read afresh on each
    // call because the script runs as a separate process.
    const auto OpenedFiles = [&] {
      std::vector<std::string> Files = Shell.Opened;
      const TBytes Bytes = ReadFileBytes(Opened);
      std::istringstream Lines(std::string(Bytes.begin(), Bytes.end()));
      for (std::string Line; std::getline(Lines, Line);)
        Files.push_back(Line);
      return Files;
    };
    // Retries until the lists match, since the click can return before the script has written its
    // line.
    QTRY_COMPARE(OpenedFiles(), std::vector<std::string>{Target});

    // Into ident folders, beside the names already there; a later status takes the action away.
    Item(Form, "ExportIdentFolders1")->setChecked(true);
    Item(Form, "ExportToFolder1")->trigger();
    QCOMPARE(ReadFileBytes(Target + "/5 - Unknown/theme.ogg"), Bytes("OggS named"));
    // The chooser opens where the last export went.
    QCOMPARE(Asked.back(), "Export To Folder @ " + QString::fromStdString(Target));
    Item(Form, "ExportIdentFolders1")->setChecked(false);
    Item(Form, "ExportToFolder1")->trigger();
    // "theme.ogg" from the first flat export is still there, so the new copy gets a number and
    // nothing is overwritten.
    QCOMPARE(ReadFileBytes(Target + "/theme (2).ogg"), Bytes("OggS named"));
    Form.BusyHost().SetStatus("something else");
    QVERIFY(!OpenFolder->isVisible());
  }

  // "Export Pictures As PNG", checkable beside the ident folders: checked, a JPEG chunk is
  // exported as a PNG file under its name with ".png"; unchecked, as it is stored.
  void PicturesAsPngWhenChecked() {
    TFixture Fixture("export-png");
    TArchiveBuilder Archive;
    const TBytes Jpeg = TestPayload(kPayloadSmallJpeg);
    Archive.AddChunk(0, 5, 1, Jpeg);
    Archive.WriteRdbFolder(Fixture.Rdb);
    Fixture.WriteConfig({{"General", "RdbFolder", Fixture.Rdb}});
    WriteFileNameTable(Fixture.Home + kFileNameTableName, {TNameGroup(5, {{1, "photo.jpg"}})});
    WriteChunkCache(Fixture.Home + kChunkCacheName, Archive.DataScanEntries());
    const std::string Target = Fixture.Home + "chosen";
    fs::create_directory(Target);

    TFormTolvane Form(Fixture.Home);
    Form.SetFolderChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(Target); });
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    const QList<QAction*> Items = Named<QMenu>(Form, "Dump1")->actions();
    const auto At = Items.indexOf(Item(Form, "ExportIdentFolders1"));
    QVERIFY(At > 0);
    QCOMPARE(Items[At + 1], Item(Form, "ExportPng1"));
    QVERIFY(Item(Form, "ExportPng1")->isCheckable());
    QVERIFY(!Item(Form, "ExportPng1")->isChecked());

    QTreeView* List = Named<QTreeView>(Form, "Chunk_ListView");
    QCOMPARE(List->model()->rowCount(), 1);
    List->selectionModel()->select(List->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Item(Form, "ExportPng1")->setChecked(true);
    Item(Form, "ExportToFolder1")->trigger();
    // The extension is replaced, not appended: "photo.jpg" becomes "photo.png".
    const TBytes Png = ReadFileBytes(Target + "/photo.png");
    // Guards the next check, which would step past the end of a shorter buffer; a failed QVERIFY
    // leaves the test.
    QVERIFY(Png.size() > 8);
    // The eight-byte PNG signature shows the content was converted, not just the name.
    QCOMPARE(TBytes(Png.begin(), Png.begin() + 8),
             (TBytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    QVERIFY(!fs::exists(Target + "/photo.jpg"));
    QCOMPARE(Named<QLabel>(Form, "Info_Label")->text(),
             QString::fromStdString(ExportSummaryText(1, 0, Target, false)));

    Item(Form, "ExportPng1")->setChecked(false);
    Item(Form, "ExportToFolder1")->trigger();
    QCOMPARE(ReadFileBytes(Target + "/photo.jpg"), Jpeg);
    // The earlier "photo.png" remains beside "photo.jpg"; the names differ, so neither is
    // numbered.
    QCOMPARE(std::distance(fs::directory_iterator(Target), fs::directory_iterator()), 2);
  }
};

// Supplies main() and runs the private slots in order of declaration. The .moc include below is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TExportToFolderTest)
#include "ExportToFolderTest.moc"
