#include "app/AboutBox.h"

#include "app/DesktopOpen.h"
#include "session/HomeFolder.h"
#include "support/QeDialogs.h"
#include "app/TextCodec.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <cmath>

#include <QKeyEvent>

// A build that names no address shows none: the line is plain text then.
#ifndef TOLVANE_SUPPORT_EMAIL
#define TOLVANE_SUPPORT_EMAIL ""
#endif
#ifndef TOLVANE_WEB_ADDRESS
#define TOLVANE_WEB_ADDRESS ""
#endif

TAboutAddresses BuildAddresses() {
  return {TOLVANE_SUPPORT_EMAIL, TOLVANE_WEB_ADDRESS};
}

namespace {

// The template is laid out in dialog units of its font: 4 units are one average character
// width, 8 units one character height, measured as the classic dialog manager measures them. A
// stand-in for Tahoma of other proportions then still gets a layout that fits its text.
struct TDialogUnits {
  explicit TDialogUnits(const QFont& Font) {
    const QFontMetrics Metrics(Font);
    const int Alphabet = Metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    BaseX = (Alphabet / 26 + 1) / 2;
    BaseY = Metrics.height();
  }
  QRect operator()(int X, int Y, int W, int H) const {
    return QRect(Horizontal(X), Vertical(Y), Horizontal(W), Vertical(H));
  }
  int Horizontal(int V) const { return static_cast<int>(std::lround(V * BaseX / 4.0)); }
  int Vertical(int V) const { return static_cast<int>(std::lround(V * BaseY / 8.0)); }
  int BaseX;
  int BaseY;
};

const QColor kBoxBack(240, 240, 240);
const QColor kLinkInk(0, 0, 255);
const QColor kPlainInk(80, 80, 80);
constexpr char kNoAddressText[] = "Support: see readme.txt";

QLabel* MakeStatic(QWidget* Parent, const QRect& Place, const QString& Text, const QColor& Ink,
                   bool WordWrap) {
  auto* Label = new QLabel(Text, Parent);
  Label->setGeometry(Place);
  Label->setTextFormat(Qt::PlainText); // "no prefix": the text is shown as it is
  Label->setWordWrap(WordWrap);
  Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label->setAutoFillBackground(true);
  QPalette P = Label->palette();
  P.setColor(QPalette::Window, kBoxBack);
  if (Ink.isValid())
    P.setColor(QPalette::WindowText, Ink);
  Label->setPalette(P);
  return Label;
}

bool ShiftDown() {
  return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

} // namespace

TAboutBox::TAboutBox(uint32_t PackedDate, const std::string& ProductName, std::string ProgramFolder,
                     QWidget* Parent, TAboutAddresses TheAddresses, std::string TheDataFolder)
    : QDialog(Parent), Folder(std::move(ProgramFolder)), DataFolder(std::move(TheDataFolder)),
      Addresses(std::move(TheAddresses)) {
  setWindowTitle(QStringLiteral("About ") + FromAnsi(ProductName));
  // The hints are taken as they are only with CustomizeWindowHint: without it a window manager
  // adds minimise and maximise buttons, which a dialog has no use for.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  QFont DialogFont(QStringLiteral("Tahoma"));
  DialogFont.setPixelSize(11);
  setFont(DialogFont);
  const TDialogUnits Dlu(DialogFont);
  const QRect Client = Dlu(0, 0, 210, 99);
  setFixedSize(Client.size());
  QPalette P = palette();
  P.setColor(QPalette::Window, kBoxBack);
  setPalette(P);
  setAutoFillBackground(true);

  // 31: the band along the bottom, in the system's own dialog colour behind the buttons.
  auto* Band = new QFrame(this);
  Band->setGeometry(0, Client.height() - 32, Client.width(), 32);
  Band->setAutoFillBackground(true);
  Band->setPalette(QApplication::palette());
  // 30: the separator line above it.
  auto* Separator = new QFrame(this);
  Separator->setGeometry(Dlu(-2, 78, 214, 1).adjusted(0, 0, 0, 1));
  Separator->setFrameShape(QFrame::HLine);
  Separator->setFrameShadow(QFrame::Sunken);
  Separator->setPalette(QApplication::palette());

  Icon20 = MakeStatic(this, Dlu(8, 8, 21, 20), QString(), QColor(), false);
  Icon20->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  Icon20->setCursor(Qt::PointingHandCursor);

  Product10 =
      MakeStatic(this, Dlu(40, 8, 160, 20), FromAnsi(ProductName), QColor(0, 64, 128), false);
  QFont Large(QStringLiteral("Verdana"));
  Large.setPixelSize(19);
  Large.setBold(true);
  Product10->setFont(Large);

  Credit11 = MakeStatic(this, Dlu(42, 26, 160, 16),
                        QStringLiteral("Written by the Tolvane developers.\n"
                                       "Not affiliated with Funcom."),
                        QColor(0, 64, 128), true);
  // Each address is a link when the build names one; otherwise its line is plain text.
  const bool HasMail = !Addresses.Mail.empty();
  const bool HasWeb = !Addresses.Web.empty();
  Mail12 = MakeStatic(this, Dlu(42, 42, 160, 8),
                      HasMail ? FromAnsi(Addresses.Mail) : QString::fromLatin1(kNoAddressText),
                      HasMail ? kLinkInk : kPlainInk, true);
  Web13 = MakeStatic(this, Dlu(42, 50, 160, 8), FromAnsi(Addresses.Web), kLinkInk, true);
  Web13->setVisible(HasWeb);
  if (HasMail)
    Mail12->setCursor(Qt::PointingHandCursor);
  if (HasWeb)
    Web13->setCursor(Qt::PointingHandCursor);
  Compiled14 =
      MakeStatic(this, Dlu(42, 63, 160, 8),
                 QStringLiteral("Compiled on ") + FromAnsi(FormatBuildDate(PackedDate, false)),
                 QColor(80, 80, 80), false);

  Readme40 = new QPushButton(QStringLiteral("&Readme"), this);
  Readme40->setGeometry(Dlu(6, 83, 54, 13));
  Readme40->setDefault(true);
  Readme40->setAutoDefault(true);
  Close2 = new QPushButton(QStringLiteral("&Close"), this);
  Close2->setGeometry(Dlu(150, 83, 54, 13));
  Close2->setAutoDefault(false);

  Icon20->installEventFilter(this);
  if (HasMail)
    Mail12->installEventFilter(this);
  if (HasWeb)
    Web13->installEventFilter(this);
  connect(Readme40, &QPushButton::clicked, this, [this] { OpenReadme(ShiftDown()); });
  connect(Close2, &QPushButton::clicked, this, [this] { done(0); });
  // The keyboard focus goes to the box itself; Enter still presses the default button.
  setFocusPolicy(Qt::StrongFocus);
  setFocus();
}

bool TAboutBox::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease) {
    const auto* Mouse = static_cast<QMouseEvent*>(Event);
    const auto* Label = qobject_cast<QLabel*>(Watched);
    if (Mouse->button() == Qt::LeftButton && Label &&
        Label->rect().contains(Mouse->position().toPoint())) {
      const bool Shift = (Mouse->modifiers() & Qt::ShiftModifier) != 0 || ShiftDown();
      if (Watched == Icon20)
        OpenChangeLog(Shift);
      else if (Watched == Mail12)
        OpenMail();
      else if (Watched == Web13)
        OpenWeb();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TAboutBox::keyPressEvent(QKeyEvent* Event) {
  // The dialog takes Enter only without modifiers: Shift+Enter opens the change log here, as
  // Shift+click on "&Readme" does.
  const bool Enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  if (Enter && (Event->modifiers() & Qt::ShiftModifier) && Readme40->isDefault()) {
    OpenReadme(true);
    return;
  }
  QDialog::keyPressEvent(Event);
}

namespace {

// Opens Target through the desktop; when that fails, says so as "Dump Chunk and Run" does.
void OpenOrSay(const std::string& Target) {
  const int32_t Answer = ShellOpen(Target, "", "", kSwShowNormal);
  if (Answer != kShellOk)
    ShowMessageBox(OpenFailedText(Target, ShellOpenFailure(Answer)), "Error", kMbIconError | kMbOk);
}

} // namespace

void TAboutBox::OpenReadme(bool Shift) {
  OpenOrSay(ShippedFilePath(Folder, DataFolder, Shift ? "changelog.txt" : "readme.txt"));
}

void TAboutBox::OpenChangeLog(bool Shift) {
  OpenOrSay(ShippedFilePath(Folder, DataFolder, Shift ? "readme.txt" : "changelog.txt"));
}

void TAboutBox::OpenMail() {
  if (!Addresses.Mail.empty())
    OpenOrSay("mailto:" + Addresses.Mail);
}

void TAboutBox::OpenWeb() {
  if (!Addresses.Web.empty())
    OpenOrSay(Addresses.Web);
}

void ShowAboutBox(uint32_t PackedDate, const std::string& ProductName,
                  const std::string& ProgramFolder, const std::string& DataFolder) {
  TAboutBox Box(PackedDate, ProductName, ProgramFolder, static_cast<QWidget*>(DialogOwnerWindow()),
                BuildAddresses(), DataFolder);
  Box.exec();
}
