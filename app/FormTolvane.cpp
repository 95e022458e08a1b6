#include "app/FormTolvane.h"

#include "app/AboutBox.h"
#include "app/ChunkListModel.h"
#include "app/ChunkDumpActions.h"
#include "app/ChunkPanel.h"
#include "app/DesktopOpen.h"
#include "app/FormLooks.h"
#include "app/HashCommand.h"
#include "app/IdentPanel.h"
#include "app/InfoPanel.h"
#include "app/PaneSplitter.h"
#include "app/SnapshotActions.h"
#include "support/BusyPasses.h"
#include "support/QeDialogs.h"
#include "support/QeFile.h"
#include "support/QeIni.h"
#include "catalogue/RdbFolder.h"
#include "app/StartupPreload.h"
#include "app/TextCodec.h"
#include "app/WindowBusyHost.h"
#include "app/WindowSettings.h"
#include "support/UserLocale.h"
#include "session/Comparison.h"
#include "session/Snapshots.h"
#include "support/WorkerPool.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The designed client area, in pixels.
constexpr int kClientWidth = 1140;
constexpr int kClientHeight = 530;
constexpr int kInfoPanelHeight = 19;
constexpr int kSplitterWidth = 3;

constexpr char kStartStatus[] = "while (!asleep()) sheep++;";
constexpr char kStoppingForClose[] = "Stopping the running operation, then closing...";
constexpr char kWaitingForSnapshot[] = "Waiting for the snapshot to be written, then closing...";
const std::string kNoGameFolder = std::string("No RDB folder of Age of Conan found (") +
                                  kGameFolderPlaces + "): choose it with Set RDB Folder...";
// Joins a hint to the status it follows, as the scans join their counts.
constexpr char kStatusJoin[] = "  |  ";

constexpr char kFileNameOfferCaption[] = "Extract File Names?";
constexpr char kFileNameOfferText[] =
    "The catalogue holds the game's file-name table (chunk 1000010:1), but 1000010.dat has "
    "not been extracted from it yet, so the chunks have no names.\r\n\r\nExtract it now, as "
    "Dump > Extract 1000010:1 (Filenames) does?\r\n\r\nIf you answer No, this is not asked "
    "again.";

} // namespace

std::string WindowCaption() {
  return "Tolvane for Age of Conan " + FormatBuildDate(kBuildDate, true);
}

// For a caller with one folder only: the data folder stays empty and the folder is marked as
// given.
TFormTolvane::TFormTolvane(std::string HomeFolder, TStartupPreload* ThePreload, QWidget* Parent)
    : TFormTolvane(THomeFolders{std::move(HomeFolder), {}, THomeKind::Given}, ThePreload, Parent) {}

TFormTolvane::TFormTolvane(const THomeFolders& Folders, TStartupPreload* ThePreload,
                           QWidget* Parent)
    : QMainWindow(Parent), Preload(ThePreload) {
  TheSession.HomeFolder = Folders.Home;
  TheSession.DataFolder = Folders.DataFolder;
  ChooseFolder = [](QWidget* Owner, const QString& Title, const QString& Start) {
    return QFileDialog::getExistingDirectory(Owner, Title, Start, QFileDialog::ShowDirsOnly);
  };
  ChooseSaveFile = [](QWidget* Owner, const QString& Title, const QString& Start,
                      const QString& Filters) {
    return QFileDialog::getSaveFileName(Owner, Title, Start, Filters);
  };
  ChooseSnapshotFor = ChooseSnapshot;
  ChooseGameFolder = [](QWidget* Owner, const QString& Title, const QString& Label,
                        const QStringList& Items, int Current) {
    bool Ok = false;
    const QString Chosen = QInputDialog::getItem(Owner, Title, Label, Items, Current, false, &Ok);
    return Ok ? Chosen : QString();
  };
  GameLook = new TGameFolderLook(
      [this](std::vector<TGameFolder> Found) { TakeGameFolders(std::move(Found)); }, this);
  SearchGameFolders = [this, UserHome = ToCorePath(QDir::homePath())] {
    TGameFolderLimits Limits;
    Limits.Stop = &GameLook->StopFlag(); // closing the window ends the look
    return FindGameFolders(UserHome, ProcessEnvironment(), Limits);
  };
  Options.ThousandsSeparator = UserThousandsSeparator();
  CreateComponents();
  CreateMenus();
  CreatePanels();
  FormCreate();
}

