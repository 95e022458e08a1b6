#pragma once
// The main window: its layout, the "&Main" and "&Scan" menus, the start-up sequence, the
// settings and the scan commands. The parts do the rest: the ident panel, the chunk panel
// (list, viewer, "Dump" and "&Viewer" menus) and the busy host (progress panel, status, Esc).
// The window owns the program's session for the run.

#include "app/DesktopDialogs.h"
#include "app/GameFolderLook.h"
#include "app/NameExport.h"
#include "catalogue/ScanHooks.h"
#include "session/Session.h"
#include "app/SnapshotChooser.h"
#include "app/WindowPost.h"

#include <QMainWindow>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class TChunkPanel;
class TIdentPanel;
class TInfoPanel;
class TPaneSplitter;
class TSnapshotActions;
class TStartupPreload;
class TWindowBusyHost;
struct TComparison;

// The caption of the window, "Tolvane for Age of Conan 11.06.05".
std::string WindowCaption();

// Asks for one of Items, Current chosen at first; an empty answer is a cancelled choice.
using TItemChooser =
    std::function<QString(QWidget* Parent, const QString& Title, const QString& Label,
                          const QStringList& Items, int Current)>;

class TFormTolvane : public QMainWindow {
  Q_OBJECT
public:
  // HomeFolder is the home folder (config.ini, chunks.dat, idents.lst, 1000010.dat, Dumps),
  // ending in the separator. The whole start-up runs here, before the window is shown.
  // Preload, when given, has read chunks.dat and 1000010.dat of the same home folder already.
  explicit TFormTolvane(std::string HomeFolder, TStartupPreload* Preload = nullptr,
                        QWidget* Parent = nullptr);
  // The same on the folders of the home rule: idents.lst is read from Folders.DataFolder when
  // the home has none.
  explicit TFormTolvane(const THomeFolders& Folders, TStartupPreload* Preload = nullptr,
                        QWidget* Parent = nullptr);
  ~TFormTolvane() override;

  // Shows the window in the state the settings name: normal, minimised or maximised.
  void ShowAsStored();
  // The designed outer size of the window.
  QSize DesignedSize() const;

  // The parts, for the program's own wiring and for tests; widgets are found by object name.
  TSession& Session() { return TheSession; }
  TWindowBusyHost& BusyHost() const { return *Busy; }
  TIdentPanel& Idents() const { return *IdentPanel; }
  TChunkPanel& Chunks() const { return *ChunkPanel; }
  TSnapshotActions& Snapshots() const { return *SnapshotCommands; }
  const TScanOptions& ScanOptions() const { return Options; }
  // The items busy mode disables, the form's and the chunk panel's.
  QList<QAction*> BusyItems() const;
  // Replaces the folder chooser of "Set RDB &Folder..." (tests answer it themselves).
  void SetFolderChooser(TFolderChooser Chooser) { ChooseFolder = std::move(Chooser); }
  // Replaces the file chooser of "Export File &Names..." (tests answer it themselves).
  void SetSaveFileChooser(TSaveFileChooser Chooser) { ChooseSaveFile = std::move(Chooser); }
  // Replaces the choice among several game folders and the search for them (tests give their
  // own answers and fake trees).
  void SetGameFolderChooser(TItemChooser Chooser) { ChooseGameFolder = std::move(Chooser); }
  void SetGameFolderSearch(TGameFolderSearch Search) { SearchGameFolders = std::move(Search); }
  // Without an RDB folder in config.ini, looks for the game as "Find Game Folder" does, but
  // says nothing when there is none. Run once, after the start-up. Both looks run off the
  // window's thread; the folders found are taken when they arrive.
  void FindGameAtFirstStart();
  // A look for the game runs and has not delivered yet.
  bool LookingForGame() const { return GameLook->Running(); }
  // Replaces the snapshot chooser of "Compare With..." (tests answer it themselves).
  void SetSnapshotChooser(TSnapshotChooser Chooser) { ChooseSnapshotFor = std::move(Chooser); }
  // The comparison shown, or none; whether one is being made on the pool.
  const TComparison* Comparison() const { return Compared.get(); }
  bool ComparisonPending() const { return ComparisonOutstanding; }

public slots:
  void About_Click();
  void RDBFilesDetail_Click();
  void Close_Click();
  void SetRdbFolder_Click();
  void FindGameFolder_Click();
  void ScanFiles_Click(QAction* Sender);
  void ScanHeaders1Click();
  void HashChunks1Click();
  void CompareWith_Click();
  void StopComparing_Click();

protected:
  void closeEvent(QCloseEvent* Event) override;

private:
  void CreateComponents();
  void CreateMenus();
  void CreatePanels();
  void FormCreate();
  void FormCloseQuery();
  void LoadSettings();
  // Writes config.ini; what went wrong, as a line of text, or nothing.
  std::string SaveSettings();
  void ClearLists();
  void ReportLargeChunk(uint32_t Ident);
  // A catalogue that no longer matches its data files says so in the status line.
  void ShowIfStale();
  // Which scan to run while the catalogue is empty and there are data files; else nothing.
  std::string EmptyCatalogueHint() const;
  void OnBusyChanged(bool Busy);
  // True when the scan ran to its end.
  bool RunScan(bool DataFiles, TBusyHost& Host);
  // After a scan: offers to extract the file-name chunk (1000010:1) while 1000010.dat is
  // missing, once; a No is kept in config.ini.
  void OfferFileNameExtraction();
  // What both ways of choosing the RDB folder end with: the data files opened from it.
  void UseRdbFolder(const std::string& Folder, const std::string& Status);
  void FindGameFolder(bool Quiet);
  void TakeGameFolders(std::vector<TGameFolder> Found);
  // Loads snapshot Name and diffs it with the catalogue on the pool; the result follows in
  // TakeComparison unless the catalogue changed first.
  void StartComparison(const std::string& Name);
  void TakeComparison(uint64_t Request, std::shared_ptr<TComparison> Result,
                      const std::string& Refusal);
  // The comparison shown goes, and one being made will not be shown: its catalogue indices
  // name a catalogue that is about to change.
  void EndComparison();

