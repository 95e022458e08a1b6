#pragma once
// Between the core's byte texts and Qt's strings.

#include <QString>
#include <string>

// A text of the program or the archive: UTF-8 when it is valid UTF-8 (paths, our own texts),
// otherwise single bytes in the Windows-1252 code page the game's texts use.
QString FromAnsi(const std::string& Text);
// Single bytes in Windows-1252, whatever they look like.
QString FromCp1252(const std::string& Text);
// Paths between Qt and the core, which keeps every path as UTF-8 with the system's separators
// (Qt writes '/' on Windows too). Every path crosses through these two, whatever the system's
// code page: a folder named outside it stays the same folder.
std::string ToCorePath(const QString& Path);
QString FromCorePath(const std::string& Path);
