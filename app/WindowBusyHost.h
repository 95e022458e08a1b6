#pragma once
// The window as the core's busy host, on the user-interface thread: the floating progress
// panel, the status line, Esc watched application-wide, the tick of the loops, and a close
// that waits for the running operation to stop.

#include "support/BusyHost.h"

#include <QElapsedTimer>
#include <QObject>

class QLabel;
class TInfoPanel;
class TNewBevel;
class TNewGauge;

class TWindowBusyHost : public QObject, public TBusyHost {
  Q_OBJECT
public:
  // Window: the window whose Esc counts. Client: the area the progress panel floats over,
  // hidden until busy mode shows it. Info: where the status and the entry count go.
  TWindowBusyHost(QWidget& Window, QWidget& Client, TInfoPanel& Info);
  ~TWindowBusyHost() override;

  void SetWaitCursor(bool Waiting) override;
  void BeginBusy(int32_t Maximum) override;
  void EndBusy() override;
  bool EscapePressed() override;
  bool TimerTicked() override;
  void SetProgress(int32_t Position, const std::string& Label) override;
  void SetStatus(const std::string& Text) override;
  void SetEntryCount(int32_t Count) override;
  void Pump() override;
  bool Closing() override { return CloseRequested; }

  bool IsBusy() const { return Busy; }
  // A long operation (anything that set the hourglass) is running.
  bool OperationRunning() const { return OperationDepth > 0; }
  // Asks the running operation to stop as if Esc were held; LastOperationEnded follows.
  void RequestClose() { CloseRequested = true; }
  bool CloseDeferred() const { return CloseRequested; }

  // Centres the progress panel on an area of that size (the client area before it is shown).
  void CentreProgressPanelIn(const QSize& Area);

  // The busy-mode tick period; tests shorten it to pump on every item.
  int TickIntervalMs = 250;

signals:
  // Busy mode began (true) or ended (false).
  void BusyChanged(bool Busy);
  // The outermost operation has ended after a close was asked for.
  void LastOperationEnded();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QWidget& Window;
  QWidget& Client;
  TInfoPanel& Info;
  QWidget* Progress_Panel;
  TNewBevel* NewBevel1;
  TNewGauge* NewGauge1;
  QLabel* Progress_Label;

  bool Busy = false;
  QElapsedTimer Tick;
  // Esc: held down in the window, or pressed since the running operation last asked.
  bool EscapeDown = false;
  bool EscapeLatched = false;
  int OperationDepth = 0;
  bool CloseRequested = false;
};