TFormTolvane::~TFormTolvane() {
  // The look's thread may read the search, which points into this object.
  delete GameLook;
  GameLook = nullptr;
  // A search reads the session from its own thread: it ends with its panel, before the
  // session goes.
  delete ChunkPanel;
  ChunkPanel = nullptr;
  // The lists' models read the session, which dies before the base class deletes the child
  // widgets: the views go first, while there is still something to show.
  delete takeCentralWidget();
  const THandle Self = static_cast<QWidget*>(this);
  if (ShellOwnerWindow() == Self)
    SetShellOwnerWindow(nullptr);
  if (DialogOwnerWindow() == Self)
    SetDialogOwner(nullptr, nullptr);
}

void TFormTolvane::CreateComponents() {
  setObjectName(QStringLiteral("FormTolvane"));
  setFont(PixelFont("Tahoma", 11));
  setMinimumSize(200, 100);

  auto* Client = new QWidget(this);
  setCentralWidget(Client);
  auto* Layout = new QVBoxLayout(Client);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);

  Info_Panel = new TInfoPanel(Client);
  Info_Panel->setObjectName(QStringLiteral("Info_Panel"));
  Info_Panel->setFixedHeight(kInfoPanelHeight);
  Info_Panel->setFont(PixelFont("Tahoma", 11, true));
  SetColours(Info_Panel, kDarkGrey, 0xFFFFFF);
  Info_Panel->SetCaption(QStringLiteral("..."));
  auto* Info_Label = new QLabel(QStringLiteral("..."), Info_Panel);
  Info_Label->setObjectName(QStringLiteral("Info_Label"));
  Info_Label->setTextFormat(Qt::PlainText);
  Info_Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Info_Label->move(6, 3);
  Info_Panel->SetStatusLabel(Info_Label);
  Layout->addWidget(Info_Panel);

  Splitter = new TPaneSplitter(Client);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setChildrenCollapsible(false);
  Splitter->setHandleWidth(kSplitterWidth);
  Splitter->setOpaqueResize(true);
  Layout->addWidget(Splitter, 1);

  Busy = new TWindowBusyHost(*this, *Client, *Info_Panel);
  connect(Busy, &TWindowBusyHost::BusyChanged, this, &TFormTolvane::OnBusyChanged);
  connect(Busy, &TWindowBusyHost::LastOperationEnded, this, &QWidget::close);
  SnapshotCommands = new TSnapshotActions(TheSession, *Busy, *this);
}

