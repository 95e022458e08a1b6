/*
 * Carries out the Dump menu: plain, raw and PNG dumps of the selected rows, export to a folder, a
 * dump of the whole catalogue and two special extractions. All of them reach the catalogue through
 * RunDump, which settles the question about a stale catalogue, opens a change on the catalogue
 * guard and then hands over the dump sources. Commands for several rows pass through DumpSelected
 * first, which turns rows into catalogue indices and reports the removed rows it left out. Status
 * goes to whatever host the panel holds at that moment, which is how DumpSelected can listen in.
 */
#include "app/ChunkDumpActions.h"

#include "app/ChunkListModel.h"
#include "app/ChunkPanel.h"
#include "app/DesktopOpen.h"
#include "app/FormLooks.h"
#include "app/TextCodec.h"
#include "export/PngExport.h"
#include "extract/DumpCommands.h"
#include "extract/FolderExport.h"
#include "extract/SpecialExtractions.h"
#include "session/Session.h"
#include "support/QeDialogs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTreeView>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

void ShowInvalidChunk() {
  ShowMessageBox(kInvalidChunkText, kInvalidChunkCaption, kMbIconError | kMbOk);
}

// The selected rows' catalogue indices in the list's order, and the row of each.
struct TDumpSelection {
  std::vector<int32_t> Entries;
  std::unordered_map<int32_t, int> RowOfEntry;
};

// Rows 4, 5 and 6 with entry indices 10, -1 and 12 give Entries {10, 12} and the rows 10 to 4 and
// 12 to 6.
TDumpSelection DumpSelectionOf(const std::vector<int>& Rows, const TChunkListModel& Model) {
  TDumpSelection Selection;
  Selection.Entries.reserve(Rows.size());
  for (int Row : Rows) {
    const int32_t Index = Model.EntryIndex(Row);
    if (Index < 0)
      continue; // a removed row of a comparison: no bytes now
    Selection.Entries.push_back(Index);
    // Should an index turn up twice, emplace keeps the first row, while Entries holds both.
    Selection.RowOfEntry.emplace(Index, Row);
  }
  return Selection;
}

std::string RemovedSkippedText(int Count) {
  return std::to_string(Count) + (Count == 1 ? " removed chunk has no bytes and was not dumped"
                                             : " removed chunks have no bytes and were not dumped");
}

// Refreshes the row of an entry a dump has just probed. Entries are probed before any pump of
// the loop, so the rows are still where they were.
TProbedHandler RowRefresher(const TDumpSelection& Selection, TChunkListModel& Model) {
  // The handler keeps references, so it must not be called once Selection or Model is gone.
  // DumpSelected holds the selection in the scope that makes the call. Entries outside the
  // selection are ignored.
  return [&Selection, &Model](int32_t Entry) {
    const auto Found = Selection.RowOfEntry.find(Entry);
    if (Found != Selection.RowOfEntry.end())
      Model.RefreshRow(Found->second);
  };
}

} // namespace

// The panel is the parent, so this object goes when the panel does and the Panel reference stays
// good; the desktop opener is a child in turn.
TChunkDumpActions::TChunkDumpActions(TChunkPanel& ThePanel, TSession& TheSession, QMenu* DumpMenu,
                                     std::string TheThousandsSeparator)
    : QObject(&ThePanel), Panel(ThePanel), Session(TheSession),
      ThousandsSeparator(std::move(TheThousandsSeparator)),
      DesktopOpener(new TDesktopOpener(this)) {
  setObjectName(QStringLiteral("ChunkDumpActions"));
  CreateMenuItems(DumpMenu);
}

