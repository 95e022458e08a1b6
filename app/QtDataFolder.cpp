/*
 * Turns Qt's writable application data location into a cleaned core path with a trailing
 * separator.
 */
#include "app/QtDataFolder.h"

#include "app/TextCodec.h"
#include "catalogue/RdbFolder.h"

#include <QDir>
#include <QStandardPaths>

std::string QtUserDataFolder() {
  const QString Folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return WithTrailingSeparator(ToCorePath(QDir::cleanPath(Folder)));
}
