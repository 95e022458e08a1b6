/*
 * Floats a progress panel over a window during long loops and tells those loops when to refresh
 * and when to stop. BeginBusy shows the panel and starts the clock that TimerTicked reads; EndBusy
 * hides it and stops that clock. The event filter records Esc in two flags that EscapePressed
 * reads, so a loop on this thread notices a new press only after Pump has let events through.
 * SetWaitCursor keeps its own nesting depth, apart from the busy flag, and a requested close is
 * announced when that depth returns to zero.
 */
#include "app/WindowBusyHost.h"

#include "catalogue/ChunkCache.h"
#include "app/FontColor.h"
#include "app/FormLooks.h"
#include "app/InfoPanel.h"
#include "controls/NewBevel.h"
#include "controls/NewGauge.h"
#include "app/TextCodec.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

namespace {
constexpr int kProgressWidth = 395;
constexpr int kProgressHeight = 68;
} // namespace

TWindowBusyHost::TWindowBusyHost(QWidget& TheWindow, QWidget& TheClient, TInfoPanel& TheInfo)
    : QObject(&TheWindow), Window(TheWindow), Client(TheClient), Info(TheInfo) {
  setObjectName(QStringLiteral("BusyHost"));
  Progress_Panel = new QWidget(&Client);
  Progress_Panel->setObjectName(QStringLiteral("Progress_Panel"));
  Progress_Panel->setGeometry(0, 0, kProgressWidth, kProgressHeight);
  Progress_Panel->setAutoFillBackground(true);
  Progress_Panel->setPalette(QApplication::palette());
  Progress_Panel->hide();
  NewBevel1 = new TNewBevel(Progress_Panel);
  NewBevel1->setObjectName(QStringLiteral("NewBevel1"));
  NewBevel1->SetStyle(TNewDrawEdgeStyle::deRaised);
  NewBevel1->setGeometry(0, 0, kProgressWidth, kProgressHeight);
  NewGauge1 = new TNewGauge(Progress_Panel);
  NewGauge1->setObjectName(QStringLiteral("NewGauge1"));
  NewGauge1->setGeometry(16, 32, 361, 17);
  NewGauge1->SetForeColor(WinColorToQColor(kClHighlight, NewGauge1->palette()));
  NewGauge1->SetBackColor(WinColorToQColor(kClHighlightText, NewGauge1->palette()));
  NewGauge1->SetMinValue(0);
  NewGauge1->SetMaxValue(100);
  NewGauge1->SetProgress(0);
  Progress_Label = new QLabel(QStringLiteral("..."), Progress_Panel);
  Progress_Label->setObjectName(QStringLiteral("Progress_Label"));
  Progress_Label->setTextFormat(Qt::PlainText);
  Progress_Label->setFont(PixelFont("Tahoma", 11));
  {
    QPalette P = Progress_Label->palette();
    P.setColor(QPalette::WindowText, WinColorToQColor(kMaroon, P));
    Progress_Label->setPalette(P);
  }
  Progress_Label->move(16, 12);
  // No layout manages the label, so it is resized by hand after each change of text; longer text
  // would otherwise be cut off.
  Progress_Label->adjustSize();
  // Esc is watched application-wide: the key goes to whichever child has the focus.
  qApp->installEventFilter(this);
}

TWindowBusyHost::~TWindowBusyHost() {
  qApp->removeEventFilter(this);
}

