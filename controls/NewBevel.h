#pragma once
// A light control that draws a 3-D frame along its edge and leaves its inside to whatever lies
// behind it, plus the frame routine the gauge shares.

#include <QWidget>

class QPainter;

enum class TNewDrawEdgeStyle {
  deRaised,
  deSunken,
  deSoftRaised,
  deSoftSunken,
  deThinRaised,
  deThinSunken
};

// The classic edge and flag values each style stands for.
struct TNewDrawEdgeParams {
  unsigned Edge;
  unsigned Flags;
};
TNewDrawEdgeParams DrawEdgeParams(TNewDrawEdgeStyle Style);

// Draws the frame of Style along the inside of Rect (2 pixels for the full styles, 1 for the
// thin ones) in the palette's 3-D colours; the inside is not touched.
void DrawEdgeStyle(QPainter& Painter, const QRect& Rect, TNewDrawEdgeStyle Style,
                   const QPalette& Palette);

class TNewBevel : public QWidget {
  Q_OBJECT
public:
  explicit TNewBevel(QWidget* Parent = nullptr);

  TNewDrawEdgeStyle Style() const { return FStyle; }
  void SetStyle(TNewDrawEdgeStyle Value);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  TNewDrawEdgeStyle FStyle = TNewDrawEdgeStyle::deSunken;
};
