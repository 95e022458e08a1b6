#pragma once
// The status bar's panel: a dark strip whose caption (the entry count) is drawn at its right,
// inside a border of 6 pixels; Info_Label sits on its left.

#include <QWidget>

class QLabel;

class TInfoPanel : public QWidget {
  Q_OBJECT
public:
  explicit TInfoPanel(QWidget* Parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& Text);
  // Where the caption's text begins, in the panel's coordinates.
  int CaptionLeft() const;

  // The label on the left (Info_Label): sized to its text, but never reaching under the
  // caption, however narrow the panel gets.
  void SetStatusLabel(QLabel* Label);
  void FitStatusLabel();
  // The label's text, fitted as above.
  void SetStatus(const QString& Text);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  QString FCaption;
  QLabel* StatusLabel = nullptr;
};
