// The window on the home rule: Qt's user data folder is the core's, the ident names and the
// About box's files come from the installed data folder unless the home has its own.

#include "session/HomeFolder.h"
#include "app/AboutBox.h"
#include "tests/app/AppTestSupport.h"
#include "app/FormTolvane.h"
#include "app/QtDataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <cstdlib>
#include <optional>

namespace {

// Sets an environment variable (or removes it, for nullopt) and puts the old value back.
class TScopedVariable {
public:
  TScopedVariable(const char* Name, std::optional<QByteArray> Value) : Name(Name) {
    if (qEnvironmentVariableIsSet(Name))
      Before = qgetenv(Name);
    Set(Value);
  }
  ~TScopedVariable() { Set(Before); }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
  void Set(const std::optional<QByteArray>& Value) {
    if (Value)
      qputenv(Name, *Value);
    else
      qunsetenv(Name);
  }
  const char* Name;
  std::optional<QByteArray> Before;
};

} // namespace

class THomeFolderTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { QCoreApplication::setApplicationName(QString::fromLatin1(kAppFolderName)); }

  void TheCoresUserDataFolderIsQts() {
    TTempFolder Temp("qt-data");
    const QByteArray Home = QByteArray::fromStdString(Temp.Path() + "user");
    const std::optional<QByteArray> XdgCases[] = {
        std::nullopt, QByteArray(), QByteArray::fromStdString(Temp.Path() + "xdg"),
        QByteArray::fromStdString(Temp.Path() + "xdg/"),
        QByteArray::fromStdString(Temp.Path() + "Ωμέγα/東京")};
    // Not a relative XDG_DATA_HOME: the XDG rules call it invalid and the core ignores it, while
    // some Qt versions take it as it is; the window then keeps the core's folder.
    for (const std::optional<QByteArray>& Xdg : XdgCases) {
      const TScopedVariable SetHome("HOME", Home);
      const TScopedVariable SetXdg("XDG_DATA_HOME", Xdg);
      const QString Qt = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
      QVERIFY(!Qt.isEmpty());
      // The core writes the system's separators, as the window does (main.cpp).
      QCOMPARE(QString::fromStdString(UserDataFolder()),
               QDir::toNativeSeparators(QDir::cleanPath(Qt) + QLatin1Char('/')));
      QCOMPARE(QtUserDataFolder(), UserDataFolder()); // the folder main() takes from Qt
    }
  }

  void IdentNamesComeFromTheDataFolderUnlessTheHomeHasItsOwn() {
    TFixture Fixture("home-idents");
    const std::string Data = Fixture.Temp.SubFolder("share/tolvane");
    WriteIdentsList(Data + "idents.lst", {{7, "Shipped"}});
    {
      TFormTolvane Form(THomeFolders{Fixture.Home, Data, THomeKind::UserData});
      QCOMPARE(Form.Session().IdentNames.LookupIdentName(7), std::string("Shipped"));
      QCOMPARE(Form.Session().HomeFolder, Fixture.Home);
    }
    WriteIdentsList(Fixture.Home + "idents.lst", {{7, "Own"}});
    TFormTolvane Form(THomeFolders{Fixture.Home, Data, THomeKind::UserData});
    QCOMPARE(Form.Session().IdentNames.LookupIdentName(7), std::string("Own"));
  }

  void TheAboutBoxOpensTheShippedReadmeUnlessTheHomeHasItsOwn() {
    TTempFolder Temp("home-about");
    const std::string Home = Temp.SubFolder("home"), Data = Temp.SubFolder("share");
    WriteFileText(Data + "readme.txt", "shipped");
    WriteFileText(Data + "changelog.txt", "shipped");
    WriteFileText(Home + "changelog.txt", "own");
    TShellScript Shell;
    TAboutBox Box(0, "Tolvane", Home, nullptr, TAboutAddresses{}, Data);
    Box.OpenReadme(false);
    Box.OpenChangeLog(false);
    const std::vector<std::string> Expected = {Data + "readme.txt", Home + "changelog.txt"};
    QCOMPARE(Shell.Opened, Expected);
  }
};

QTEST_MAIN(THomeFolderTest)
#include "HomeFolderTest.moc"
