#pragma once
// The status bar's panel: a dark strip whose caption (the entry count) is drawn at its right,
// inside a border of 6 pixels; Info_Label sits on its left.

#include <QWidget>

class TInfoPanel : public QWidget {
  Q_OBJECT
public:
  explicit TInfoPanel(QWidget* Parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& Text);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QString FCaption;
};
