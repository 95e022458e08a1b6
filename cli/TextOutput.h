#pragma once
// The program's texts are single-byte Windows-1252 text (the window decodes them so); a
// terminal and the tools a pipe feeds expect UTF-8.

#include <string>
#include <string_view>

// Text decoded as Windows-1252 and encoded as UTF-8. ForTerminal: control characters other
// than tab, line feed and carriage return are shown as their Unicode control pictures (U+2400
// and up), so bytes from a chunk can never drive the terminal (an ESC starts a command there).
std::string Utf8FromWindows1252(std::string_view Text, bool ForTerminal);
