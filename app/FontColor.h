#pragma once
// Classic colour values and the settings' font text, on Qt's terms.

#include "support/QeFont.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <cstdint>

// System colours: the top bit set and the colour index in the low byte.
constexpr uint32_t kClBtnFace = 0x8000000F;
constexpr uint32_t kClHighlight = 0x8000000D;
constexpr uint32_t kClHighlightText = 0x8000000E;

// Low byte red, then green, then blue; a system colour through the palette's matching role.
QColor WinColorToQColor(uint32_t Color, const QPalette& Palette);

// Where the form's fonts are not installed, the nearest free faces of the same widths: the
// designed layout was measured in them, so wider stand-ins would cut texts short.
void InstallFontSubstitutes();

// WCAG's contrast ratio of two colours: 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& A, const QColor& B);
// Wanted where it reads on Back (4.5:1, WCAG's level for text), else Own: on a background the
// form fixes, a palette's text colour that does not contrast gives way to the form's own.
QColor ReadableOn(const QColor& Wanted, const QColor& Back, const QColor& Own);

// A font as the settings describe it, and its text colour.
QFont QFontFromSpec(const TFontSpec& Spec);
QColor FontSpecColor(const TFontSpec& Spec, const QPalette& Palette);
