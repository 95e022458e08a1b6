/*
 * Draws 3-D frames of one or two rings in palette colours, after the classic DrawEdge. A style is
 * turned into edge bits and flags, the bits index colour tables for each ring's top-left and
 * bottom-right lines, and DrawRing fills those lines. TNewBevel paints itself through the same
 * DrawEdgeStyle that other controls can call, so the frames match.
 */
#include "controls/NewBevel.h"

#include <QPainter>
#include <array>

namespace {

// Edge bits and flags as the classic DrawEdge call knows them.
constexpr unsigned BDR_RAISEDOUTER = 0x1;
constexpr unsigned BDR_SUNKENOUTER = 0x2;
constexpr unsigned BDR_RAISEDINNER = 0x4;
constexpr unsigned BDR_SUNKENINNER = 0x8;
constexpr unsigned BDR_OUTER = BDR_RAISEDOUTER | BDR_SUNKENOUTER;
constexpr unsigned BDR_INNER = BDR_RAISEDINNER | BDR_SUNKENINNER;
constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr unsigned BF_RECT = 0x000F;
constexpr unsigned BF_SOFT = 0x1000;

// Indexed by the value of TNewDrawEdgeStyle, so the order must follow that enum: deThinRaised is 4
// and finds BDR_RAISEDINNER.
constexpr std::array<TNewDrawEdgeParams, 6> kEdgeParams = {{
    {EDGE_RAISED, BF_RECT},
    {EDGE_SUNKEN, BF_RECT},
    {EDGE_RAISED, BF_RECT | BF_SOFT},
    {EDGE_SUNKEN, BF_RECT | BF_SOFT},
    {BDR_RAISEDINNER, BF_RECT},
    {BDR_SUNKENOUTER, BF_RECT},
}};

// The four 3-D colours of the classic scheme, as palette roles.
enum TEdgeColour { None, Highlight, Light, Shadow, DarkShadow };

// None gives an invalid QColor, which DrawRing takes as "leave these lines out". The names are one
// step off Qt's: Highlight is QPalette::Light and Light is QPalette::Midlight, while Qt's own
// Highlight is the selection colour.
QColor ColourOf(TEdgeColour Colour, const QPalette& Palette) {
  switch (Colour) {
  case Highlight:
    return Palette.color(QPalette::Light);
  case Light:
    return Palette.color(QPalette::Midlight);
  case Shadow:
    return Palette.color(QPalette::Dark);
  case DarkShadow:
    return Palette.color(QPalette::Shadow);
  case None:
    break;
  }
  return {};
}

// Colours of each line by the edge bits (index 0..15): top-left and bottom-right, outer and
// inner ring. A single bit given alone is drawn as the outer ring.
constexpr TEdgeColour kLTInner[16] = {None,      None, None, None,       None,       Highlight,
                                      Highlight, None, None, DarkShadow, DarkShadow, None,
                                      None,      None, None, None};
// A raised edge has bits 1 and 4, index 5: outer ring Light and DarkShadow, inner ring Highlight
// and Shadow. A sunken one, 2 and 8, has index 10: outer Shadow and Highlight, inner DarkShadow
// and Light.
constexpr TEdgeColour kLTOuter[16] = {None,   Light, Shadow,     None,  Highlight, Light,
                                      Shadow, None,  DarkShadow, Light, Shadow,    None,
                                      None,   Light, Shadow,     None};
constexpr TEdgeColour kRBInner[16] = {None, None,  None,  None, None, Shadow, Shadow, None,
                                      None, Light, Light, None, None, None,   None,   None};
constexpr TEdgeColour kRBOuter[16] = {
    None,  DarkShadow, Highlight, None, Shadow, DarkShadow, Highlight, None,
    Light, DarkShadow, Highlight, None, None,   DarkShadow, Highlight, None};
// The soft styles swap the two top-left colours: index 5 has Highlight outside and Light inside.
// Bottom-right lines have no soft table, as they stay the same.
constexpr TEdgeColour kLTInnerSoft[16] = {None, None,   None,   None, None, Light, Light, None,
                                          None, Shadow, Shadow, None, None, None,  None,  None};
constexpr TEdgeColour kLTOuterSoft[16] = {
    None,   Highlight, DarkShadow, None, Light, Highlight, DarkShadow, None,
    Shadow, Highlight, DarkShadow, None, None,  Highlight, DarkShadow, None};

// One ring: top and left lines in the top-left colour, bottom and right lines (which own the
// top-right and bottom-left corners) in the bottom-right colour.
void DrawRing(QPainter& Painter, const QRect& R, const QColor& TopLeft, const QColor& BottomRight) {
  // The inner ring of a 2 by 2 frame has no size left and is skipped here.
  if (R.width() < 1 || R.height() < 1)
    return;
  const int L = R.left(), T = R.top(), Rt = R.right(), B = R.bottom();
  if (TopLeft.isValid()) {
    // One pixel short, to leave the corner to the other colour: with a width of 10 from 0 this
    // covers 0 to 8, and the right line stands at 9.
    Painter.fillRect(QRect(L, T, R.width() - 1, 1), TopLeft);
    Painter.fillRect(QRect(L, T, 1, R.height() - 1), TopLeft);
  }
  if (BottomRight.isValid()) {
    Painter.fillRect(QRect(L, B, R.width(), 1), BottomRight);
    Painter.fillRect(QRect(Rt, T, 1, R.height()), BottomRight);
  }
}

} // namespace

TNewDrawEdgeParams DrawEdgeParams(TNewDrawEdgeStyle Style) {
  return kEdgeParams[static_cast<size_t>(Style)];
}

void DrawEdgeStyle(QPainter& Painter, const QRect& Rect, TNewDrawEdgeStyle Style,
                   const QPalette& Palette) {
  const TNewDrawEdgeParams Params = DrawEdgeParams(Style);
  const unsigned Index = Params.Edge & (BDR_INNER | BDR_OUTER);
  const bool Soft = (Params.Flags & BF_SOFT) != 0;
  const TEdgeColour LTOuter = Soft ? kLTOuterSoft[Index] : kLTOuter[Index];
  const TEdgeColour LTInner = Soft ? kLTInnerSoft[Index] : kLTInner[Index];
  // Keeps the caller's antialiasing setting, which is restored at the end.
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, false);
  DrawRing(Painter, Rect, ColourOf(LTOuter, Palette), ColourOf(kRBOuter[Index], Palette));
  // The thin styles have a single bit, index 4 or 2, where both inner tables hold None; their
  // frame stays one pixel wide.
  if (LTInner != None || kRBInner[Index] != None)
    DrawRing(Painter, Rect.adjusted(1, 1, -1, -1), ColourOf(LTInner, Palette),
             ColourOf(kRBInner[Index], Palette));
  Painter.restore();
}

TNewBevel::TNewBevel(QWidget* Parent) : QWidget(Parent) {
  // Not opaque: the parent's background shows inside the frame.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  resize(100, 100);
}

void TNewBevel::SetStyle(TNewDrawEdgeStyle Value) {
  if (Value == FStyle)
    return;
  FStyle = Value;
  update();
}

void TNewBevel::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  DrawEdgeStyle(Painter, rect(), FStyle, palette());
}
