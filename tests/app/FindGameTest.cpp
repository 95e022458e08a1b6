// "Find Game Folder" in the Scan menu and the look for the game at the first start: one
// folder found is taken, several are offered, none is said only when asked.

#include "tests/app/AppTestSupport.h"
#include "app/FormTolvane.h"
#include "support/Platform.h"

#include <QAction>
#include <QLabel>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

namespace {

const char kFuncomRdb[] = "drive_c/Program Files/Funcom/Age of Conan/RDB/";

// The homes below are a Linux player's (a Wine prefix, Bottles), which Windows' finder does not
// look in: it looks under the Program Files folders, as tolvane-cli's tests show.
#define SKIP_WITHOUT_LINUX_HOMES()                                                                 \
  if (kWindowsSystem)                                                                              \
  QSKIP("the game homes of these tests are a Linux player's; Windows looks under Program Files")

// A user's home with the game under Wine, and, when asked, under Bottles too: each an archive
// of its own, of one and of two data files, so the files opened tell which one is in use.
struct TGameHomes : TFixture {
  explicit TGameHomes(bool InBottles) : TFixture("findgame"), User(Temp.SubFolder("user")) {
    Wine = Write(User + ".wine/" + kFuncomRdb, 1);
    if (InBottles)
      Bottles = Write(User + ".local/share/bottles/bottles/Conan/" + kFuncomRdb, 2);
  }
  static std::string Write(const std::string& Folder, int DataFiles) {
    std::filesystem::create_directories(Folder);
    TArchiveBuilder Archive;
    for (int File = 0; File < DataFiles; ++File)
      Archive.AddChunk(static_cast<uint8_t>(File), 7, static_cast<uint32_t>(File + 1),
                       Bytes("chunk"));
    Archive.WriteRdbFolder(Folder);
    return std::filesystem::canonical(Folder).string() + "/";
  }
  // The window's search, run on this home with no variables set.
  TGameFolderSearch Search() const {
    return [Home = User] { return FindGameFolders(Home, nullptr); };
  }
  std::string User;
  std::string Wine;
  std::string Bottles;
};

// Answers the choice among game folders with Answer, recording what was offered.
struct TChoiceScript {
  QString Answer;
  int Asked = 0;
  QString Title;
  QStringList Items;
  int Current = -1;
  TItemChooser Chooser() {
    return [this](QWidget*, const QString& TheTitle, const QString&, const QStringList& TheItems,
                  int TheCurrent) {
      ++Asked;
      Title = TheTitle;
      Items = TheItems;
      Current = TheCurrent;
      return Answer;
    };
  }
};

QString Status(const TFormTolvane& Form) {
  return Named<QLabel>(Form, "Info_Label")->text();
}

// The look runs off the window's thread: its result arrives through the event loop.
bool LookEnded(const TFormTolvane& Form) {
  return QTest::qWaitFor([&] { return !Form.LookingForGame(); }, 30000);
}

// The homes have no catalogue yet, so the line goes on with the scan to run on the one data file
// of the Wine folder.
QString FoundText(const std::string& Folder) {
  return QString::fromStdString("Game folder found: RDB Directory set to: \"" + Folder +
                                "\"  |  The catalogue is empty: run Scan RDB Index File (F5) to "
                                "list the chunks of the 1 data file");
}

} // namespace

class TFindGameTest : public QObject {
  Q_OBJECT
private slots:
  void OneFolderFoundIsTakenAndSavedOnClosing() {
    SKIP_WITHOUT_LINUX_HOMES();
    TGameHomes Homes(false);
    Homes.WriteConfig({{"General", "RdbFolder", Homes.Rdb}});
    TMessageBoxScript Boxes;
    TChoiceScript Choice;
    {
      TFormTolvane Form(Homes.Home);
      Form.SetGameFolderSearch(Homes.Search());
      Form.SetGameFolderChooser(Choice.Chooser());
      Item(Form, "FindGameFolder1")->trigger();
      QVERIFY(LookEnded(Form));
      QCOMPARE(Choice.Asked, 0);
      QCOMPARE(Form.Session().Files.RdbFolder, Homes.Wine);
      QCOMPARE(Form.Session().Files.Count(), size_t(1));
      QCOMPARE(Status(Form), FoundText(Homes.Wine));
      Form.close();
    }
    QCOMPARE(Homes.Stored("General", "RdbFolder"), Homes.Wine);
    QVERIFY(Boxes.Boxes.empty());
  }

  void SeveralFoldersAreOfferedInTheFindersOrder() {
    SKIP_WITHOUT_LINUX_HOMES();
    TGameHomes Homes(true);
    Homes.WriteConfig({{"General", "RdbFolder", Homes.Bottles}});
    TChoiceScript Choice;
    TFormTolvane Form(Homes.Home);
    Form.SetGameFolderSearch(Homes.Search());
    Form.SetGameFolderChooser(Choice.Chooser());
    QCOMPARE(Form.Session().Files.Count(), size_t(2));

    // Cancelled: nothing changes.
    Form.BusyHost().SetStatus("before");
    Item(Form, "FindGameFolder1")->trigger();
    QVERIFY(LookEnded(Form));
    QCOMPARE(Choice.Asked, 1);
    QCOMPARE(Choice.Title, QStringLiteral("Find Game Folder"));
    QCOMPARE(Choice.Items, QStringList({QString::fromStdString(Homes.Wine),
                                        QString::fromStdString(Homes.Bottles)}));
    QCOMPARE(Choice.Current, 1); // the folder in use
    QCOMPARE(Form.Session().Files.RdbFolder, Homes.Bottles);
    QCOMPARE(Status(Form), QStringLiteral("before"));

    Choice.Answer = QString::fromStdString(Homes.Wine);
    Item(Form, "FindGameFolder1")->trigger();
    QVERIFY(LookEnded(Form));
    QCOMPARE(Form.Session().Files.RdbFolder, Homes.Wine);
    QCOMPARE(Form.Session().Files.Count(), size_t(1));
    QCOMPARE(Status(Form), FoundText(Homes.Wine));
  }