void TChunkDumpActions::CreateMenuItems(QMenu* DumpMenu) {
  DumpChunkAndRun1 = AddMenuItem(DumpMenu, "DumpChunkAndRun1", "Dump Chunk and &Run", Qt::Key_F3);
  DumpChunks1 = AddMenuItem(DumpMenu, "DumpChunks1", "&Dump Chunks", Qt::Key_F12);
  DumpAsPng1 = AddMenuItem(DumpMenu, "DumpAsPng1", "Dump as &PNG");
  DumpRawChunks1 = AddMenuItem(DumpMenu, "DumpRawChunks1", "Dump Raw &Chunks", Qt::Key_F11);
  ExportToFolder1 = AddMenuItem(DumpMenu, "ExportToFolder1", "&Export To Folder...");
  ExportIdentFolders1 = AddMenuItem(DumpMenu, "ExportIdentFolders1", "Export Into Ident Folders");
  // This item and ExportPng1 start nothing when clicked: ExportToFolder_Click reads their check
  // marks when an export runs.
  ExportIdentFolders1->setCheckable(true);
  ExportPng1 = AddMenuItem(DumpMenu, "ExportPng1", "Export Pictures As PNG");
  ExportPng1->setCheckable(true);
  AddMenuSeparator(DumpMenu, "N4");
  DumpAllChunks1 = AddMenuItem(DumpMenu, "DumpAllChunks1", "Dump All Chunks");
  AddMenuSeparator(DumpMenu, "N1");
  ExtractSpecial1 = AddMenuItem(DumpMenu, "ExtractSpecial1", "Extract 1000010:1 (Filenames)");
  ExtractSpecial2 = AddMenuItem(DumpMenu, "ExtractSpecial2", "Extract 1010013 (Multiple JPGs)");

  connect(DumpChunkAndRun1, &QAction::triggered, this, &TChunkDumpActions::DumpChunkAndRun_Click);
  // The plain and the raw dump share one handler, so each lambda passes its own action to tell
  // them apart.
  connect(DumpChunks1, &QAction::triggered, this, [this] { DumpChunks_Click(DumpChunks1); });
  connect(DumpRawChunks1, &QAction::triggered, this, [this] { DumpChunks_Click(DumpRawChunks1); });
  connect(DumpAsPng1, &QAction::triggered, this, &TChunkDumpActions::DumpAsPng_Click);
  connect(ExportToFolder1, &QAction::triggered, this, &TChunkDumpActions::ExportToFolder_Click);
  connect(DumpAllChunks1, &QAction::triggered, this, &TChunkDumpActions::DumpAllChunks_Click);
  connect(ExtractSpecial1, &QAction::triggered, this, &TChunkDumpActions::ExtractSpecial1_Click);
  connect(ExtractSpecial2, &QAction::triggered, this, &TChunkDumpActions::ExtractSpecial2_Click);
}

QList<QAction*> TChunkDumpActions::BusyItems() const {
  return {DumpChunks1,     DumpRawChunks1, DumpAsPng1,
          ExportToFolder1, DumpAllChunks1, ExtractSpecial2};
}

// Asks only when the catalogue is stale. Any answer but Yes counts as a refusal.
bool TChunkDumpActions::DumpFromThisCatalogue() {
  const TCatalogueState State = Session.CatalogueState();
  if (State.Freshness != TFreshness::Stale)
    return true;
  return ShowMessageBox("The catalogue is out of date: " + State.Reason +
                            ".\r\n\r\nDumps may hold the wrong bytes. Dump from it anyway?",
                        "Catalogue Out of Date", kMbIconWarning | kMbYesNo) == kIdYes;
}

// Asked means the caller has already put the stale question. A refusal returns before the change
// is opened, so background readers are not interrupted for nothing.
void TChunkDumpActions::RunDump(const std::function<void(TDumpSources& Sources)>& Dump,
                                bool Asked) {
  if (!Asked && !DumpFromThisCatalogue())
    return;
  // Must come before the sources and last until Dump returns: it stops the guard's readers, such
  // as a running batch of background probes, before entries are written to.
  const TCatalogueChange Dumping(Session.CatalogueGuard); // dumps probe what they write
  TDumpSources Sources = Session.DumpSources();
  Dump(Sources);
}

