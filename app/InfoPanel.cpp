/*
 * Paints a caption at the right of a strip and keeps the status label on the left clear of it. A
 * new caption, a new status or a resize leads to FitStatusLabel, which measures against
 * CaptionLeft.
 */
#include "InfoPanel.h"

#include <QLabel>
#include <QPainter>

namespace {
constexpr int kBorderWidth = 6;
constexpr int kGap = 8; // between the status text and the caption
} // namespace

TInfoPanel::TInfoPanel(QWidget* Parent) : QWidget(Parent) {
  // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
  // rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void TInfoPanel::SetCaption(const QString& Text) {
  if (Text == FCaption)
    return;
  FCaption = Text;
  update();
  FitStatusLabel();
}

int TInfoPanel::CaptionLeft() const {
  return width() - kBorderWidth - fontMetrics().horizontalAdvance(FCaption);
}

void TInfoPanel::SetStatusLabel(QLabel* Label) {
  StatusLabel = Label;
  FitStatusLabel();
}

void TInfoPanel::SetStatus(const QString& Text) {
  if (!StatusLabel)
    return;
  StatusLabel->setText(Text);
  FitStatusLabel();
}

void TInfoPanel::FitStatusLabel() {
  if (!StatusLabel)
    return;
  // Back to full size first, so a label cut earlier can grow again. With the caption starting at
  // 304 and the label at x 6, 290 pixels remain.
  StatusLabel->adjustSize();
  const int Room = std::max(0, CaptionLeft() - kGap - StatusLabel->x());
  if (StatusLabel->width() > Room)
    StatusLabel->resize(Room, StatusLabel->height());
}

void TInfoPanel::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FitStatusLabel();
}

void TInfoPanel::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.fillRect(rect(), palette().color(QPalette::Window));
  Painter.setPen(palette().color(QPalette::WindowText));
  Painter.drawText(rect().adjusted(kBorderWidth, 0, -kBorderWidth, 0),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
}
