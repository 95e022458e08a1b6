// Font descriptions "face,size,styles[,$colour]" over any text. Properties:
// - StringToFont reads what a reading of the fields written here gives (ReferenceParseInt for
//   the numbers; a field that is no integer ends the reading, the fields before it stay);
// - font -> text -> font gives the same font, and text -> font -> text -> font -> text the
//   same text from the first round on; without the colour, the colour reads back as unset;
// - a font made from the input's bytes (any face without a comma) survives font -> text -> font.

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReferenceNumbers.h"

#include "support/QeFont.h"

#include <cstring>

namespace {

TFontSpec ModelFont(std::string_view Text) {
  TFontSpec Font;
  std::vector<std::string_view> Pieces;
  for (size_t Start = 0; !Text.empty() && Start <= Text.size();) {
    const size_t Comma = std::min(Text.find(',', Start), Text.size());
    Pieces.push_back(Text.substr(Start, Comma - Start));
    Start = Comma + 1;
  }
  if (!Pieces.empty() && !Pieces[0].empty())
    Font.Name = std::string(Pieces[0]);
  if (Pieces.size() >= 2) {
    const auto Size = ReferenceParseInt(Pieces[1]);
    if (!Size)
      return Font;
    Font.Size = *Size;
  }
  if (Pieces.size() >= 3) {
    Font.Bold = Pieces[2].find('b') != std::string_view::npos;
    Font.Italic = Pieces[2].find('i') != std::string_view::npos;
    Font.Underline = Pieces[2].find('u') != std::string_view::npos;
    Font.StrikeOut = Pieces[2].find('s') != std::string_view::npos;
  }
  if (Pieces.size() >= 4) {
    const auto Color = ReferenceParseInt(Pieces[3]);
    if (Color)
      Font.Color = static_cast<uint32_t>(*Color);
  }
  return Font;
}

void CheckRoundTrips(const TFontSpec& Font) {
  const std::string Text = FontToString(Font, true);
  FUZZ_CHECK(StringToFont(Text) == Font);
  FUZZ_CHECK(FontToString(StringToFont(Text), true) == Text);
  TFontSpec NoColor = Font;
  NoColor.Color = TFontSpec().Color;
  FUZZ_CHECK(StringToFont(FontToString(Font, false)) == NoColor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  const TFontSpec Read = StringToFont(Text);
  FUZZ_CHECK(Read == ModelFont(Text));
  CheckRoundTrips(Read);

  // Size, colour and styles from the first nine bytes, the face from the rest.
  if (Size >= 9) {
    TFontSpec Made;
    std::memcpy(&Made.Size, Data, 4);
    std::memcpy(&Made.Color, Data + 4, 4);
    Made.Bold = Data[8] & 1;
    Made.Italic = Data[8] & 2;
    Made.Underline = Data[8] & 4;
    Made.StrikeOut = Data[8] & 8;
    std::string Face = Text.substr(9, Text.find(',', 9) - 9);
    if (!Face.empty())
      Made.Name = Face; // an empty face reads as the default one
    CheckRoundTrips(Made);
  }
  return 0;
}
