// "Export File Names...": the loaded table to the file the user names, in the format its
// extension names, with the status line telling what happened.

#include "tests/app/AppTestSupport.h"
#include "catalogue/ChunkCache.h"
#include "ident/FileNameTable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;

// Triggers the export menu item of a real form over a temporary home folder, then compares the
// file on disk and the status label with the expected text. Anything the form should find at home
// is written before the form is constructed. A lambda stands in for the save dialog, so no test
// waits for a user. The first test reuses one form for its triggers, and each step builds on the
// status the step before it left.
class TNameExportTest : public QObject {
  Q_OBJECT

  static QString StatusOf(const TFormTolvane& Form) {
    return Named<QLabel>(Form, "Info_Label")->text();
  }
  // A file that cannot be opened gives an empty array, so a missing export fails the comparison
  // that follows.
  static QByteArray Contents(const std::string& Path) {
    QFile File(QString::fromStdString(Path));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }

private slots:
  void WritesTheFormatItsExtensionNames() {
    TFixture Fixture("name-export");
    // The first name holds the single byte E9, which must come out as U+00E9 in JSON and as the
    // bytes C3 A9 in CSV. The second holds a comma, so that CSV has to quote it.
    WriteFileNameTable(Fixture.Home + kFileNameTableName,
                       {TNameGroup(7, {{1, "caf\xE9.dds"}, {2, "two, parts"}})});
    // This cache entry is why id 2 is expected with in_catalogue true and id 1 with false.
    WriteChunkCache(Fixture.Home + kChunkCacheName, {UnprobedEntry(20, 7, 2, 4, 0)});
    TFormTolvane Form(Fixture.Home);
    QString Answer;
    QString AskedStart;
    // Answer is captured by reference, so assigning it later changes what this same chooser
    // returns.
    Form.SetSaveFileChooser([&](QWidget*, const QString&, const QString& Start, const QString&) {
      AskedStart = Start;
      return Answer;
    });

    Answer = QString::fromStdString(Fixture.Temp.SubFolder("out") + "names.json");
    Item(Form, "ExportFileNames1")->trigger();
    QVERIFY(AskedStart.startsWith(QString::fromStdString(Fixture.Home)));
    const QJsonArray Records = QJsonDocument::fromJson(Contents(Answer.toStdString())).array();
    QCOMPARE(Records.size(), 2);
    QCOMPARE(Records[0].toObject()["name"].toString(), QStringLiteral("caf\u00E9.dds"));
    QCOMPARE(Records[0].toObject()["in_catalogue"].toBool(), false);
    QCOMPARE(Records[1].toObject()["id"].toInt(), 2);
    QCOMPARE(Records[1].toObject()["in_catalogue"].toBool(), true);
    QCOMPARE(StatusOf(Form), "Exported 2 file names to \"" + Answer + "\"");

    // No extension: CSV, and the name says so.
    const std::string Bare = Fixture.Temp.SubFolder("out") + "names";
    Answer = QString::fromStdString(Bare);
    Item(Form, "ExportFileNames1")->trigger();
    // Rows end in CR LF, and only the field with the comma is quoted.
    QCOMPARE(Contents(Bare + ".csv"), QByteArray("ident,id,name,in_catalogue\r\n"
                                                 "7,1,caf\xC3\xA9.dds,false\r\n"
                                                 "7,2,\"two, parts\",true\r\n"));

    // A cancelled choice writes nothing and keeps the status.
    const QString Before = StatusOf(Form);
    // An empty path stands for the cancelled dialog.
    Answer.clear();
    Item(Form, "ExportFileNames1")->trigger();
    QCOMPARE(StatusOf(Form), Before);

    // A file that cannot be written says where, with the system's separators, and why.
    Answer = QString::fromStdString(Fixture.Temp.Path() + "no-such-folder/names.csv");
    Item(Form, "ExportFileNames1")->trigger();
    QVERIFY(
        StatusOf(Form).startsWith("Could not save \"" + QDir::toNativeSeparators(Answer) + "\""));
  }

  void AnEmptyTableIsNotExported() {
    TFixture Fixture("name-export-empty");
    TFormTolvane Form(Fixture.Home);
    bool Asked = false;
    Form.SetSaveFileChooser([&](QWidget*, const QString&, const QString&, const QString&) {
      // Returning a usable path means that a wrongly started export would leave a file for the
      // check below to find.
      Asked = true;
      return QString::fromStdString(Fixture.Home + "names.csv");
    });
    Item(Form, "ExportFileNames1")->trigger();
    QVERIFY(!Asked);
    QVERIFY(!fs::exists(Fixture.Home + "names.csv"));
    QVERIFY(StatusOf(Form).startsWith("No file names are loaded"));
  }
};

QTEST_MAIN(TNameExportTest)
#include "NameExportTest.moc"
