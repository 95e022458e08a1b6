#pragma once
// The archive's texts (ident names, the game's file names, chunk bytes) are single-byte
// Windows-1252; the file system and the terminal take UTF-8.

#include <string>
#include <string_view>

// Code points of bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
inline constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Unicode code point of one Windows-1252 byte (always below U+10000). The five bytes the
// code page leaves undefined keep their C1 code points, as Windows' own conversion does, so no
// two texts decode alike.
inline char16_t Windows1252CodePoint(unsigned char Byte) {
  return (Byte >= 0x80 && Byte < 0xA0) ? kWindows1252High[Byte - 0x80] : Byte;
}

void AppendUtf8(std::string& Out, char32_t Code);

// One character of UTF-8 Text at At: its code point and length in bytes, or Length 0 when the
// bytes there are no UTF-8.
struct TUtf8Step {
  char32_t Code = 0;
  size_t Length = 0;
};
TUtf8Step DecodeUtf8(std::string_view Text, size_t At);

// Text decoded as Windows-1252 and encoded as UTF-8, byte for character.
std::string Utf8FromWindows1252(std::string_view Text);
// The same into Out, which has room for three bytes per byte of Text; returns the end of what
// was written. For loops over many texts that keep one buffer.
char* Utf8FromWindows1252(std::string_view Text, char* Out);

// UTF-8 text as Windows-1252 bytes, for comparing typed text with the archive's texts. A
// character the code page lacks becomes '?'; bytes that are no UTF-8 stay as they are.
std::string Windows1252FromUtf8(std::string_view Text);
// The first character of UTF-8 Text that the code page lacks, as Text spells it; empty when
// each has its byte.
std::string_view FirstCharacterNotInWindows1252(std::string_view Text);