  TSession TheSession;  // home folder, data files, catalogue, file-name table, ident names
  TScanOptions Options; // "Scan Headers (Slow)" and the thousands separator
  TFolderChooser ChooseFolder;
  TSaveFileChooser ChooseSaveFile;
  TItemChooser ChooseGameFolder;
  TGameFolderSearch SearchGameFolders;
  TGameFolderLook* GameLook = nullptr;
  bool LookQuiet = true;     // the look running was not asked for: nothing found is not told
  std::string LookStartedAt; // the RDB folder when it started; a folder set since wins
  std::optional<std::vector<TGameFolder>> LookWaiting; // arrived while busy
  bool RdbFolderConfigured = false;                    // config.ini names one (empty names none)
  bool FileNameOfferDeclined = false;
  TStartupPreload* Preload = nullptr; // only during the start-up
  int StoredState = 0; // window state from the settings: 0 normal, 1 minimised, 2 maximised
  bool ShutDownDone = false;
  TSnapshotChooser ChooseSnapshotFor;
  std::shared_ptr<const TComparison> Compared;
  uint64_t ComparisonRequest = 0; // the one whose result is wanted
  bool ComparisonOutstanding = false;
  // A comparison that came while a command's loop ran: shown once the loop is over.
  std::function<void()> ComparisonWaiting;

  TInfoPanel* Info_Panel = nullptr;
  TPaneSplitter* Splitter = nullptr; // its two handles are Splitter1 and Splitter2
  TIdentPanel* IdentPanel = nullptr;
  TChunkPanel* ChunkPanel = nullptr;
  TWindowBusyHost* Busy = nullptr;
  TSnapshotActions* SnapshotCommands = nullptr; // "Keep Snapshot..." and "Delete Snapshot..."

  QMenu* Main1 = nullptr;
  QAction* About1 = nullptr;
  QAction* ExportFileNames1 = nullptr;
  QAction* RDBFilesDetail1 = nullptr;
  QAction* Close1 = nullptr;
  QMenu* Scan1 = nullptr;
  QAction* SetRdbFolder1 = nullptr;
  QAction* FindGameFolder1 = nullptr;
  QAction* ScanRdbIndex1 = nullptr;
  QAction* ScanFiles1 = nullptr;
  QAction* ScanHeaders1 = nullptr;
  QAction* HashContents1 = nullptr; // a scan that completes is followed by the hash pass
  QAction* HashChunks1 = nullptr;
  QAction* KeepSnapshot1 = nullptr;
  QAction* DeleteSnapshot1 = nullptr;
  QAction* CompareWith1 = nullptr;
  QAction* StopComparing1 = nullptr;
  QMenu* Dump1 = nullptr;
  QMenu* Viewer1 = nullptr;
  TWindowPost ComparisonPost; // last: a comparison posted is dropped first as the window goes
};
