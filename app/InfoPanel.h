#pragma once
// The status bar's panel: a dark strip whose caption (the entry count) is drawn at its right,
// inside a border of 6 pixels; Info_Label sits on its left.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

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
  // The label's text, fitted as above; an action shown with the status before goes.
  void SetStatus(const QString& Text);
  // A button (StatusAction_Button) after the status text, until the next status.
  void ShowAction(const QString& Caption, std::function<void()> Action);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  QString FCaption;
  QLabel* StatusLabel = nullptr;
  QPushButton* ActionButton = nullptr;
  std::function<void()> ActionToRun;
};
