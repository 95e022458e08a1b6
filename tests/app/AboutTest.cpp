// The About box: its controls, what its buttons and lines open, and Shift swapping the readme
// and the change log.

#include "app/AboutBox.h"
#include "tests/app/AppTestSupport.h"
#include "app/DesktopOpen.h"
#include "app/FormTolvane.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {
// Fixed addresses for the boxes built here, so the texts and targets compared do not depend on
// what the build was given.
const TAboutAddresses kAddresses{"help@tolvane.test", "https://tolvane.test/"};
}

class TAboutTest : public QObject {
  Q_OBJECT
private slots:
  void ShowsProductCreditLinksAndBuildDate() {
    // This box is never shown: texts, fonts, colours and window flags can be read from the widgets
    // without it.
    TAboutBox Box(kBuildDate, "Tolvane", "/opt/tolvane/", nullptr, kAddresses);
    QCOMPARE(Box.windowTitle(), QStringLiteral("About Tolvane"));
    QCOMPARE(Box.Product10->text(), QStringLiteral("Tolvane"));
    QCOMPARE(Box.Product10->font().family(), QStringLiteral("Verdana"));
    QCOMPARE(Box.Product10->font().pixelSize(), 19);
    QVERIFY(Box.Product10->font().bold());
    QCOMPARE(Box.Product10->palette().color(QPalette::WindowText), QColor(0, 64, 128));
    QCOMPARE(Box.Credit11->text().count(QLatin1Char('\n')), 1); // two lines
    QCOMPARE(Box.Mail12->text(), QStringLiteral("help@tolvane.test"));
    QCOMPARE(Box.Mail12->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(Box.Web13->text(), QStringLiteral("https://tolvane.test/"));
    QCOMPARE(Box.Compiled14->text(),
             QStringLiteral("Compiled on ") +
                 QString::fromStdString(FormatBuildDate(kBuildDate, false)));
    // The line above takes its expected text from the same FormatBuildDate call, so an empty date
    // would match on both sides; this rules that out.
    QVERIFY(!FormatBuildDate(kBuildDate, false).empty());
    QCOMPARE(Box.Readme40->text(), QStringLiteral("&Readme"));
    QVERIFY(Box.Readme40->isDefault());
    QCOMPARE(Box.Close2->text(), QStringLiteral("&Close"));
    QCOMPARE(Box.palette().color(QPalette::Window), QColor(240, 240, 240));
    // A dialog: a close button, and no minimise or maximise buttons.
    QVERIFY(Box.windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(Box.windowFlags() & Qt::WindowCloseButtonHint);
    // The mask holds both flags, so either one being set fails the check.
    QVERIFY(!(Box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  }

  void ABuildWithoutAddressesShowsNoLinks() {
    // Stands in for the desktop before the box exists and until after it is gone, so the click
    // below is recorded rather than carried out.
    TShellScript Shell;
    TAboutBox Box(kBuildDate, "Tolvane", "/opt/tolvane/", nullptr, TAboutAddresses{});
    // A child of a hidden window is never visible, so the check on Web13 means something only once
    // the box itself is shown.
    Box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Box));
    QCOMPARE(Box.Mail12->text(), QStringLiteral("Support: see readme.txt"));
    QVERIFY(Box.Mail12->palette().color(QPalette::WindowText) != QColor(0, 0, 255));
    QCOMPARE(Box.Mail12->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!Box.Web13->isVisible());
    // Without an address the line is plain text, and a click on it must reach the shell handler
    // not at all.
    QTest::mouseClick(Box.Mail12, Qt::LeftButton);
    QVERIFY(Shell.Opened.empty());
  }

  // Without a desktop opener or a program for the type (or without the file), the box says why,
  // as F3 does.
  void AFailedOpenIsTold() {
    const struct {
      int32_t Answer;
      const char* Why;
    } Cases[] = {
#ifdef Q_OS_WIN
        {kShellNoAssociation, "No program is associated with this type of file."},
#else
        {kShellNoAssociation, "No program to open files is installed (xdg-open was not found)."},
#endif
        {kShellFileNotFound, "The file does not exist."},
    };
    for (const auto& Case : Cases) {
      std::vector<std::string> Opened;
      // Records the file and answers with this round's error code, which the box has to turn into
      // the matching reason.
      const TShellOpenHandler Old = SetShellOpenHandler(
          [&](const std::string& File, const std::string&, const std::string&, int32_t) {
            Opened.push_back(File);
            return Case.Answer;
          });
      // Answers the error box with OK at once and keeps its text, caption and flags for the
      // comparisons.
      TMessageBoxScript Boxes;
      TAboutBox Box(kBuildDate, "Tolvane", "/opt/tolvane/", nullptr, kAddresses);
      Box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&Box));
      QTest::mouseClick(Box.Readme40, Qt::LeftButton);
      // Put back before the comparisons: a failing QCOMPARE returns from the function, and the
      // handler holds references to Opened and Case, which end with the round.
      SetShellOpenHandler(Old);
      QCOMPARE(Opened, std::vector<std::string>{"/opt/tolvane/readme.txt"});
      // Exactly one box for each failed open; checked before Boxes[0] is read, since a failure
      // here returns first.
      QCOMPARE(Boxes.Boxes.size(), size_t{1});
      QCOMPARE(Boxes.Boxes[0].Text, OpenFailedText("/opt/tolvane/readme.txt", Case.Why));
      QCOMPARE(Boxes.Boxes[0].Caption, std::string("Error"));
      QCOMPARE(Boxes.Boxes[0].Flags, kMbIconError | kMbOk);
    }
  }

