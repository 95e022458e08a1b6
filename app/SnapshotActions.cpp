/*
 * Runs the snapshot commands as chains of questions on the window's thread and file work on the
 * shared pool. InBackground joins the two: it marks a job as outstanding, runs it on the pool and
 * posts the result back, where the next step may start another job. Keeping takes one job;
 * deleting takes a listing and then, through DeleteOneOf, the deletion itself. Keep and Delete
 * turn a new command away while a job is outstanding.
 */
#include "app/SnapshotActions.h"

#include "session/Session.h"
#include "session/Snapshots.h"
#include "support/BusyHost.h"
#include "support/QeDialogs.h"
#include "support/WorkerPool.h"

#include <QInputDialog>

#include <memory>
#include <utility>

namespace {

constexpr char kStillWorking[] = "The last snapshot command has not finished yet";

// What a snapshot job brings back: Name when it was made, otherwise Why holds the reason.
struct TMade {
  std::optional<std::string> Name;
  std::string Why;
};

} // namespace

TSnapshotActions::TSnapshotActions(TSession& TheSession, TBusyHost& TheHost, QWidget& TheWindow)
    : QObject(&TheWindow), Session(TheSession), Host(TheHost), Window(TheWindow) {
  AskLabel = [](QWidget* Parent) -> std::optional<QString> {
    bool Ok = false;
    const QString Label =
        QInputDialog::getText(Parent, QStringLiteral("Keep Snapshot"),
                              QStringLiteral("A label for the snapshot (may be left empty):"),
                              QLineEdit::Normal, QString(), &Ok);
    // Ok tells a label left empty, which is allowed, from a cancelled question: the text is empty
    // in both cases.
    return Ok ? std::optional(Label) : std::nullopt;
  };
  Choose = ChooseSnapshot;
}

template <class TResult>
void TSnapshotActions::InBackground(std::function<TResult()> Work,
                                    std::function<void(TResult)> Then) {
  // Set before the job is queued, so the window already counts as working when this returns.
  Outstanding = true;
  TWorkerPool::Shared().Start(
      [Work = std::move(Work), Then = std::move(Then), this, Post = Posts.Poster()] {
        // Held by a shared pointer, so that copying the posted function does not copy the result.
        auto Result = std::make_shared<TResult>(Work());
        Post.Post([this, Then, Result] {
          // Cleared before the next step runs, since that step may call InBackground again, as
          // DeleteOneOf does; clearing it afterwards would wipe out the new job's mark.
          Outstanding = false;
          if (DoneInstead)
            std::exchange(DoneInstead, nullptr)();
          else
            Then(std::move(*Result));
        });
      });
}

void TSnapshotActions::Keep() {
  if (Outstanding) {
    Host.SetStatus(kStillWorking);
    return;
  }
  if (Session.Catalogue.ValidCount() == 0) {
    Host.SetStatus("No snapshot was kept: the catalogue is empty");
    return;
  }
  const std::optional<QString> Asked = AskLabel(&Window);
  if (!Asked)
    return;
  TSnapshotRequest Request;
  Request.Label = Asked->trimmed().toStdString(); // blanks around a label are never meant
  if (auto Problem = SnapshotLabelProblem(Request.Label)) {
    Host.SetStatus("No snapshot was kept: " + *Problem);
    return;
  }
  // Comes after the question and the label check, so a cancelled or refused label causes no save.
  if (auto Failure = Session.SaveCatalogueIfChanged(&Host)) {
    Host.SetStatus("No snapshot was kept: " + *Failure);
    return;
  }
  Request.RdbFolder =
      Session.CatalogueSource ? Session.CatalogueSource->RdbFolder : Session.Files.RdbFolder;
  // The job gets its own copies of the home folder and the request, and so reads nothing of
  // Session on the pool's thread.
  InBackground<TMade>(
      [Home = Session.HomeFolder, Request] {
        TMade Made;
        Made.Name = MakeSnapshot(Home, Request, &Made.Why);
        return Made;
      },
      [this](TMade Made) {
        Host.SetStatus(Made.Name ? "Kept snapshot " + *Made.Name
                                 : "No snapshot was kept: " + Made.Why);
      });
}

void TSnapshotActions::Delete() {
  if (Outstanding) {
    Host.SetStatus(kStillWorking);
    return;
  }
  InBackground<std::vector<TSnapshotInfo>>(
      [Home = Session.HomeFolder] { return ListSnapshots(Home); },
      [this](std::vector<TSnapshotInfo> Snapshots) { DeleteOneOf(Snapshots); });
}

void TSnapshotActions::DeleteOneOf(const std::vector<TSnapshotInfo>& Snapshots) {
  if (Snapshots.empty()) {
    Host.SetStatus("There is no snapshot to delete");
    return;
  }
  const std::optional<std::string> Name =
      Choose(&Window, Snapshots, QStringLiteral("Delete Snapshot"), QStringLiteral("Delete"));
  if (!Name)
    return;
  const std::string Question =
      "Delete the snapshot \"" + *Name + "\"? Its copy of the catalogue is gone for good.";
  if (ShowMessageBox(Question, "Delete Snapshot?", kMbIconWarning | kMbYesNo) != kIdYes)
    return;
  InBackground<std::string>(
      [Home = Session.HomeFolder, Name = *Name] {
        std::string Why;
        return DeleteSnapshot(Home, Name, &Why) ? "Deleted snapshot " + Name
                                                : "Could not delete the snapshot: " + Why;
      },
      [this](std::string Status) { Host.SetStatus(Status); });
}
