#pragma once
// "Keep Snapshot..." and "Delete Snapshot...": the catalogue kept as a snapshot with an optional
// label, and a snapshot chosen from the home's deleted after a confirmation. Snapshots are
// copied, listed and deleted on the shared pool; what they did comes back to the window's
// thread and goes to the status line.

#include "app/SnapshotChooser.h"
#include "app/WindowPost.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;
struct TBusyHost;
struct TSession;

class TSnapshotActions : public QObject {
  Q_OBJECT
public:
  // Asks for a snapshot's label (empty: none); nothing when the question was cancelled.
  using TLabelAsker = std::function<std::optional<QString>(QWidget* Parent)>;

  TSnapshotActions(TSession& Session, TBusyHost& Host, QWidget& Window);

  // Saves the catalogue first when chunks.dat does not hold it: a snapshot copies the files.
  void Keep();
  void Delete();
  // A snapshot is being made, listed or deleted and has not reported back yet: the files
  // beside the catalogue are not to be written meanwhile.
  bool Working() const { return Outstanding; }
  // Done runs once the command under way has reported back, in place of what it would have
  // done next (a question, the status line): for a window that is to close, which saves the
  // catalogue, once the files are no longer being copied.
  void WhenDone(std::function<void()> Done) { DoneInstead = std::move(Done); }

  // Replace the questions (tests give their own answers).
  void SetLabelAsker(TLabelAsker Asker) { AskLabel = std::move(Asker); }
  void SetChooser(TSnapshotChooser Chooser) { Choose = std::move(Chooser); }

private:
  // Work on the pool, then Then with its result on this thread.
  template <class TResult>
  void InBackground(std::function<TResult()> Work, std::function<void(TResult)> Then);
  void DeleteOneOf(const std::vector<TSnapshotInfo>& Snapshots);

  TSession& Session;
  TBusyHost& Host;
  QWidget& Window;
  TLabelAsker AskLabel;
  TSnapshotChooser Choose;
  bool Outstanding = false;
  std::function<void()> DoneInstead;
  TWindowPost Posts; // last: what is posted after this has gone is dropped
};
