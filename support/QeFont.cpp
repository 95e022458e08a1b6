#include "support/QeFont.h"

#include "support/QeFuncLib.h"

std::string FontToString(const TFontSpec& Font, bool WithColor) {
  std::string Text = Font.Name + "," + std::to_string(Font.Size) + ",";
  if (Font.Bold)
    Text += 'b';
  if (Font.Italic)
    Text += 'i';
  if (Font.Underline)
    Text += 'u';
  if (Font.StrikeOut)
    Text += 's';
  if (WithColor)
    Text += ",$" + IntToHex(Font.Color, 6);
  return Text;
}

TFontSpec StringToFont(const std::string& Text) {
  TFontSpec Font;
  const TStrList Pieces = SplitString(Text, MakeCharSet(","));
  try {
    // A font keeps its face when given an empty name.
    if (!Pieces.empty() && !Pieces[0].empty())
      Font.Name = Pieces[0];
    if (Pieces.size() >= 2)
      Font.Size = TextToInt(Pieces[1]);
    if (Pieces.size() >= 3) {
      const std::string& Styles = Pieces[2];
      Font.Bold = Styles.find('b') != std::string::npos;
      Font.Italic = Styles.find('i') != std::string::npos;
      Font.Underline = Styles.find('u') != std::string::npos;
      Font.StrikeOut = Styles.find('s') != std::string::npos;
    }
    if (Pieces.size() >= 4)
      Font.Color = static_cast<uint32_t>(TextToInt(Pieces[3]));
  } catch (const EConvertError&) {
    // The fields read so far stand; a bad field is not worth an error in the settings.
  }
  return Font;
}