void TChunkDumpActions::DumpSelected(const TSelectionDump& Dump, bool Asked) {
  const int Removed = Panel.SelectedRemovedCount();
  if (Removed == 0) {
    RunDump(
        [&](TDumpSources& Sources) {
          // Read inside the dump, after any question, so the indices belong to the catalogue as it
          // is under the change.
          const TDumpSelection Selection = DumpSelectionOf(Panel.SelectedRows(), Panel.Model());
          if (!Selection.Entries.empty())
            Dump(Selection.Entries, Sources, RowRefresher(Selection, Panel.Model()));
        },
        Asked);
    return;
  }
  // The dump's own status, then what it left out.
  TStatusRecordingHost Recorder(Panel.BusyHost());
  // The dump lambdas ask the panel for its host only when they run, so from here their status
  // reaches the recorder.
  Panel.SetHost(Recorder);
  // Puts the real host back however the function is left. Declared after Recorder, it is destroyed
  // first, so the panel never points at a dead recorder.
  struct TRestore {
    TChunkPanel& Panel;
    TBusyHost& Host;
    ~TRestore() { Panel.SetHost(Host); }
  } Restore{Panel, Recorder.Host()};
  // Stays false when the user refuses the stale catalogue; the status line is then left alone.
  bool Ran = false;
  RunDump(
      [&](TDumpSources& Sources) {
        Ran = true;
        const TDumpSelection Selection = DumpSelectionOf(Panel.SelectedRows(), Panel.Model());
        if (!Selection.Entries.empty())
          Dump(Selection.Entries, Sources, RowRefresher(Selection, Panel.Model()));
      },
      Asked);
  // A last status of "X" with one removed row reads "X  |  1 removed chunk has no bytes and was
  // not dumped"; without a recorded status the note stands alone.
  if (Ran)
    Recorder.Host().SetStatus(Recorder.LastStatus().empty()
                                 ? RemovedSkippedText(Removed)
                                 : Recorder.LastStatus() + "  |  " + RemovedSkippedText(Removed));
}

void TChunkDumpActions::DumpChunks_Click(QAction* Sender) {
  // Any other sender, null included, means an ordinary dump.
  const bool Raw = Sender != nullptr && Sender == DumpRawChunks1;
  DumpSelected([this, Raw](const std::vector<int32_t>& Entries, TDumpSources& Sources,
                           const std::function<void(int32_t)>& OnProbed) {
    DumpChunks(Session.Catalogue, Entries, Raw, Sources, Panel.BusyHost(), OnProbed);
  });
}

void TChunkDumpActions::DumpAsPng_Click() {
  DumpSelected([this](const std::vector<int32_t>& Entries, TDumpSources& Sources,
                      const std::function<void(int32_t)>& OnProbed) {
    TPngExportOptions Options;
    Options.OnProbed = OnProbed;
    Options.ThousandsSeparator = ThousandsSeparator; // as the "Size" column groups
    ExportAsPng(Session.Catalogue, Entries, Sources, Panel.BusyHost(), Options);
  });
}

void TChunkDumpActions::ExportToFolder_Click() {
  // The question about a stale catalogue comes before the chooser, and only once.
  if (!FolderChooser || !*FolderChooser || Panel.SelectedRows().empty() || !DumpFromThisCatalogue())
    return;
  const QString Start = !LastExportFolder.isEmpty() ? LastExportFolder
                                                    : FromCorePath(Session.HomeFolder);
  const QString Chosen = (*FolderChooser)(ChooserOwner, QStringLiteral("Export To Folder"), Start);
  if (Chosen.isEmpty())
    return; // cancelled, or a place without a path
  // Kept before the export runs, so the next chooser starts here even if nothing gets written.
  LastExportFolder = Chosen;
  const std::string Folder = ToCorePath(Chosen);
  TFolderExportOutcome Outcome;
  DumpSelected(
      [&](const std::vector<int32_t>& Entries, TDumpSources& Sources,
          const std::function<void(int32_t)>& OnProbed) {
        TFolderExportOptions Options;
        Options.IdentFolders = ExportIdentFolders1->isChecked();
        Options.OnProbed = OnProbed;
        // Declared outside the if because Options.Pictures points into it until ExportToFolder
        // returns.
        std::optional<TPngFolderWriter> Pictures;
        if (ExportPng1->isChecked())
          Options.Pictures = &Pictures.emplace();
        Outcome =
            ExportToFolder(Session.Catalogue, Entries, Folder, Sources, Panel.BusyHost(), Options);
      },
      true);
  // Emitted after DumpSelected has returned, so the catalogue change is closed and the panel's
  // host restored when receivers run.
  if (Outcome.Written > 0)
    emit FolderExported(FromCorePath(Folder));
}

