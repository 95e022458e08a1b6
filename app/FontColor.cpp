/*
 * Turns classic Windows colour numbers and font descriptions into QColor and QFont, and judges
 * whether a text colour is legible. A colour number is either split into its bytes or, with the
 * top bit set, looked up in the caller's palette, so the same number can give different colours
 * for different widgets. The functions keep no state of their own, but InstallFontSubstitutes
 * changes Qt's application-wide substitution table.
 */
#include "app/FontColor.h"

#include "app/TextCodec.h"

#include <algorithm>
#include <cmath>

QColor WinColorToQColor(uint32_t Color, const QPalette& Palette) {
  // For example 0x000080 has 128 in its low byte and becomes red 128, green 0, blue 0.
  if ((Color & 0x80000000u) == 0)
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  // Only the low byte counts: 0x8000000F gives 15, the button face.
  switch (Color & 0xFF) {
  case 1: // desktop
  case 5: // window
    return Palette.color(QPalette::Base);
  case 6:  // window frame
  case 21: // 3-D dark shadow
    return Palette.color(QPalette::Shadow);
  case 7: // menu text
  case 8: // window text
    return Palette.color(QPalette::Text);
  case 13:
    return Palette.color(QPalette::Highlight);
  case 14:
    return Palette.color(QPalette::HighlightedText);
  case 15: // button face
  case 4:  // menu
    return Palette.color(QPalette::Button);
  case 16: // button shadow
    return Palette.color(QPalette::Dark);
  case 17: // grey text
    return Palette.color(QPalette::Disabled, QPalette::Text);
  case 18: // button text
    return Palette.color(QPalette::ButtonText);
  case 20: // button highlight
    return Palette.color(QPalette::Light);
  case 22: // 3-D light
    return Palette.color(QPalette::Midlight);
  case 23: // tooltip text
    return Palette.color(QPalette::ToolTipText);
  case 24: // tooltip background
    return Palette.color(QPalette::ToolTipBase);
  // An index without a case, 0 for example, gets the ordinary text colour.
  default:
    return Palette.color(QPalette::WindowText);
  }
}

void InstallFontSubstitutes() {
  // Qt uses the list only when the family is missing and tries it from the front, so the order is
  // the preference.
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("Nimbus Sans"),
                              QStringLiteral("DejaVu Sans Condensed")});
  QFont::insertSubstitutions(QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans"),
                                                         QStringLiteral("Bitstream Vera Sans")});
  QFont::insertSubstitutions(QStringLiteral("Courier New"),
                             {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                              QStringLiteral("Nimbus Mono PS"),
                              QStringLiteral("DejaVu Sans Mono")});
}

QFont QFontFromSpec(const TFontSpec& Spec) {
  // Size 8 becomes 8 points and -11 becomes 11 pixels; -32768 and below set nothing, like 0.
  QFont Font(FromAnsi(Spec.Name));
  // Positive sizes are points; a negative one is a character height in pixels, the other way
  // a font size can be given. 0 keeps the family's default size.
  if (Spec.Size > 0)
    Font.setPointSize(Spec.Size);
  else if (Spec.Size < 0 && Spec.Size > -32768)
    Font.setPixelSize(-Spec.Size);
  Font.setBold(Spec.Bold);
  Font.setItalic(Spec.Italic);
  Font.setUnderline(Spec.Underline);
  Font.setStrikeOut(Spec.StrikeOut);
  return Font;
}

QColor FontSpecColor(const TFontSpec& Spec, const QPalette& Palette) {
  return WinColorToQColor(Spec.Color, Palette);
}

double ContrastRatio(const QColor& A, const QColor& B) {
  auto Luminance = [](const QColor& C) {
    auto Linear = [](double V) {
      return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * Linear(C.redF()) + 0.7152 * Linear(C.greenF()) + 0.0722 * Linear(C.blueF());
  };
  const double First = Luminance(A);
  const double Second = Luminance(B);
  // The lighter colour goes on top, so the order of the arguments does not matter. White and black
  // give (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(First, Second) + 0.05) / (std::min(First, Second) + 0.05);
}

QColor ReadableOn(const QColor& Wanted, const QColor& Back, const QColor& Own) {
  // Grey 128 on white reaches only about 3.95 and gives way to Own, whose contrast is not
  // measured.
  return ContrastRatio(Wanted, Back) >= 4.5 ? Wanted : Own;
}