void TFormTolvane::CreateMenus() {
  QMenuBar* Bar = menuBar();
  auto Menu = [Bar](const char* Name, const char* Caption) {
    QMenu* Added = Bar->addMenu(QString::fromLatin1(Caption));
    Added->setObjectName(QString::fromLatin1(Name));
    return Added;
  };

  Main1 = Menu("Main1", "&Main");
  About1 = AddMenuItem(Main1, "About1", "&About...", Qt::Key_F1);
  AddMenuSeparator(Main1, "N3");
  RDBFilesDetail1 =
      AddMenuItem(Main1, "RDBFilesDetail1", "RDB Files Detail...", Qt::CTRL | Qt::Key_F1);
  ExportFileNames1 = AddMenuItem(Main1, "ExportFileNames1", "Export File &Names...");
  AddMenuSeparator(Main1, "N2");
  Close1 = AddMenuItem(Main1, "Close1", "&Close", Qt::ALT | Qt::Key_Q);

  Scan1 = Menu("Scan1", "&Scan");
  SetRdbFolder1 = AddMenuItem(Scan1, "SetRdbFolder1", "Set RDB &Folder...", Qt::Key_F9);
  FindGameFolder1 = AddMenuItem(Scan1, "FindGameFolder1", "Find &Game Folder");
  AddMenuSeparator(Scan1, "N6");
  ScanRdbIndex1 = AddMenuItem(Scan1, "ScanRdbIndex1", "Scan &RDB Index File", Qt::Key_F5);
  ScanFiles1 = AddMenuItem(Scan1, "ScanFiles1", "&Scan RDB Files", Qt::Key_F6);
  AddMenuSeparator(Scan1, "N5");
  ScanHeaders1 = AddMenuItem(Scan1, "ScanHeaders1", "Scan Headers (Slow)");
  ScanHeaders1->setCheckable(true);
  HashContents1 = AddMenuItem(Scan1, "HashContents1", "&Hash Contents");
  HashContents1->setCheckable(true);
  AddMenuSeparator(Scan1, "N8");
  HashChunks1 = AddMenuItem(Scan1, "HashChunks1", "Hash &Chunks");
  KeepSnapshot1 = AddMenuItem(Scan1, "KeepSnapshot1", "&Keep Snapshot...");
  DeleteSnapshot1 = AddMenuItem(Scan1, "DeleteSnapshot1", "&Delete Snapshot...");
  AddMenuSeparator(Scan1, "N7");
  CompareWith1 = AddMenuItem(Scan1, "CompareWith1", "Compare &With...");
  StopComparing1 = AddMenuItem(Scan1, "StopComparing1", "Stop Com&paring");
  StopComparing1->setEnabled(false);

  connect(About1, &QAction::triggered, this, &TFormTolvane::About_Click);
  connect(RDBFilesDetail1, &QAction::triggered, this, &TFormTolvane::RDBFilesDetail_Click);
  connect(Close1, &QAction::triggered, this, &TFormTolvane::Close_Click);
  connect(ExportFileNames1, &QAction::triggered, this,
          [this] { ExportFileNames(TheSession, *Busy, this, ChooseSaveFile); });
  connect(SetRdbFolder1, &QAction::triggered, this, &TFormTolvane::SetRdbFolder_Click);
  connect(FindGameFolder1, &QAction::triggered, this, &TFormTolvane::FindGameFolder_Click);
  connect(ScanRdbIndex1, &QAction::triggered, this, [this] { ScanFiles_Click(ScanRdbIndex1); });
  connect(ScanFiles1, &QAction::triggered, this, [this] { ScanFiles_Click(ScanFiles1); });
  connect(ScanHeaders1, &QAction::triggered, this, &TFormTolvane::ScanHeaders1Click);
  connect(HashChunks1, &QAction::triggered, this, &TFormTolvane::HashChunks1Click);
  connect(KeepSnapshot1, &QAction::triggered, this, [this] { SnapshotCommands->Keep(); });
  connect(DeleteSnapshot1, &QAction::triggered, this, [this] { SnapshotCommands->Delete(); });
  connect(CompareWith1, &QAction::triggered, this, &TFormTolvane::CompareWith_Click);
  connect(StopComparing1, &QAction::triggered, this, &TFormTolvane::StopComparing_Click);

  // Their items come with the chunk panel.
  Dump1 = Menu("Dump1", "Dump");
  Viewer1 = Menu("Viewer1", "&Viewer");
}

void TFormTolvane::CreatePanels() {
  // The ident list, the chunk list and the viewer side by side, in that order.
  IdentPanel = new TIdentPanel(TheSession.Catalogue, TheSession.IdentNames, Splitter, this);
  ChunkPanel = new TChunkPanel(TheSession, *Busy, Options.ThousandsSeparator, Splitter, Dump1,
                               Viewer1, this);
  connect(IdentPanel, &TIdentPanel::IdentChosen, ChunkPanel, &TChunkPanel::FillForIdent);
  connect(ChunkPanel, &TChunkPanel::ExtraWidthWanted, Splitter, &TPaneSplitter::SetExtraChunkWidth);
  TChunkDumpActions& Dumps = ChunkPanel->Dumps();
  Dumps.SetFolderChooser(&ChooseFolder, this);
  connect(&Dumps, &TChunkDumpActions::FolderExported, this, [this](const QString& Folder) {
    Info_Panel->ShowAction(QStringLiteral("Open Folder"), [this, Path = ToCorePath(Folder)] {
      ChunkPanel->Dumps().Opener().Open(Path, [Path](const std::string& Failure) {
        if (!Failure.empty())
          ShowMessageBox(OpenFailedText(Path, Failure), "Error", kMbIconError | kMbOk);
      });
    });
  });
  const TWindowSettings Designed;
  Splitter->SetDesignedViewerWidth(kClientWidth - 2 * kSplitterWidth - Designed.IdentListWidth -
                                   Designed.ChunkListWidth);
  Splitter->SetChosenWidths(Designed.IdentListWidth, Designed.ChunkListWidth, false);
}

