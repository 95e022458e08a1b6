/*
 * Converts text between Windows-1252 bytes and UTF-8, a character at a time, keeping no state
 * between calls. Towards UTF-8, each byte's code point is written out in one to three bytes. The
 * other way, DecodeUtf8 reads one character and Windows1252Byte finds its byte. Where nothing
 * decodes, the callers step on by one byte, so they reach the end of any text.
 */
#include "support/Windows1252.h"

// Code must lie below 0x10000, as three bytes are the longest form written: 0x20AC gives E2 82 AC.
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

std::string Utf8FromWindows1252(std::string_view Text) {
  // Room for the worst case, three bytes for each one, then cut back to what was written.
  std::string Out(Text.size() * 3, '\0');
  Out.resize(static_cast<size_t>(Utf8FromWindows1252(Text, Out.data()) - Out.data()));
  return Out;
}

char* Utf8FromWindows1252(std::string_view Text, char* Out) {
  for (char Char : Text) {
    const auto Byte = static_cast<unsigned char>(Char);
    if (Byte < 0x80) {
      *Out++ = Char;
      continue;
    }
    const char16_t Code = Windows1252CodePoint(Byte); // 0x80 .. 0xFFFF: two or three bytes
    if (Code < 0x800) {
      *Out++ = static_cast<char>(0xC0 | (Code >> 6));
    } else {
      *Out++ = static_cast<char>(0xE0 | (Code >> 12));
      *Out++ = static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    }
    *Out++ = static_cast<char>(0x80 | (Code & 0x3F));
  }
  return Out;
}

namespace {

char Windows1252Byte(char32_t Code) {
  if (Code < 0x80 || (Code >= 0xA0 && Code <= 0xFF))
    return static_cast<char>(Code);
  for (unsigned i = 0; i < 32; ++i)
    if (kWindows1252High[i] == Code)
      return static_cast<char>(0x80 + i);
  return '?';
}

} // namespace

TUtf8Step DecodeUtf8(std::string_view Text, size_t At) {
  const auto Lead = static_cast<unsigned char>(Text[At]);
  const size_t Length = Lead < 0x80           ? 1
                        : (Lead >> 5) == 0x6  ? 2
                        : (Lead >> 4) == 0xE  ? 3
                        : (Lead >> 3) == 0x1E ? 4
                                              : 0;
  if (Length == 0 || At + Length > Text.size())
    return {};
  // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x0F, and Code goes 0x2, 0x82,
  // 0x20AC.
  char32_t Code = Length == 1 ? Lead : Lead & (0x7F >> Length);
  for (size_t k = 1; k < Length; ++k) {
    const auto Next = static_cast<unsigned char>(Text[At + k]);
    if ((Next & 0xC0) != 0x80)
      return {};
    Code = (Code << 6) | (Next & 0x3F);
  }
  return {Code, Length};
}

std::string Windows1252FromUtf8(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    const TUtf8Step Step = DecodeUtf8(Text, i);
    if (Step.Length == 0) {
      Out += Text[i];
      ++i;
      continue;
    }
    Out += Windows1252Byte(Step.Code);
    i += Step.Length;
  }
  return Out;
}

std::string_view FirstCharacterNotInWindows1252(std::string_view Text) {
  for (size_t i = 0; i < Text.size();) {
    const TUtf8Step Step = DecodeUtf8(Text, i);
    if (Step.Length == 0) {
      ++i;
      continue;
    }
    // A '?' in the text converts to itself, so only a '?' that came from another character means a
    // missing one.
    if (Step.Code != '?' && Windows1252Byte(Step.Code) == '?')
      return Text.substr(i, Step.Length);
    i += Step.Length;
  }
  return {};
}
