#pragma once
// The program's texts are single-byte Windows-1252 text (the window decodes them so); a
// terminal and the tools a pipe feeds expect UTF-8.

#include <string>
#include <string_view>

enum class TOutputKind {
  Text,  // a chunk's text: tabs and line breaks are its own
  Field, // one cell of a tab-separated row: tabs and line breaks would break the row
};

// Text decoded as Windows-1252 and encoded as UTF-8, the same on a terminal and in a pipe.
// Control characters are shown as their Unicode control pictures (U+2400 and up; DEL as
// U+2421), so bytes from the archive can never drive a terminal (an ESC starts a command
// there), nor add a column or a row to a table; in Text, tab, line feed and carriage return
// stay as they are. The five bytes Windows-1252 leaves undefined become U+FFFD.
std::string Utf8ForOutput(std::string_view Text, TOutputKind Kind);

// The same for text that is UTF-8 already: paths, arguments, the program's messages. Control
// characters as their pictures (in Text tab and line breaks kept), C1 controls and bytes that
// are no UTF-8 as U+FFFD; every other character as it is.
std::string PrintableUtf8(std::string_view Text, TOutputKind Kind = TOutputKind::Field);