QList<QAction*> TFormTolvane::BusyItems() const {
  return QList<QAction*>{ScanFiles1,       ScanRdbIndex1, SetRdbFolder1, FindGameFolder1,
                         ExportFileNames1, HashChunks1,   KeepSnapshot1, DeleteSnapshot1} +
         QList<QAction*>{CompareWith1, StopComparing1} + ChunkPanel->BusyItems();
}

void TFormTolvane::OnBusyChanged(bool NowBusy) {
  for (QAction* Action : BusyItems())
    Action->setEnabled(!NowBusy);
  StopComparing1->setEnabled(!NowBusy && Compared);
  IdentPanel->SetChoosingAttached(!NowBusy);
  if (!NowBusy && ComparisonWaiting)
    QTimer::singleShot(0, this, [this] {
      if (ComparisonWaiting && !Busy->IsBusy())
        std::exchange(ComparisonWaiting, nullptr)();
    });
  if (!NowBusy && LookWaiting) // taken once the operation has returned to the event loop
    QTimer::singleShot(0, this, [this] {
      if (LookWaiting && !Busy->IsBusy())
        TakeGameFolders(*std::exchange(LookWaiting, std::nullopt));
    });
}

// The designed height covers the client area only, so the menu bar comes on top: a bar 22 pixels
// high gives 1140 by 552.
QSize TFormTolvane::DesignedSize() const {
  return QSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

// ---- start-up and shut-down -----------------------------------------------------------------

void TFormTolvane::FormCreate() {
  const THandle Self = static_cast<QWidget*>(this);
  SetShellOwnerWindow(Self);
  SetDialogOwner(Self, nullptr);
  // The caption is also the taskbar's text: on this desktop that is the window's own title.
  setWindowTitle(FromAnsi(WindowCaption()));
  Busy->SetStatus(kStartStatus);
  Busy->CentreProgressPanelIn(QSize(kClientWidth, kClientHeight));

  // Each step falls back on its own when its file is missing; an exception ends the sequence
  // there, is reported, and the window opens with what was done.
  try {
    LoadSettings();
    TOpenSources Sources;
    if (Preload) {
      Sources.Catalogue = [this](TCatalogue& Catalogue) {
        return Preload->TakeChunkCache(Catalogue);
      };
      Sources.FileNames = [this](TFileNameTable& Names) { Preload->TakeFileNameTable(Names); };
    }
    TheSession.OpenArchive(Sources, [this](TOpenStep Done) {
      if (Done == TOpenStep::CatalogueSource)
        Busy->SetEntryCount(TheSession.Catalogue.ChunkCount);
    });
    IdentPanel->Rebuild();
    ShowIfStale();
  } catch (const std::exception& Error) {
    ShowMessageBox(Error.what(), WindowCaption(), kMbIconError | kMbOk);
  }
  Preload = nullptr;
  if (const std::string Hint = EmptyCatalogueHint(); !Hint.empty())
    Busy->SetStatus(Hint);
}

// The numbers are those SaveSettings writes: 1 for minimized, 2 for maximized. Any other value,
// such as a damaged setting, opens a normal window.
void TFormTolvane::ShowAsStored() {
  switch (StoredState) {
  case 1:
    showMinimized();
    break;
  case 2:
    showMaximized();
    break;
  default:
    show();
    break;
  }
}

void TFormTolvane::closeEvent(QCloseEvent* Event) {
  if (Busy->OperationRunning()) {
    // Not refused, only deferred: the operation stops as if Esc were held and the window
    // closes once it has finished its closing steps, so nothing half-built is saved.
    if (!Busy->CloseDeferred())
      Busy->SetStatus(kStoppingForClose);
    Busy->RequestClose();
    Event->ignore();
    return;
  }
  if (SnapshotCommands->Working()) {
    // The save on closing would replace the files a snapshot is being copied from.
    Busy->SetStatus(kWaitingForSnapshot);
    SnapshotCommands->WhenDone([this] { close(); });
    Event->ignore();
    return;
  }
  if (!ShutDownDone) {
    ShutDownDone = true;
    FormCloseQuery();
  }
  Event->accept();
}

void TFormTolvane::FormCloseQuery() {
  std::string Failures;
  try {
    Failures = SaveSettings();
    if (const std::optional<std::string> Failure = TheSession.SaveCatalogue())
      Failures += *Failure + "\r\n";
  } catch (...) {
    // Closing is never refused.
  }
  if (Failures.empty())
    return;
  // The window is about to go: the status line alone would not be seen.
  Busy->SetStatus(Failures.substr(0, Failures.find('\r')));
  ShowMessageBox(Failures, WindowCaption(), kMbIconWarning | kMbOk);
}

// ---- commands -------------------------------------------------------------------------------

void TFormTolvane::ClearLists() {
  EndComparison(); // the lists are cleared for a new catalogue
  IdentPanel->Clear();
  ChunkPanel->Clear();
}

void TFormTolvane::About_Click() {
  ShowAboutBox(kBuildDate, "Tolvane", TheSession.HomeFolder, TheSession.DataFolder);
}

void TFormTolvane::RDBFilesDetail_Click() {
  ShowMessageBox(RdbFilesDetailText(TheSession.Files, TheSession.Catalogue), "RDB File Details",
                 kMbIconError | kMbOk);
}

void TFormTolvane::Close_Click() {
  close();
}

void TFormTolvane::SetRdbFolder_Click() {
  // The chooser opens at the folder in use, so a change is a step from there.
  const QString Chosen = ChooseFolder(this, QStringLiteral("Select RDB Directory"),
                                      FromCorePath(TheSession.Files.RdbFolder));
  // A choice without a path (a virtual folder) counts as cancelled.
  if (Chosen.isEmpty()) {
    TheSession.OpenDataFiles();
    ShowIfStale();
    return;
  }
  const std::string Folder = WithTrailingSeparator(ToCorePath(Chosen));
  UseRdbFolder(Folder, "RDB Directory set to: \"" + Folder + "\"");
}

void TFormTolvane::UseRdbFolder(const std::string& Folder, const std::string& Status) {
  EndComparison();
  // Kept in the session; config.ini takes it with the other settings on closing.
  TheSession.UseRdbFolder(Folder);
  const std::string Hint = EmptyCatalogueHint();
  Busy->SetStatus(Hint.empty() ? Status : Status + kStatusJoin + Hint);
  ShowIfStale();
}

void TFormTolvane::FindGameFolder_Click() {
  FindGameFolder(false);
}

// LoadSettings must have run, as it records whether a folder was stored. With one stored, no
// search is made.
void TFormTolvane::FindGameAtFirstStart() {
  if (!RdbFolderConfigured)
    FindGameFolder(true);
}

void TFormTolvane::FindGameFolder(bool Quiet) {
  if (GameLook->Running() || LookWaiting) {
    LookQuiet = LookQuiet && Quiet; // the look under way answers this one too
    return;
  }
  LookQuiet = Quiet;
  LookStartedAt = TheSession.Files.RdbFolder;
  GameLook->Start(SearchGameFolders);
}

void TFormTolvane::TakeGameFolders(std::vector<TGameFolder> Found) {
  if (Busy->IsBusy()) {
    LookWaiting = std::move(Found); // a scan or a dump must not change its folder under it
    return;
  }
  // A folder chosen meanwhile wins over a look nobody asked for.
  if (LookQuiet && TheSession.Files.RdbFolder != LookStartedAt)
    return;
  if (Found.empty()) {
    if (!LookQuiet)
      Busy->SetStatus(kNoGameFolder);
    return;
  }
  size_t Chosen = 0;
  if (Found.size() > 1) {
    QStringList Items;
    int Current = 0;
    for (const TGameFolder& Game : Found) {
      if (Game.Folder == TheSession.Files.RdbFolder)
        Current = static_cast<int>(Items.size());
      Items << FromCorePath(Game.Folder);
    }
    const qsizetype At = Items.indexOf(ChooseGameFolder(
        this, QStringLiteral("Find Game Folder"),
        QStringLiteral("Age of Conan is in more than one folder. Use:"), Items, Current));
    if (At < 0) // cancelled
      return;
    Chosen = static_cast<size_t>(At);
  }
  UseRdbFolder(Found[Chosen].Folder,
               "Game folder found: RDB Directory set to: \"" + Found[Chosen].Folder + "\"");
}

void TFormTolvane::ScanFiles_Click(QAction* Sender) {
  if (TheSession.Files.Count() == 0) {
    ShowMessageBox("Unable to find the RDB Files. Please select your RDB directory first.",
                   "RDB Files Not Loaded", kMbIconWarning | kMbOk);
    return;
  }
  if (ShowMessageBox("Scanning all RDB files will take a while, but you'll only have to do it "
                     "once per Age of Conan update.\r\n\r\nAre you sure you wish to continue?",
                     "Continue Scan?", kMbIconWarning | kMbOkCancel) != kIdOk)
    return;
  const bool DataFiles = Sender == ScanFiles1;
  bool Complete = false;
  if (HashContents1->isChecked()) {
    TBusyPasses Passes(*Busy); // one busy mode over the scan and the hash pass
    Complete = RunScan(DataFiles, Passes);
    if (Complete) {
      const std::string Scanned = Passes.LastStatus();
      const std::string Hashed = SnapshotCommands->Working()
                                     ? "No hashes: a snapshot is being made; run Hash Chunks"
                                     : HashCatalogue(TheSession, Passes, false);
      Busy->SetStatus(Scanned + kStatusJoin + Hashed);
    }
  } else {
    Complete = RunScan(DataFiles, *Busy);
  }
  if (Complete)
    OfferFileNameExtraction();
}

void TFormTolvane::HashChunks1Click() {
  // A snapshot being copied is to get the files beside the catalogue as they were.
  if (SnapshotCommands->Working()) {
    Busy->SetStatus("A snapshot is being made: run Hash Chunks when it is done");
    return;
  }
  // The save before the pass, when there is one, runs in busy mode too.
  TBusyPasses Passes(*Busy);
  Busy->SetStatus(HashCatalogue(TheSession, Passes, true));
}

bool TFormTolvane::RunScan(bool DataFiles, TBusyHost& Host) {
  // Held past the scan's own: a search waits until the lists show the catalogue again.
  const TCatalogueChange Scanning(TheSession.CatalogueGuard);
  TScanHooks Hooks;
  Hooks.ClearLists = [this] { ClearLists(); };
  Hooks.RebuildIdentSummary = [this] { IdentPanel->Rebuild(); };
  Hooks.ReportLargeChunk = [this](uint32_t Ident) { ReportLargeChunk(Ident); };
  // What Esc leaves is the catalogue so far, saved on closing as an incomplete one.
  const TSessionScanOutcome Outcome =
      TheSession.Scan(DataFiles ? TScanKind::DataFiles : TScanKind::IndexFile, Host, Options, Hooks,
                      TScanAbort::KeepPartial);
  if (Outcome.Failure) {
    ShowMessageBox(*Outcome.Failure, WindowCaption(), kMbIconError | kMbOk);
    IdentPanel->Rebuild();
  }
  return Outcome.Complete();
}

void TFormTolvane::OfferFileNameExtraction() {
  // Without the table every chunk is nameless, and a newcomer would not know which item of
  // the Dump menu makes it.
  if (FileNameOfferDeclined || PathExists(TheSession.HomeFolder + kFileNameTableName))
    return;
  const TCatalogue& Catalogue = TheSession.Catalogue;
  const auto End = Catalogue.ChunkEntries.begin() + static_cast<ptrdiff_t>(Catalogue.ValidCount());
  // One in a data file that is not open could not be read: no offer that would be refused.
  const auto Found =
      std::find_if(Catalogue.ChunkEntries.begin(), End, [this](const TChunkEntry& Entry) {
        return Entry.Ident == kFileNameTableIdent && Entry.Id == 1 &&
               TheSession.Files.FileFor(Entry.FileNumber) != nullptr;
      });
  if (Found == End)
    return;
  const auto Index = static_cast<int32_t>(Found - Catalogue.ChunkEntries.begin());
  if (ShowMessageBox(kFileNameOfferText, kFileNameOfferCaption, kMbIconQuestion | kMbYesNo) !=
      kIdYes) {
    FileNameOfferDeclined = true;
    return;
  }
  ChunkPanel->Dumps().ExtractFileNames({Index});
}

std::string TFormTolvane::EmptyCatalogueHint() const {
  const size_t Files = TheSession.Files.Count();
  if (TheSession.Catalogue.ValidCount() != 0 || Files == 0)
    return {};
  return "The catalogue is empty: run Scan RDB Index File (F5) to list the chunks of the " +
         std::to_string(Files) + (Files == 1 ? " data file" : " data files");
}

// The other states leave the status line as it is, so a message set just before stays visible.
void TFormTolvane::ShowIfStale() {
  const TCatalogueState State = TheSession.CatalogueState();
  if (State.Freshness == TFreshness::Stale)
    Busy->SetStatus(StaleCatalogueText(State));
}

void TFormTolvane::ReportLargeChunk(uint32_t Ident) {
  ShowMessageBox(std::to_string(Ident), "", kMbIconError | kMbOk);
}

// ---- comparison with a snapshot -------------------------------------------------------------

void TFormTolvane::CompareWith_Click() {
  const std::vector<TSnapshotInfo> Snapshots = ListSnapshots(TheSession.HomeFolder);
  if (Snapshots.empty()) {
    ShowMessageBox("There is no snapshot to compare with yet. One is made automatically before a "
                   "scan replaces the saved catalogue; tolvane-cli \"snapshot keep\" keeps one "
                   "on purpose.",
                   "Compare With", kMbOk);
    return;
  }
  const std::optional<std::string> Name =
      ChooseSnapshotFor(this, Snapshots, QStringLiteral("Compare With"), QStringLiteral("Compare"));
  if (Name)
    StartComparison(*Name);
}

void TFormTolvane::StopComparing_Click() {
  const std::string Name = Compared ? Compared->Snapshot.Name : std::string();
  EndComparison();
  if (!Name.empty())
    Busy->SetStatus("No longer compared with " + Name);
}

void TFormTolvane::StartComparison(const std::string& Name) {
  // The copy takes a few milliseconds; the work on it (the snapshot's files read, the current
  // hashes and names read, the diff) then runs on the pool while the window goes on.
  auto Current = std::make_shared<TCurrentSide>();
  Current->Catalogue = TheSession.Catalogue;
  Current->RdbFolder = TheSession.CatalogueSource ? TheSession.CatalogueSource->RdbFolder
                                                  : TheSession.Files.RdbFolder;
  Current->HomeFolder = TheSession.HomeFolder;
  // A catalogue read from chunks.dat holds its chunks (probes only add what they found), so the
  // hashes saved for that file are its own; a scan's catalogue has them only once saved.
  if (!TheSession.CatalogueFromScan)
    Current->Hashed = TheSession.CatalogueOnDisk;
  const uint64_t Request = ++ComparisonRequest;
  ComparisonOutstanding = true;
  Busy->SetStatus("Comparing with " + Name + "...");
  TWorkerPool::Shared().Start(
      [this, Post = ComparisonPost.Poster(), Home = TheSession.HomeFolder, Name, Current, Request] {
        std::string Refusal;
        std::optional<TComparison> Made =
            CompareWithSnapshot(Home, Name, std::move(*Current), &Refusal);
        auto Result = Made ? std::make_shared<TComparison>(std::move(*Made)) : nullptr;
        // Dropped with the window if it is gone by then.
        Post.Post([this, Request, Result, Refusal] { TakeComparison(Request, Result, Refusal); });
      });
}

void TFormTolvane::TakeComparison(uint64_t Request, std::shared_ptr<TComparison> Result,
                                  const std::string& Refusal) {
  if (Request != ComparisonRequest)
    return; // another was asked for since, or the catalogue changed
  if (Busy->IsBusy()) {
    // A dump or a fill works on the rows as they stand: they change once it is over.
    ComparisonWaiting = [this, Request, Result, Refusal] {
      TakeComparison(Request, Result, Refusal);
    };
    return;
  }
  ComparisonOutstanding = false;
  if (!Result) {
    Busy->SetStatus("Not compared: " + Refusal);
    ShowMessageBox(Refusal, "Compare With", kMbIconWarning | kMbOk);
    return;
  }
  Compared = std::move(Result);
  IdentPanel->SetComparison(Compared.get());
  ChunkPanel->SetComparison(Compared);
  StopComparing1->setEnabled(!Busy->IsBusy());
  Busy->SetStatus(ComparisonStatusText(*Compared));
}

void TFormTolvane::EndComparison() {
  ++ComparisonRequest;
  ComparisonWaiting = nullptr;
  ComparisonOutstanding = false;
  StopComparing1->setEnabled(false);
  if (!Compared)
    return;
  // The lists let go of it before it goes.
  ChunkPanel->SetComparison(nullptr);
  IdentPanel->SetComparison(nullptr);
  Compared.reset();
}

void TFormTolvane::ScanHeaders1Click() {
  // The item's check mark flips as it is chosen; the scans read the option per entry.
  Options.ScanHeaders = ScanHeaders1->isChecked();
}

// ---- settings -------------------------------------------------------------------------------

void TFormTolvane::LoadSettings() {
  const QSize Designed = DesignedSize();
  // What the desktop leaves free of its panels, in the screen's own scale.
  const QRect Screen = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, kClientWidth, kClientHeight);
  // One read of the file for all the keys.
  TWindowSettings Settings = ReadWindowSettings(TIniSnapshot(TQeIni(TheSession.ConfigPath())),
                                                {Designed.width(), Designed.height(), Screen.left(),
                                                 Screen.top(), Screen.width(), Screen.height()});
  // On the screen the stored place is on, else the primary one: a place from a larger screen or
  // a smaller scale would put the menus out of reach.
  const QScreen* On = QGuiApplication::screenAt(
      QRect(Settings.Left, Settings.Top, Settings.Width, Settings.Height).center());
  const QRect Area = On ? On->availableGeometry() : Screen;
  FitIntoScreen(Settings, {Area.left(), Area.top(), Area.width(), Area.height()});
  ChunkPanel->ApplySettings(Settings);
  // A stored folder that is empty names no folder: the default applies as if it were missing.
  TheSession.SetRdbFolder(Settings.RdbFolder, ToCorePath(QDir::homePath()));
  RdbFolderConfigured = !Settings.RdbFolder.empty();
  FileNameOfferDeclined = Settings.FileNameOfferDeclined;
  HashContents1->setChecked(Settings.HashContents);
  StoredState = Settings.State;
  resize(Settings.Width, Settings.Height);
  move(Settings.Left, Settings.Top);
  // A chunk list at its designed width shares a larger window's room; another is the user's.
  Splitter->SetChosenWidths(Settings.IdentListWidth, Settings.ChunkListWidth,
                            Settings.ChunkListWidth != TWindowSettings().ChunkListWidth);
}

std::string TFormTolvane::SaveSettings() {
  TWindowSettings Settings;
  ChunkPanel->CollectSettings(Settings);
  // The widths the user chose, not those a small window squeezed them to.
  Settings.IdentListWidth = Splitter->ChosenIdentWidth();
  Settings.ChunkListWidth = Splitter->ChosenChunkWidth();
  Settings.RdbFolder = TheSession.Files.RdbFolder;
  Settings.FileNameOfferDeclined = FileNameOfferDeclined;
  Settings.HashContents = HashContents1->isChecked();
  Settings.State = isMinimized() ? 1 : isMaximized() ? 2 : 0;
  Settings.Width = width();
  Settings.Height = height();
  Settings.Left = pos().x();
  Settings.Top = pos().y();
  const std::optional<std::string> Failure = TheSession.EditConfig([&Settings](TIniDocument& Ini) {
    WriteWindowSettings(Ini, Settings);
    return std::optional<std::string>();
  });
  return Failure ? *Failure + "\r\n" : std::string();
}
