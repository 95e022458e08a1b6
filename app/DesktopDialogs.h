#pragma once
// The desktop's side of the dialog helpers: message boxes as QMessageBox, the long date in the
// user's locale. main() installs them; tests install their own answers instead.

#include "support/QeDialogs.h"

#include <QString>

#include <functional>

class QWidget;

// Asks for a folder, starting at Start; an empty answer is a cancelled (or path-less) choice.
using TFolderChooser =
    std::function<QString(QWidget* Parent, const QString& Title, const QString& Start)>;

// "\r\n" as the core writes line breaks, "\n" as Qt shows them.
QString BoxText(const std::string& Text);

int32_t DesktopMessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags,
                          THandle Owner);
std::string LocaleLongDate(int Year, int Month, int Day);

void InstallDesktopDialogs();
