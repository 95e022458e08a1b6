/*
 * Shows the core's messages as modal Qt boxes and writes dates out in the system's language.
 * InstallDesktopDialogs hands both functions to the dialog helpers, which then call them. For a
 * box, the flag bits choose an icon and a list of buttons, and the same list later turns the
 * clicked button back into the id that the caller compares with.
 */
#include "app/DesktopDialogs.h"

#include "app/TextCodec.h"

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

QString BoxText(const std::string& Text) {
  QString Result = FromAnsi(Text);
  Result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return Result;
}

int32_t DesktopMessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags,
                          THandle Owner) {
  // Owner has to have been stored as a QWidget pointer, since the cast back is unchecked.
  QWidget* Parent = Owner ? static_cast<QWidget*>(Owner) : QApplication::activeWindow();
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  switch (Flags & kMbIconMask) {
  case kMbIconError:
    Icon = QMessageBox::Critical;
    break;
  case kMbIconWarning:
    Icon = QMessageBox::Warning;
    break;
  case kMbIconQuestion:
    Icon = QMessageBox::Question;
    break;
  default:
    break;
  }
  QMessageBox Box(Icon, FromAnsi(Caption), BoxText(Text), QMessageBox::NoButton, Parent);
  // Without this Qt may take a message containing angle brackets for rich text and hide parts of
  // it.
  Box.setTextFormat(Qt::PlainText);
  struct TButton {
    QMessageBox::StandardButton Button;
    int32_t Id;
  };
  std::vector<TButton> Buttons;
  switch (Flags & kMbButtonMask) {
  case kMbOkCancel:
    Buttons = {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
    break;
  case kMbYesNo:
    Buttons = {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
    break;
  // Unknown button bits end up here too, so the list is never empty and front() and back() below
  // are valid.
  default:
    Buttons = {{QMessageBox::Ok, kIdOk}};
    break;
  }
  for (const TButton& B : Buttons)
    Box.addButton(B.Button);
  // The first button is the default, as in the classic box; Esc means the last one (Cancel,
  // No) or OK.
  Box.setDefaultButton(Buttons.front().Button);
  Box.setEscapeButton(Buttons.back().Button);
  Box.exec();
  const QAbstractButton* Clicked = Box.clickedButton();
  for (const TButton& B : Buttons)
    if (Clicked == Box.button(B.Button))
      return B.Id;
  return DismissedAnswer(Flags);
}

std::string LocaleLongDate(int Year, int Month, int Day) {
  // An impossible date, such as 30 February, makes an invalid QDate, and both returns below then
  // give an empty text.
  const QDate Date(Year, Month, Day);
  QLocale Locale = QLocale::system();
  // The C locale has no long date of its own: month name, day and four-digit year.
  if (Locale.language() == QLocale::C)
    return Date.toString(QStringLiteral("MMMM d, yyyy")).toStdString();
  return Locale.toString(Date, QLocale::LongFormat).toStdString();
}

void InstallDesktopDialogs() {
  SetMessageBoxHandler(DesktopMessageBox);
  SetLongDateFormatter(LocaleLongDate);
}
