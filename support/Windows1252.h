#pragma once
// The archive's texts (ident names, the game's file names, chunk bytes) are single-byte
// Windows-1252; the file system and the terminal take UTF-8.

#include <string>
#include <string_view>

// The Unicode code point of one Windows-1252 byte. The five bytes the code page leaves
// undefined keep their C1 code points, as Windows' own conversion does, so no two texts
// decode alike.
char32_t Windows1252CodePoint(unsigned char Byte);

void AppendUtf8(std::string& Out, char32_t Code);

// Text decoded as Windows-1252 and encoded as UTF-8, byte for character.
std::string Utf8FromWindows1252(std::string_view Text);
