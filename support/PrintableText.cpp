#include "support/PrintableText.h"

#include "support/Windows1252.h"

char32_t PrintableCodePoint(char32_t Code, TOutputKind Kind) {
  if (Code == '\t' || Code == '\n' || Code == '\r')
    return Kind == TOutputKind::Text ? Code : 0x2400 + Code;
  // The pictures lie in the order of the controls, so an offset is enough: ESC, 0x1B, becomes
  // U+241B.
  if (Code < 0x20)
    return 0x2400 + Code;
  if (Code == 0x7F)
    return 0x2421;
  if (Code >= 0x80 && Code < 0xA0)
    return 0xFFFD;
  return Code;
}

std::string Utf8ForOutput(std::string_view Text, TOutputKind Kind) {
  std::string Out;
  Out.reserve(Text.size() + Text.size() / 4);
  for (char Char : Text)
    AppendUtf8(Out,
               PrintableCodePoint(Windows1252CodePoint(static_cast<unsigned char>(Char)), Kind));
  return Out;
}

std::string PrintableUtf8(std::string_view Text, TOutputKind Kind) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    const TUtf8Step Step = DecodeUtf8(Text, i);
    // Length 0 means no valid sequence starts here. Moving on by one byte keeps the loop going and
    // finds the next valid character; each such byte gets its own U+FFFD.
    if (Step.Length == 0) {
      AppendUtf8(Out, 0xFFFD);
      ++i;
      continue;
    }
    const char32_t Shown = PrintableCodePoint(Step.Code, Kind);
    if (Shown != Step.Code)
      AppendUtf8(Out, Shown);
    else
      Out.append(Text.substr(i, Step.Length)); // as it came: AppendUtf8 stops at U+FFFF
    i += Step.Length;
  }
  return Out;
}
