/*
 * Makes the pixel-sized fonts, widget colours and named menu entries that the window's parts have
 * in common. Colours pass through WinColorToQColor with the widget's own palette, so system
 * colours work as well as plain ones.
 */
#include "app/FormLooks.h"

#include "app/FontColor.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

QFont PixelFont(const char* Family, int Pixels, bool Bold) {
  QFont Font(QString::fromLatin1(Family));
  Font.setPixelSize(Pixels);
  Font.setBold(Bold);
  return Font;
}

void SetColours(QWidget* Widget, uint32_t Back, uint32_t Text) {
  QPalette P = Widget->palette();
  // Both colours are resolved before P changes; otherwise a system colour for the text could pick
  // up the background just set.
  const QColor BackColor = WinColorToQColor(Back, P);
  const QColor TextColor = WinColorToQColor(Text, P);
  for (QPalette::ColorRole Role : {QPalette::Base, QPalette::Window})
    P.setColor(Role, BackColor);
  for (QPalette::ColorRole Role : {QPalette::Text, QPalette::WindowText})
    P.setColor(Role, TextColor);
  Widget->setPalette(P);
}

QAction* AddMenuItem(QMenu* Menu, const char* Name, const char* Caption,
                     const QKeySequence& Shortcut) {
  QAction* Action = Menu->addAction(QString::fromLatin1(Caption));
  Action->setObjectName(QString::fromLatin1(Name));
  Action->setShortcut(Shortcut);
  // The key works throughout the menu's window, without the menu being open.
  Action->setShortcutContext(Qt::WindowShortcut);
  return Action;
}

void AddMenuSeparator(QMenu* Menu, const char* Name) {
  Menu->addSeparator()->setObjectName(QString::fromLatin1(Name));
}
