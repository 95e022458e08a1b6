#pragma once
// The main window: status bar, ident list, chunk list, viewer, the floating progress panel and
// the menus. It owns the program's state for the run and hosts the core's long operations
// (it is their busy host, on the user-interface thread).

#include "BusyHost.h"
#include "ChunkEntry.h"
#include "ChunkList.h"
#include "ChunkText.h"
#include "IdentSummary.h"
#include "QeFont.h"
#include "RdbFiles.h"
#include "ScanHooks.h"
#include "Session.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSet>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QListView;
class QMenu;
class QPlainTextEdit;
class TPaneSplitter;
class QTreeView;
class TChunkListModel;
class TChunkPanel;
class TIdentListModel;
class TInfoPanel;
class TNewBevel;
class TNewGauge;
class TStartupPreload;

// The caption of the window, "Tolvane for Age of Conan 11.06.05".
std::string WindowCaption();

class TFormTolvane : public QMainWindow, public TBusyHost {
  Q_OBJECT
public:
  // HomeFolder is the program's own folder (config.ini, chunks.dat, idents.lst, 1000010.dat,
  // Dumps), ending in the separator. The whole start-up runs here, before the window is shown.
  // Preload, when given, has read chunks.dat and 1000010.dat of the same home folder already.
  explicit TFormTolvane(std::string HomeFolder, TStartupPreload* Preload = nullptr,
                        QWidget* Parent = nullptr);
  ~TFormTolvane() override;

  // Shows the window in the state the settings name: normal, minimised or maximised.
  void ShowAsStored();

  const std::string& HomeFolder() const { return Session.HomeFolder; }

  // ---- the program's state for the run --------------------------------------------------
  TSession Session; // home folder, data files, catalogue, file-name table, ident names
  std::vector<TIdentSummary> IdentSummaries;
  TScanOptions ScanOptions;    // "Scan Headers (Slow)" and the thousands separator
  TFontSpec ChunkListViewFont; // as the settings hold it, colour included

  // ---- the components, by their form names ----------------------------------------------
  TInfoPanel* Info_Panel = nullptr;
  QLabel* Info_Label = nullptr;
  QListView* Ident_List = nullptr;
  TIdentListModel* IdentListModel = nullptr;
  TPaneSplitter* Splitter = nullptr; // its two handles are Splitter1 and Splitter2
  QTreeView* Chunk_ListView = nullptr;
  TChunkListModel* ChunkListModel = nullptr; // its rows: catalogue indices of one ident
  QPlainTextEdit* Rich1 = nullptr;
  QWidget* Progress_Panel = nullptr;
  TNewBevel* NewBevel1 = nullptr;
  TNewGauge* NewGauge1 = nullptr;
  QLabel* Progress_Label = nullptr;

  QMenu* Main1 = nullptr;
  QAction* About1 = nullptr;
  QAction* RDBFilesDetail1 = nullptr;
  QAction* Close1 = nullptr;
  QMenu* Scan1 = nullptr;
  QAction* SetRdbFolder1 = nullptr;
  QAction* ScanRdbIndex1 = nullptr;
  QAction* ScanFiles1 = nullptr;
  QAction* ScanHeaders1 = nullptr;
  QMenu* Dump1 = nullptr;
  QAction* DumpChunkAndRun1 = nullptr;
  QAction* DumpChunks1 = nullptr;
  QAction* DumpRawChunks1 = nullptr;
  QAction* DumpAllChunks1 = nullptr;
  QAction* ExtractSpecial1 = nullptr;
  QAction* ExtractSpecial2 = nullptr;
  QMenu* Viewer1 = nullptr;
  QAction* EnableViewer1 = nullptr;
  QAction* PreserveTextFmt1 = nullptr;
  QAction* IncludeHeader1 = nullptr;

  // The seven items busy mode disables.
  QList<QAction*> BusyItems() const;
  // Attaches an item whose handler lives with the chunk list: from now on it is enabled, and
  // busy mode disables it like the form's own.
  void AttachItem(QAction* Item);

  // ---- seams for tests --------------------------------------------------------------------
  // Asks for the RDB folder, starting at Start; an empty answer is a cancelled (or path-less)
  // choice.
  std::function<QString(QWidget* Parent, const QString& Title, const QString& Start)> ChooseFolder;
  // The busy-mode tick period; tests shorten it to pump on every item.
  int TickIntervalMs = 250;

  // ---- busy host ----------------------------------------------------------------------------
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
  bool CloseDeferred() const { return CloseRequested; }

  // ---- operations -------------------------------------------------------------------------
  // Rebuilds IdentSummaries from the catalogue, refills the ident list, selects its first item
  // and fills the chunk list for it.
  void BuildIdentSummary();
  // The designed outer size of the window.
  QSize DesignedSize() const;

public slots:
  void About_Click();
  void RDBFilesDetail_Click();
  void Close_Click();
  void SetRdbFolder_Click();
  void ScanFiles_Click(QAction* Sender);
  void ScanHeaders1Click();
  // Fills the chunk list for the selected ident; the ident list's click.
  void Ident_List_Click();

signals:
  // Ident_List_Click chose an ident with Count entries: the chunk list fills for it.
  void IdentChosen(quint32 Ident, qint32 Count);

protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void CreateComponents();
  void CreateMenus();
  void FormCreate();
  void FormCloseQuery();
  void LoadSettings();
  // Writes config.ini; what went wrong, as a line of text, or nothing.
  std::string SaveSettings();
  void ClearLists();
  void ReportLargeChunk(uint32_t Ident);
  void SetBusyItemsEnabled(bool Enabled);
  // On the client area as it is now: the window may have been resized or maximised.
  void CentreProgressPanel();
  void OnIdentSelectionChanged();
  void RunScan(bool DataFiles);

  TStartupPreload* Preload = nullptr; // only during the start-up
  TChunkPanel* ChunkPanel = nullptr;  // the chunk list's, viewer's and Dump menu's handlers
  // Items whose handler is attached; the others stay disabled whatever busy mode does.
  QSet<QAction*> HandledItems;
  int StoredState = 0; // window state from the settings: 0 normal, 1 minimised, 2 maximised

  bool Busy = false;
  bool IdentClickAttached = true;
  bool RebuildingIdentList = false;
  QElapsedTimer Tick;
  // Esc: held down in this window, or pressed since the running operation last asked.
  bool EscapeDown = false;
  bool EscapeLatched = false;
  int OperationDepth = 0;
  bool CloseRequested = false;
  bool ShutDownDone = false;
};
