#include "InfoPanel.h"

#include <QPainter>

namespace {
constexpr int kBorderWidth = 6;
}

TInfoPanel::TInfoPanel(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void TInfoPanel::SetCaption(const QString& Text) {
  if (Text == FCaption)
    return;
  FCaption = Text;
  update();
}

void TInfoPanel::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.fillRect(rect(), palette().color(QPalette::Window));
  Painter.setPen(palette().color(QPalette::WindowText));
  Painter.drawText(rect().adjusted(kBorderWidth, 0, -kBorderWidth, 0),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
}
