#include "TextOutput.h"

#include <cstdint>

namespace {

// Code points of bytes 0x80 to 0x9F; the five bytes Windows-1252 leaves undefined become the
// replacement character.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

void AppendUtf8(std::string& Out, char32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

} // namespace

std::string Utf8FromWindows1252(std::string_view Text, bool ForTerminal) {
  std::string Out;
  Out.reserve(Text.size() + Text.size() / 4);
  for (char Char : Text) {
    const auto Byte = static_cast<unsigned char>(Char);
    char32_t Code = Byte;
    if (Byte >= 0x80 && Byte < 0xA0)
      Code = kHighControls[Byte - 0x80];
    else if (ForTerminal && Byte < 0x20 && Byte != '\t' && Byte != '\n' && Byte != '\r')
      Code = 0x2400 + Byte;
    else if (ForTerminal && Byte == 0x7F)
      Code = 0x2421;
    AppendUtf8(Out, Code);
  }
  return Out;
}
