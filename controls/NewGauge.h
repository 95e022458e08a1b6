#pragma once
// The progress bar of the progress panel: a filled bar in a sunken frame with the percentage
// centred on it, drawn in two colours that swap exactly at the edge of the bar.

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <stdexcept>

// Raised by the range setters when the new bound would cross the other one.
class EInvalidOperation : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

// a * b / c with a 64-bit product, rounded to nearest with halves away from zero; -1 when c
// is 0 (the classic MulDiv rule).
int32_t MulDiv(int32_t A, int32_t B, int32_t C);

class TNewGauge : public QWidget {
  Q_OBJECT
public:
  explicit TNewGauge(QWidget* Parent = nullptr);

  int32_t MinValue() const { return FMinValue; }
  int32_t MaxValue() const { return FMaxValue; }
  int32_t Progress() const { return FProgress; }
  bool ShowText() const { return FShowText; }
  QColor ForeColor() const { return FForeColor; }
  QColor BackColor() const { return FBackColor; }

  void SetMinValue(int32_t Value); // throws EInvalidOperation above MaxValue
  void SetMaxValue(int32_t Value); // throws EInvalidOperation below MinValue
  void SetProgress(int32_t Value); // clamps into MinValue..MaxValue
  void SetShowText(bool Value);
  void SetForeColor(const QColor& Value);
  void SetBackColor(const QColor& Value);

  // What a paint shows for the current values, for a bar of Width inner pixels.
  QString PercentText() const;
  int32_t FilledWidth(int32_t Width) const;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  int32_t FMinValue = 0;
  int32_t FMaxValue = 100;
  int32_t FProgress = 0;
  bool FShowText = true;
  QColor FForeColor = QColor(0x00, 0x00, 0x80); // navy
  QColor FBackColor = QColor(0xFF, 0xFF, 0xFF);
};
