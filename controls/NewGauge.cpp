/*
 * Draws a two-colour progress bar with a centred percentage, and holds the range and value behind
 * it. Each setter returns early when nothing changes; otherwise it stores the value and schedules
 * a repaint with update(). The setters keep minimum <= progress <= maximum, which the unsigned
 * arithmetic in Scaled relies on. paintEvent takes its text from PercentText and its split point
 * from FilledWidth, both computed through Scaled from the same fields.
 */
#include "controls/NewGauge.h"

#include "controls/NewBevel.h"

#include <QPainter>
#include <QPixmap>
#include <climits>
#include <cstdio>

int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
  if (C == 0)
    return -1;
  const int64_t Product = static_cast<int64_t>(A) * B;
  // Division truncates toward zero, so the remainder has the product's sign. For 7 * 1 / 2 the
  // quotient 3 with remainder 1 becomes 4; for -7 it goes from -3 to -4.
  int64_t Quotient = Product / C;
  const int64_t Remainder = Product % C;
  // Round half away from zero: compare twice the remainder with the divisor in magnitude.
  if (Remainder != 0 && 2 * (Remainder < 0 ? -Remainder : Remainder) >= (C < 0 ? -int64_t(C) : C))
    Quotient += ((Product < 0) != (C < 0)) ? -1 : 1;
  // An overflowing result also gives -1, which a caller cannot tell from a true quotient of -1.
  if (Quotient > INT32_MAX || Quotient < INT32_MIN)
    return -1;
  return static_cast<int32_t>(Quotient);
}

namespace {

std::string RangeMessage(int64_t Low, int64_t High) {
  char Text[80];
  std::snprintf(Text, sizeof Text, "Value must be between %lld and %lld",
                static_cast<long long>(Low), static_cast<long long>(High));
  return Text;
}

} // namespace

TNewGauge::TNewGauge(QWidget* Parent) : QWidget(Parent) {
  // The gauge paints every pixel of its rectangle, so nothing needs erasing behind it.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  resize(100, 100);
}

void TNewGauge::SetMinValue(int32_t Value) {
  if (Value == FMinValue)
    return;
  // Checked before anything is stored, so a throw leaves the gauge unchanged. To move 0..100 up to
  // 200..300, set the maximum first.
  if (Value > FMaxValue)
    throw EInvalidOperation(RangeMessage(-2147483647, int64_t(FMaxValue) - 1));
  FMinValue = Value;
  if (FProgress < Value)
    FProgress = Value;
  update();
}

void TNewGauge::SetMaxValue(int32_t Value) {
  if (Value == FMaxValue)
    return;
  if (Value < FMinValue)
    throw EInvalidOperation(RangeMessage(int64_t(FMinValue) + 1, 2147483647));
  FMaxValue = Value;
  if (FProgress > Value)
    FProgress = Value;
  update();
}

void TNewGauge::SetProgress(int32_t Value) {
  if (Value < FMinValue)
    Value = FMinValue;
  if (Value > FMaxValue)
    Value = FMaxValue;
  // Compared after clamping: with a maximum of 100 already reached, a value of 150 causes no
  // repaint.
  if (Value == FProgress)
    return;
  FProgress = Value;
  update();
}

void TNewGauge::SetShowText(bool Value) {
  if (Value == FShowText)
    return;
  FShowText = Value;
  update();
}

void TNewGauge::SetForeColor(const QColor& Value) {
  if (Value == FForeColor)
    return;
  FForeColor = Value;
  update();
}

void TNewGauge::SetBackColor(const QColor& Value) {
  if (Value == FBackColor)
    return;
  FBackColor = Value;
  update();
}

// Scale * (Progress - Min) / (Max - Min) with MulDiv's rounding. The span can need 32 bits
// unsigned (MinValue -2147483647, MaxValue 2147483647), so the product is taken unsigned: both
// factors are non-negative, and their product stays below 2^63.
static int32_t Scaled(int32_t Scale, int32_t Progress, int32_t Min, int32_t Max) {
  if (Scale <= 0 || Max <= Min)
    return 0;
  const uint64_t Span = static_cast<uint64_t>(int64_t(Max) - Min);
  const uint64_t Done = static_cast<uint64_t>(int64_t(Progress) - Min);
  const uint64_t Product = static_cast<uint64_t>(Scale) * Done;
  uint64_t Quotient = Product / Span;
  // Rounds halves up: 995 in 0..1000 at scale 100 gives 99 remainder 500, so 100 % shows before
  // the maximum is reached.
  if (2 * (Product % Span) >= Span)
    ++Quotient;
  return static_cast<int32_t>(Quotient);
}

QString TNewGauge::PercentText() const {
  // An empty range counts as nothing done, although progress then equals the maximum.
  if (FMinValue == FMaxValue)
    return QStringLiteral("0 %");
  return QStringLiteral("%1 %").arg(Scaled(100, FProgress, FMinValue, FMaxValue));
}

int32_t TNewGauge::FilledWidth(int32_t Width) const {
  if (FMinValue == FMaxValue)
    return 0;
  return Scaled(Width, FProgress, FMinValue, FMaxValue);
}

void TNewGauge::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  DrawEdgeStyle(Painter, rect(), TNewDrawEdgeStyle::deSunken, palette());
  // Two pixels of frame on each side, matching the offset at which the bitmap is copied.
  const int W = width() - 4;
  const int H = height() - 4;
  if (W < 1 || H < 1)
    return;

  // Drawn off screen first and copied in one go, so the bar never flickers while it moves.
  QPixmap Bitmap(W * devicePixelRatio(), H * devicePixelRatio());
  Bitmap.setDevicePixelRatio(devicePixelRatio());
  {
    // This painter must end before the pixmap is drawn, hence the inner block.
    QPainter Canvas(&Bitmap);
    const QString Text = PercentText();
    const int X = FilledWidth(W);
    const QRect Whole(0, 0, W, H);
    const int TextFlags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    Canvas.setFont(font());

    Canvas.fillRect(QRect(0, 0, X, H), FForeColor);
    if (FShowText) {
      // The same text is drawn twice at the same place, each time clipped to one side of X, so a
      // digit straddling the edge changes colour there.
      Canvas.setClipRect(QRect(0, 0, X, H));
      Canvas.setPen(FBackColor);
      Canvas.drawText(Whole, TextFlags, Text);
      Canvas.setClipping(false);
    }
    Canvas.fillRect(QRect(X, 0, W - X, H), FBackColor);
    if (FShowText) {
      Canvas.setClipRect(QRect(X, 0, W - X, H));
      Canvas.setPen(FForeColor);
      Canvas.drawText(Whole, TextFlags, Text);
      Canvas.setClipping(false);
    }
  }
  Painter.drawPixmap(2, 2, Bitmap);
}
