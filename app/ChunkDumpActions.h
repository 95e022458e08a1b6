#pragma once
// The commands of the "Dump" menu on the chunk list's selection: Dump Chunk and Run, Dump
// Chunks, Dump as PNG, Dump Raw Chunks, Export To Folder (and its two check items), Dump All
// Chunks and the two special extractions. Each asks first when the catalogue no longer matches
// its data files; the core does the work, and the rows a dump probes are refreshed.

#include "app/DesktopDialogs.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class TChunkPanel;
class TDesktopOpener;
struct TDumpSources;
struct TSession;

class TChunkDumpActions : public QObject {
  Q_OBJECT
public:
  // Makes the items in DumpMenu; they work on Panel's selection, with Panel's busy host.
  // ThousandsSeparator groups the figures of Dump as PNG's status, as the list groups sizes.
  TChunkDumpActions(TChunkPanel& Panel, TSession& Session, QMenu* DumpMenu,
                    std::string ThousandsSeparator);

  // The items that busy mode disables.
  QList<QAction*> BusyItems() const;
  // "&Dump Chunks", which a double click and Enter in the list run too.
  QAction* DumpChunksItem() const { return DumpChunks1; }
  // Opens what "Dump Chunk and &Run" wrote.
  TDesktopOpener& Opener() const { return *DesktopOpener; }
  // The chooser Export To Folder asks, kept by the window (which tests give their own).
  void SetFolderChooser(const TFolderChooser* Chooser, QWidget* Owner) {
    FolderChooser = Chooser;
    ChooserOwner = Owner;
  }

public slots:
  // Sender: the item that started it; DumpRawChunks1 dumps raw, anything else (or nullptr)
  // the content.
  void DumpChunks_Click(QAction* Sender);
  void DumpChunkAndRun_Click();
  // "Dump as PNG": the selected pictures as PNG files, the other chunks as "Dump Chunks" does.
  void DumpAsPng_Click();
  // "Export To Folder...": the selected chunks into a folder the user chooses, under the game's
  // names (see ExportToFolder); the status line then offers to open the folder.
  void ExportToFolder_Click();
  void DumpAllChunks_Click();
  void ExtractSpecial1_Click();
  void ExtractSpecial2_Click();
  // "Extract 1000010:1 (Filenames)" on Entries (catalogue indices) instead of the selection.
  void ExtractFileNames(const std::vector<int32_t>& Entries);

signals:
  // An export wrote files into Folder (a local path): the status line may offer to open it.
  void FolderExported(const QString& Folder);

private:
  void CreateMenuItems(QMenu* DumpMenu);
  // False when the catalogue no longer matches its data files and the user would rather not.
  bool DumpFromThisCatalogue();
  // Runs Dump with the session's dump sources after the stale-catalogue question, while the
  // catalogue may change (a dump probes what it writes). Asked: the question was answered
  // already.
  void RunDump(const std::function<void(TDumpSources& Sources)>& Dump, bool Asked = false);
  // RunDump on the selected rows' entries, with a handler that refreshes each row the dump
  // probes; no dump when no row is selected.
  using TSelectionDump =
      std::function<void(const std::vector<int32_t>& Entries, TDumpSources& Sources,
                         const std::function<void(int32_t)>& OnProbed)>;
  // Asked: the question about a stale catalogue was answered already.
  void DumpSelected(const TSelectionDump& Dump, bool Asked = false);

  TChunkPanel& Panel;
  TSession& Session;
  const std::string ThousandsSeparator;
  TDesktopOpener* DesktopOpener;
  const TFolderChooser* FolderChooser = nullptr;
  QWidget* ChooserOwner = nullptr;
  QString LastExportFolder; // where the chooser opens next

  QAction* DumpChunkAndRun1 = nullptr;
  QAction* DumpChunks1 = nullptr;
  QAction* DumpRawChunks1 = nullptr;
  QAction* DumpAsPng1 = nullptr;
  QAction* ExportToFolder1 = nullptr;
  QAction* ExportIdentFolders1 = nullptr; // checked: one sub-folder per ident
  QAction* ExportPng1 = nullptr;          // checked: pictures exported as PNG files
  QAction* DumpAllChunks1 = nullptr;
  QAction* ExtractSpecial1 = nullptr;
  QAction* ExtractSpecial2 = nullptr;
};
