#include "cli/TextOutput.h"

#include "support/Windows1252.h"

namespace {

bool KeptAsIs(char32_t Code, TOutputKind Kind) {
  if (Code == '\t' || Code == '\n' || Code == '\r')
    return Kind == TOutputKind::Text;
  return Code >= 0x20 && Code != 0x7F && (Code < 0x80 || Code >= 0xA0);
}

// What a code point that is not kept becomes.
char32_t Shown(char32_t Code) {
  if (Code >= 0x80 && Code < 0xA0)
    return 0xFFFD; // a C1 control: some terminals act on it
  return Code == 0x7F ? 0x2421 : 0x2400 + Code;
}

} // namespace

std::string Utf8ForOutput(std::string_view Text, TOutputKind Kind) {
  std::string Out;
  Out.reserve(Text.size() + Text.size() / 4);
  for (char Char : Text) {
    const char32_t Code = Windows1252CodePoint(static_cast<unsigned char>(Char));
    AppendUtf8(Out, KeptAsIs(Code, Kind) ? Code : Shown(Code));
  }
  return Out;
}

std::string PrintableUtf8(std::string_view Text, TOutputKind Kind) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    const TUtf8Step Step = DecodeUtf8(Text, i);
    if (Step.Length == 0) {
      AppendUtf8(Out, 0xFFFD);
      ++i;
      continue;
    }
    if (!KeptAsIs(Step.Code, Kind))
      AppendUtf8(Out, Shown(Step.Code));
    else
      Out.append(Text.substr(i, Step.Length)); // as it came: AppendUtf8 stops at U+FFFF
    i += Step.Length;
  }
  return Out;
}
