#pragma once
// The window's looks that its parts share: the classic colours, fonts sized in pixels and the
// way a menu item is made (named like the form's component, its shortcut the window's).

#include <QFont>
#include <QKeySequence>
#include <cstdint>

class QAction;
class QMenu;
class QWidget;

// Classic colour values ($BBGGRR).
constexpr uint32_t kDarkGrey = 3158064;   // $303030
constexpr uint32_t kLightGrey = 14474460; // $DCDCDC
constexpr uint32_t kMaroon = 0x000080;

QFont PixelFont(const char* Family, int Pixels, bool Bold = false);
// Background and text colours of a widget, both for its base and its window roles.
void SetColours(QWidget* Widget, uint32_t Back, uint32_t Text);
// Appends an item to Menu; Name is its object name.
QAction* AddMenuItem(QMenu* Menu, const char* Name, const char* Caption,
                     const QKeySequence& Shortcut = {});
void AddMenuSeparator(QMenu* Menu, const char* Name);