  void ButtonsAndLinesOpenTheirTargets() {
    TShellScript Shell;
    TAboutBox Box(kBuildDate, "Tolvane", "/opt/tolvane/", nullptr, kAddresses);
    Box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Box));
    // The key goes to the box and not to a button, so this also shows that Return reaches
    // Readme40.
    QTest::keyClick(&Box, Qt::Key_Return); // the default button
    QTest::keyClick(&Box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::mouseClick(Box.Readme40, Qt::LeftButton, Qt::ShiftModifier);
    // The icon works the other way round from the button: a plain click opens the change log, and
    // Shift gives the readme.
    QTest::mouseClick(Box.Icon20, Qt::LeftButton);
    QTest::mouseClick(Box.Icon20, Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseClick(Box.Mail12, Qt::LeftButton);
    QTest::mouseClick(Box.Web13, Qt::LeftButton);
    // One entry for each of the seven actions above, in their order, so an action that opens
    // nothing, or opens twice, fails the comparison.
    const std::vector<std::string> Expected = {
        "/opt/tolvane/readme.txt",    "/opt/tolvane/changelog.txt", "/opt/tolvane/changelog.txt",
        "/opt/tolvane/changelog.txt", "/opt/tolvane/readme.txt",    "mailto:help@tolvane.test",
        "https://tolvane.test/"};
    QCOMPARE(Shell.Opened, Expected);
    QTest::mouseClick(Box.Close2, Qt::LeftButton);
    QVERIFY(!Box.isVisible());
    // Zero is QDialog::Rejected: closing the box accepts nothing.
    QCOMPARE(Box.result(), 0);
  }

  void TheMenuOpensItModallyOverTheWindow() {
    TFixture Fixture("about");
    TFormTolvane Form(Fixture.Home);
    Form.ShowAsStored();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QString Title;
    QWidget* Parent = nullptr;
    // Set up before the menu item is triggered, because the modal box holds up trigger() until it
    // is closed. The timer fires in the box's event loop, notes what is needed and closes the box
    // from inside.
    QTimer::singleShot(0, [&] {
      auto* Box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
      // With no About box active, Title stays empty and the comparison after the trigger fails,
      // instead of a null pointer being used here.
      if (!Box)
        return;
      // Copied while the box is known to exist, as it may be gone once trigger() returns.
      Title = Box->windowTitle();
      Parent = Box->parentWidget();
      Box->Close2->click();
    });
    Item(Form, "About1")->trigger();
    QCOMPARE(Title, QStringLiteral("About Tolvane"));
    // The cast gives both sides the same pointer type, which QCOMPARE needs.
    QCOMPARE(Parent, static_cast<QWidget*>(&Form));
  }
};

// Supplies main() with a QApplication, which widgets need. The .moc include follows because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TAboutTest)
#include "AboutTest.moc"
