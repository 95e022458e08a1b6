/*
 * Paints a caption at the right edge of a strip and keeps a status label, with an optional button
 * after it, in the room to the caption's left. Positions are set by hand: whatever changes a width
 * here (caption, status text, button, panel size) ends in FitStatusLabel, which works the places
 * out afresh. Code that changes a width in some new way has to call it too.
 */
#include "app/InfoPanel.h"

#include <QPushButton>

#include <QLabel>
#include <QPainter>

namespace {
constexpr int kBorderWidth = 6;
constexpr int kGap = 8; // between the status text and the caption
} // namespace

TInfoPanel::TInfoPanel(QWidget* Parent) : QWidget(Parent) {
  // Qt no longer clears the background before a paint, so paintEvent has to fill the whole
  // rectangle itself.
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
  if (ActionButton)
    ActionButton->hide();
  ActionToRun = nullptr;
  if (!StatusLabel)
    return;
  StatusLabel->setText(Text);
  FitStatusLabel();
}

void TInfoPanel::ShowAction(const QString& Caption, std::function<void()> Action) {
  if (!ActionButton) {
    ActionButton = new QPushButton(this);
    ActionButton->setObjectName(QStringLiteral("StatusAction_Button"));
    ActionButton->setFlat(true);
    ActionButton->setCursor(Qt::PointingHandCursor);
    // Connected once, when the button is made: the click looks ActionToRun up, so later calls only
    // swap the function.
    connect(ActionButton, &QPushButton::clicked, this, [this] {
      if (ActionToRun)
        ActionToRun();
    });
  }
  ActionToRun = std::move(Action);
  ActionButton->setText(Caption);
  ActionButton->show();
  FitStatusLabel();
}

void TInfoPanel::FitStatusLabel() {
  if (!StatusLabel)
    return;
  StatusLabel->adjustSize();
  // isHidden, not isVisible: a button shown in a window that is not on screen yet still takes its
  // room.
  const bool WithAction = ActionButton && !ActionButton->isHidden();
  // With a panel 400 wide, a caption of 80 and the label at 6, the caption starts at 314 and the
  // text may take 300; a button 92 wide leaves it 200.
  const int ActionWidth = WithAction ? ActionButton->sizeHint().width() + kGap : 0;
  // The action keeps its room: the text gives way first.
  const int Room = std::max(0, CaptionLeft() - kGap - StatusLabel->x() - ActionWidth);
  if (StatusLabel->width() > Room)
    StatusLabel->resize(Room, StatusLabel->height());
  if (WithAction) {
    ActionButton->resize(ActionButton->sizeHint().width(),
                         std::min(ActionButton->sizeHint().height(), height()));
    // Placed only now, because it follows the label's width after any shrinking.
    ActionButton->move(StatusLabel->x() + StatusLabel->width() + kGap,
                       std::max(0, (height() - ActionButton->height()) / 2));
  }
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
