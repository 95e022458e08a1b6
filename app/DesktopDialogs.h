#pragma once
// The desktop's side of the dialog helpers: message boxes as QMessageBox, the long date in the
// user's locale. main() installs them; tests install their own answers instead.

#include "QeDialogs.h"

#include <QString>

// "\r\n" as the core writes line breaks, "\n" as Qt shows them.
QString BoxText(const std::string& Text);

int32_t DesktopMessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags,
                          THandle Owner);
std::string LocaleLongDate(int Year, int Month, int Day);

void InstallDesktopDialogs();
