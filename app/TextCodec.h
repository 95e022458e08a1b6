#pragma once
// Between the core's byte texts and Qt's strings.

#include <QString>
#include <string>

// A text of the program or the archive: UTF-8 when it is valid UTF-8 (paths, our own texts),
// otherwise single bytes in the Windows-1252 code page the game's texts use.
QString FromAnsi(const std::string& Text);
// Single bytes in Windows-1252, whatever they look like.
QString FromCp1252(const std::string& Text);
// A path as the file system takes it.
std::string ToLocalPath(const QString& Path);