// Calls must pair up, as each true pushes an override cursor and each false pops one. Two nested
// operations take the depth through 1, 2, 1, 0, and Esc is forgotten only at the outermost start.
void TWindowBusyHost::SetWaitCursor(bool Waiting) {
  if (Waiting) {
    // A press of Esc from before this operation is not meant for it.
    if (OperationDepth++ == 0)
      EscapeLatched = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  QApplication::restoreOverrideCursor();
  // The zero timer emits the signal from the event loop instead of from inside the ending
  // operation, whose callers may still be on the stack. With this as its context, the call is
  // dropped if the host is destroyed first.
  if (OperationDepth > 0 && --OperationDepth == 0 && CloseRequested)
    QTimer::singleShot(0, this, [this] { emit LastOperationEnded(); });
}

// Listeners are told before Busy is set, so a directly connected slot should use the signal's
// argument: IsBusy() may still say false.
void TWindowBusyHost::BeginBusy(int32_t Maximum) {
  emit BusyChanged(true);
  // On the client area as it is now: the window may have been resized or maximised.
  CentreProgressPanelIn(Client.size());
  Progress_Panel->show();
  Progress_Panel->raise();
  NewGauge1->SetMaxValue(Maximum);
  NewGauge1->SetProgress(0);
  Busy = true;
  Tick.start();
  Progress_Label->setText(QStringLiteral("Initialising..."));
  Progress_Label->adjustSize();
  // Paints the panel now, since the first tick is a full TickIntervalMs away.
  Pump();
}

void TWindowBusyHost::CentreProgressPanelIn(const QSize& Area) {
  // An 795 wide area puts the 395 wide panel at 200; in a 300 wide one the negative result becomes
  // 0, keeping its left edge visible.
  Progress_Panel->move(std::max(0, (Area.width() - Progress_Panel->width()) / 2),
                       std::max(0, (Area.height() - Progress_Panel->height()) / 2));
}

void TWindowBusyHost::EndBusy() {
  Busy = false;
  Tick.invalidate();
  Progress_Panel->hide();
  emit BusyChanged(false);
}

// Asking uses up a tap, while a held key or a close request keeps answering true on later calls.
bool TWindowBusyHost::EscapePressed() {
  // A press counts once even when it was released before this check: Esc tapped between two
  // ticks still stops the loop.
  const bool Pressed = CloseRequested || EscapeDown || EscapeLatched;
  EscapeLatched = false;
  return Pressed;
}

bool TWindowBusyHost::TimerTicked() {
  if (!Busy || !Tick.isValid() || Tick.elapsed() < TickIntervalMs)
    return false;
  // Counts from now, not from when the tick was due: after a 900 ms item there is one tick, not
  // three.
  Tick.restart();
  return true;
}

void TWindowBusyHost::SetProgress(int32_t Position, const std::string& Label) {
  NewGauge1->SetProgress(Position);
  Progress_Label->setText(FromAnsi(Label));
  Progress_Label->adjustSize();
}

void TWindowBusyHost::SetStatus(const std::string& Text) {
  Info.SetStatus(FromAnsi(Text));
}

void TWindowBusyHost::SetEntryCount(int32_t Count) {
  Info.SetCaption(FromAnsi(EntryCountText(Count)));
}

void TWindowBusyHost::Pump() {
  // User input is included so that Esc arrives, which means other input handlers can also run in
  // the middle of the operation.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Only observes: the base class returns false, so the key still reaches its widget.
bool TWindowBusyHost::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
  case QEvent::KeyPress: {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    // Only while the window is in front: Esc in a message box or a menu is theirs.
    if (Key->key() == Qt::Key_Escape && QApplication::activeWindow() == &Window &&
        !QApplication::activePopupWidget() && !QApplication::activeModalWidget()) {
      EscapeDown = true;
      EscapeLatched = true;
    }
    break;
  }
  case QEvent::KeyRelease: {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    // Some platforms send release events while a key is held and repeating; counting those would
    // end the hold early.
    if (Key->key() == Qt::Key_Escape && !Key->isAutoRepeat())
      EscapeDown = false;
    break;
  }
  // The release may go to another window once this one loses activation, which would leave
  // EscapeDown stuck.
  case QEvent::WindowDeactivate:
    if (Watched == &Window)
      EscapeDown = false;
    break;
  default:
    break;
  }
  return QObject::eventFilter(Watched, Event);
}
