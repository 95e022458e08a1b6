#pragma once
// A font description: a font written as one line of text in the settings,
// "face,size,styles[,$colour]", for example "Courier New,10,,$303030".

#include <cstdint>
#include <string>

// The window-text system colour, the colour of a font that names none.
constexpr uint32_t kClWindowText = 0x80000008;

// A font as the settings know it. Colours are classic colour values: low byte red, then green,
// then blue; a value with the top bit set names a system colour.
struct TFontSpec {
  std::string Name = "Tahoma";
  int32_t Size = 8; // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  uint32_t Color = kClWindowText;

  bool operator==(const TFontSpec&) const = default;
};

std::string FontToString(const TFontSpec& Font, bool WithColor);
// Never fails: a field that is no integer ends the reading, keeping what was set before it.
TFontSpec StringToFont(const std::string& Text);
