// The window on a home folder and an RDB folder named outside ASCII, in letters that no
// single-byte code page has: it starts on them, scans, shows the chunks, dumps and exports
// one, and keeps the folder for the next start.

#include "app/ChunkListModel.h"
#include "support/Platform.h"
#include "support/Utf8Path.h"
#include "tests/app/AppTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QTreeView>
#include <QtTest>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Every file under Folder, read.
std::vector<TBytes> FilesUnder(const std::string& Folder) {
  std::vector<TBytes> Found;
  std::error_code Error;
  for (auto It = fs::recursive_directory_iterator(PathFromUtf8(Folder), Error);
       It != fs::recursive_directory_iterator(); It.increment(Error))
    if (It->is_regular_file())
      Found.push_back(ReadFileBytes(Utf8FromPath(It->path())));
  return Found;
}

void SelectFirstChunk(TFormTolvane& Form) {
  Named<QTreeView>(Form, "Chunk_ListView")
      ->selectionModel()
      ->select(Form.Chunks().Model().index(0, 0),
               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

class TForeignNamesTest : public QObject {
  Q_OBJECT
private slots:
  void TheWindowWorksInFoldersNamedOutsideTheCodePage() {
    TTempFolder Temp("foreign");
    // The names as Qt has them, from the compiler's UTF-16, and as the core has them.
    const QString Base = QDir::fromNativeSeparators(QString::fromStdString(Temp.Path())); // ASCII
    const QString RdbQt = Base + QString::fromUtf16(u"\u6771\u4EAC/RDB"); // 東京/RDB
    const QString OutQt = Base + QString::fromUtf16(u"\u51FA\u529B");     // 出力
    const std::string Home = Temp.SubFolder("\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1"); // Ωμέγα
    const std::string Rdb =
        Temp.Path() + "\xE6\x9D\xB1\xE4\xBA\xAC" + kPathDelimiter + "RDB" + kPathDelimiter;
    const std::string Out = Temp.SubFolder("\xE5\x87\xBA\xE5\x8A\x9B");
    TArchiveBuilder Archive;
    Archive.AddChunk(0, 7, 3, Bytes("hello"));
    Archive.AddChunk(0, 7, 4, Bytes("world"));
    Archive.AddChunk(1, 9, 1, Bytes("<?xml version=\"1.0\"?><a/>"));
    Archive.WriteRdbFolder(Rdb);
    WriteIdentsList(Home + "idents.lst", {{7, "Seven"}});
    TMessageBoxScript Boxes; // OK to the scan's question

    {
      TFormTolvane Form(Home);
      QCOMPARE(Form.Session().HomeFolder, Home);
      QCOMPARE(Form.Session().IdentNames.LookupIdentName(7), std::string("Seven"));
      QString Answer = RdbQt, AskedStart; // as Qt's chooser answers: '/', no separator at the end
      Form.SetFolderChooser([&](QWidget*, const QString&, const QString& Start) {
        AskedStart = Start;
        return Answer;
      });
      Item(Form, "SetRdbFolder1")->trigger();
      QCOMPARE(Form.Session().Files.RdbFolder, Rdb);
      QCOMPARE(Form.Session().Files.Count(), size_t(2));
      const QString Shown = QDir::toNativeSeparators(RdbQt + QLatin1Char('/'));
      QVERIFY(
          Named<QLabel>(Form, "Info_Label")
              ->text()
              .startsWith(QStringLiteral("RDB Directory set to: \"") + Shown + QLatin1Char('"')));
      Answer.clear(); // cancelled: the chooser opened at the folder in use
      Item(Form, "SetRdbFolder1")->trigger();
      QCOMPARE(AskedStart, Shown);

      Item(Form, "ScanRdbIndex1")->trigger();
      QCOMPARE(Form.Session().Catalogue.ValidCount(), size_t(3));
      QCOMPARE(Form.Idents().Summaries()[0].Ident, 7u);
      QCOMPARE(Form.Chunks().Model().rowCount(), 2);

      Form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&Form));
      SelectFirstChunk(Form);
      Item(Form, "DumpChunks1")->trigger();
      const std::vector<TBytes> Dumped = FilesUnder(Home + "Dumps");
      QCOMPARE(Dumped.size(), size_t(1));
      QVERIFY(Dumped[0] == Bytes("hello") || Dumped[0] == Bytes("world"));

      Answer = OutQt;
      Item(Form, "ExportToFolder1")->trigger();
      QVERIFY(FilesUnder(Out) == Dumped);
      QVERIFY(Form.close());
    }

    // The next start finds the catalogue and the folder the last one kept.
    QVERIFY(fs::exists(PathFromUtf8(Home + "chunks.dat")));
    TFormTolvane Form(Home);
    QCOMPARE(Form.Session().Files.RdbFolder, Rdb);
    QCOMPARE(Form.Session().Files.Count(), size_t(2));
    QCOMPARE(Form.Session().Catalogue.ValidCount(), size_t(3));
    QCOMPARE(Form.Chunks().Model().rowCount(), 2);
  }
};

QTEST_MAIN(TForeignNamesTest)
#include "ForeignNamesTest.moc"