void TChunkDumpActions::DumpChunkAndRun_Click() {
  // One removed row has nothing to run; with other rows it is one of several selected.
  if (const int Removed = Panel.SelectedRemovedCount(); Removed > 0) {
    // One removed row alone gets the "no bytes" text; three rows with one removed get
    // kSingleItemOnly.
    Panel.BusyHost().SetStatus(Panel.SelectedCount() == 1 ? RemovedSkippedText(Removed)
                                                          : kSingleItemOnly);
    return;
  }
  RunDump([this](TDumpSources& Sources) {
    const TDumpAndRunOutcome Outcome =
        DumpChunkAndRun(Session.Catalogue, Panel.SelectedEntries(), Sources, Panel.BusyHost());
    if (!Outcome.SingleItem || Outcome.Path.empty())
      return; // nothing was written: the dump has said why
    // The callback carries its own copy of the path and so does not depend on Outcome still
    // existing. An empty Failure means there is nothing to report.
    DesktopOpener->Open(Outcome.Path, [Path = Outcome.Path](const std::string& Failure) {
      if (!Failure.empty())
        ShowMessageBox(OpenFailedText(Path, Failure), "Error", kMbIconError | kMbOk);
    });
  });
}

void TChunkDumpActions::DumpAllChunks_Click() {
  RunDump([this](TDumpSources& Sources) {
    // Checked before the question, so an empty catalogue does not ask for a confirmation that
    // would dump nothing.
    if (Session.Catalogue.ValidCount() == 0)
      return;
    if (ShowMessageBox(kDumpAllQuestion, kDumpAllQuestionCaption, kMbIconWarning | kMbYesNo) ==
        kIdYes)
      DumpAllChunks(Session.Catalogue, Sources, Panel.BusyHost());
  });
}

void TChunkDumpActions::ExtractSpecial1_Click() {
  ExtractFileNames(Panel.SelectedEntries());
}

// Works on the entries handed in, not on the selection, so it also serves callers other than the
// menu item.
void TChunkDumpActions::ExtractFileNames(const std::vector<int32_t>& Entries) {
  RunDump([&](TDumpSources& Sources) {
    // Background probes read the same name table; the change RunDump holds keeps them away from it
    // during this call.
    const TSpecialOutcome Outcome = ExportFileNameChunk(Session.Catalogue, Entries, Sources,
                                                        Session.FileNames, Panel.BusyHost());
    if (Outcome.Result == TSpecialResult::InvalidChunk)
      ShowInvalidChunk();
    // The rows read their names from the table as they paint: the new names show at once.
    Panel.View()->viewport()->update();
  });
}

void TChunkDumpActions::ExtractSpecial2_Click() {
  RunDump([this](TDumpSources& Sources) {
    // SplitJpegChunk judges whether the selection fits; of its results only InvalidChunk opens a
    // message box here.
    const TSpecialOutcome Outcome =
        SplitJpegChunk(Session.Catalogue, Panel.SelectedEntries(), Sources, Panel.BusyHost());
    if (Outcome.Result == TSpecialResult::InvalidChunk)
      ShowInvalidChunk();
  });
}
