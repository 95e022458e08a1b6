#pragma once
// How a text's characters are shown where the program hands text to someone else: tolvane-cli's
// terminal and pipes, and the window's clipboard. The archive's bytes must never drive a
// terminal (an ESC starts a command there, as do some C1 codes), nor add a cell or a line to a
// row. Output is UTF-8.

#include <string>
#include <string_view>

enum class TOutputKind {
  Text,  // a chunk's text: tabs and line breaks are its own
  Field, // one cell of a tab-separated row, or a name or path on a line of its own
};

// The character Code is shown as: C0 controls as their Unicode control pictures (U+2400 and
// up), DEL as U+2421, C1 controls (U+0080 to U+009F) as U+FFFD, since Unicode has no pictures
// for them; in Text, tab, line feed and carriage return stay. Every other character is itself.
char32_t PrintableCodePoint(char32_t Code, TOutputKind Kind);

// Windows-1252 text (the archive's) decoded and encoded as UTF-8, each character shown by
// PrintableCodePoint. The five bytes the code page leaves undefined decode to C1 codes, and so
// become U+FFFD.
std::string Utf8ForOutput(std::string_view Text, TOutputKind Kind);

// The same for text that is UTF-8 already: paths, arguments, the program's messages. Bytes
// that are no UTF-8 become U+FFFD; every character shown by PrintableCodePoint.
std::string PrintableUtf8(std::string_view Text, TOutputKind Kind = TOutputKind::Field);