  void NoneFoundIsSaidOnlyWhenAsked() {
    TFixture Fixture("findnone");
    TFormTolvane Form(Fixture.Home);
    int Searches = 0;
    Form.SetGameFolderSearch([&] {
      ++Searches;
      return std::vector<TGameFolder>{};
    });
    const QString Before = Status(Form);
    Form.FindGameAtFirstStart();
    QVERIFY(LookEnded(Form));
    QCOMPARE(Searches, 1);
    QCOMPARE(Status(Form), Before);
    Item(Form, "FindGameFolder1")->trigger();
    QVERIFY(LookEnded(Form));
    QCOMPARE(Searches, 2);
    QVERIFY(Status(Form).startsWith(QStringLiteral("No RDB folder of Age of Conan found")));
  }

  // Only a config.ini that names no folder starts a search; one that names one, even a folder
  // without the game, is left alone.
  void TheFirstStartLooksOnlyWithoutAConfiguredFolder_data() {
    QTest::addColumn<int>("Config"); // 0 no config.ini, 1 RdbFolder empty, 2 RdbFolder set
    QTest::addColumn<bool>("Searched");
    QTest::newRow("no config.ini") << 0 << true;
    QTest::newRow("empty RdbFolder") << 1 << true;
    QTest::newRow("RdbFolder set") << 2 << false;
  }
  void TheFirstStartLooksOnlyWithoutAConfiguredFolder() {
    SKIP_WITHOUT_LINUX_HOMES();
    QFETCH(int, Config);
    QFETCH(bool, Searched);
    TGameHomes Homes(true);
    if (Config == 1)
      Homes.WriteConfig({{"General", "RdbFolder", ""}, {"General", "SortMethod", "2"}});
    if (Config == 2)
      Homes.WriteConfig({{"General", "RdbFolder", Homes.Rdb}});
    TChoiceScript Choice;
    Choice.Answer = QString::fromStdString(Homes.Bottles);
    TFormTolvane Form(Homes.Home);
    const std::string Before = Form.Session().Files.RdbFolder;
    Form.SetGameFolderSearch(Homes.Search());
    Form.SetGameFolderChooser(Choice.Chooser());
    Form.FindGameAtFirstStart();
    QVERIFY(LookEnded(Form));
    QCOMPARE(Choice.Asked, Searched ? 1 : 0);
    QCOMPARE(Form.Session().Files.RdbFolder, Searched ? Homes.Bottles : Before);
    QCOMPARE(Form.Session().Files.Count(), size_t(Searched ? 2 : 0));
  }

  // The first start's look runs on a thread of its own: the window goes on while it runs, and
  // takes the folder when it arrives. A folder set meanwhile wins over it; asking meanwhile
  // has the look's answer told.
  void TheFirstStartLooksOffTheWindowsThread_data() {
    QTest::addColumn<int>("Meanwhile"); // 0 nothing, 1 Set RDB Folder, 2 Find Game Folder, 3 busy
    QTest::addColumn<bool>("Taken");
    QTest::newRow("nothing") << 0 << true;
    QTest::newRow("a folder set") << 1 << false;
    QTest::newRow("asked again") << 2 << true;
    QTest::newRow("busy") << 3 << true;
  }
  void TheFirstStartLooksOffTheWindowsThread() {
    SKIP_WITHOUT_LINUX_HOMES();
    QFETCH(int, Meanwhile);
    QFETCH(bool, Taken);
    TGameHomes Homes(false);
    const std::string Other = TGameHomes::Write(Homes.Temp.SubFolder("other"), 2);
    std::promise<void> Release;
    std::shared_future<void> Released = Release.get_future().share();
    std::atomic<bool> OnWindowThread{false};
    std::atomic<int> Searches{0};
    TFormTolvane Form(Homes.Home);
    const auto WindowThread = std::this_thread::get_id();
    Form.SetGameFolderSearch([&, Search = Homes.Search()] {
      ++Searches;
      OnWindowThread = std::this_thread::get_id() == WindowThread;
      Released.wait_for(std::chrono::seconds(60)); // a guard, never reached when all is well
      return Search();
    });
    Form.SetFolderChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(Other); });
    Form.FindGameAtFirstStart();
    QVERIFY(Form.LookingForGame());
    QCOMPARE(Form.Session().Files.Count(), size_t(0));
    if (Meanwhile == 1)
      Item(Form, "SetRdbFolder1")->trigger();
    if (Meanwhile == 2)
      Item(Form, "FindGameFolder1")->trigger(); // no second look: the first one answers
    if (Meanwhile == 3)
      Form.BusyHost().BeginBusy(10);
    Release.set_value();
    QVERIFY(LookEnded(Form));
    if (Meanwhile == 3) { // a scan or dump keeps its folder; the find waits for its end
      QCOMPARE(Form.Session().Files.Count(), size_t(0));
      Form.BusyHost().EndBusy();
      QTRY_COMPARE(Form.Session().Files.Count(), size_t(1));
    }
    QVERIFY(!OnWindowThread);
    QCOMPARE(Searches.load(), 1);
    QCOMPARE(Form.Session().Files.RdbFolder, Taken ? Homes.Wine : Other);
    if (Taken)
      QCOMPARE(Status(Form), FoundText(Homes.Wine));
  }
};

QTEST_MAIN(TFindGameTest)
#include "FindGameTest.moc"
