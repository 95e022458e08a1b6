#include "FormTolvane.h"

#include "AboutBox.h"
#include "ChunkCache.h"
#include "ChunkListModel.h"
#include "ChunkPanel.h"
#include "DataScan.h"
#include "FontColor.h"
#include "IdentList.h"
#include "IndexScan.h"
#include "InfoPanel.h"
#include "NewBevel.h"
#include "NewGauge.h"
#include "PaneSplitter.h"
#include "QeDialogs.h"
#include "QeFile.h"
#include "QeIni.h"
#include "RdbFolder.h"
#include "StartupPreload.h"
#include "TextCodec.h"
#include "WindowSettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The designed client area and the progress panel's size, in pixels.
constexpr int kClientWidth = 1140;
constexpr int kClientHeight = 530;
constexpr int kProgressWidth = 395;
constexpr int kProgressHeight = 68;
constexpr int kInfoPanelHeight = 19;
constexpr int kSplitterWidth = 3;

// Colours of the form, classic colour values.
constexpr uint32_t kDarkGrey = 3158064;   // $303030
constexpr uint32_t kLightGrey = 14474460; // $DCDCDC
constexpr uint32_t kMaroon = 0x000080;

constexpr char kStartStatus[] = "while (!asleep()) sheep++;";
constexpr char kStoppingForClose[] = "Stopping the running operation, then closing...";

QFont PixelFont(const char* Family, int Pixels, bool Bold = false) {
  QFont Font(QString::fromLatin1(Family));
  Font.setPixelSize(Pixels);
  Font.setBold(Bold);
  return Font;
}

void SetColours(QWidget* Widget, uint32_t Back, uint32_t Text) {
  QPalette P = Widget->palette();
  const QColor BackColor = WinColorToQColor(Back, P);
  const QColor TextColor = WinColorToQColor(Text, P);
  for (QPalette::ColorRole Role : {QPalette::Base, QPalette::Window})
    P.setColor(Role, BackColor);
  for (QPalette::ColorRole Role : {QPalette::Text, QPalette::WindowText})
    P.setColor(Role, TextColor);
  Widget->setPalette(P);
}

} // namespace

std::string WindowCaption() {
  return "Tolvane for Age of Conan " + FormatBuildDate(kBuildDate, true);
}

TFormTolvane::TFormTolvane(std::string HomeFolder, TStartupPreload* ThePreload, QWidget* Parent)
    : QMainWindow(Parent), Preload(ThePreload) {
  Session.HomeFolder = std::move(HomeFolder);
  ChooseFolder = [](QWidget* Owner, const QString& Title, const QString& Start) {
    return QFileDialog::getExistingDirectory(Owner, Title, Start, QFileDialog::ShowDirsOnly);
  };
  CreateComponents();
  CreateMenus();
  ChunkPanel = new TChunkPanel(*this, *ChunkListModel);
  // Esc is watched application-wide: the key goes to whichever child has the focus.
  qApp->installEventFilter(this);
  FormCreate();
}

TFormTolvane::~TFormTolvane() {
  qApp->removeEventFilter(this);
  // The lists' models read the state members, which die before the base class deletes the
  // child widgets: the views go first, while there is still something to show.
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
  Info_Label = new QLabel(QStringLiteral("..."), Info_Panel);
  Info_Label->setObjectName(QStringLiteral("Info_Label"));
  Info_Label->setTextFormat(Qt::PlainText);
  Info_Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Info_Label->move(6, 3);
  Info_Panel->SetStatusLabel(Info_Label);
  Layout->addWidget(Info_Panel);

  Splitter = new TPaneSplitter(Client);
  Splitter->setChildrenCollapsible(false);
  Splitter->setHandleWidth(kSplitterWidth);
  Splitter->setOpaqueResize(true);
  Layout->addWidget(Splitter, 1);

  Ident_List = new QListView(Splitter);
  Ident_List->setObjectName(QStringLiteral("Ident_List"));
  IdentListModel = new TIdentListModel(IdentSummaries, Session.IdentNames, this);
  Ident_List->setModel(IdentListModel);
  Ident_List->setItemDelegate(new TIdentListDelegate(Ident_List));
  Ident_List->setUniformItemSizes(true);
  Ident_List->setSelectionMode(QAbstractItemView::SingleSelection);
  Ident_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Ident_List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Ident_List->setFont(PixelFont("Tahoma", 11));
  SetColours(Ident_List, kLightGrey, kDarkGrey);
  // A click is a change of the selected item, by mouse or keyboard, as in a classic list box.
  connect(Ident_List->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormTolvane::OnIdentSelectionChanged);

  // The chunk list and the viewer: their looks here, their behaviour with the chunk panel.
  // Column widths and the font are applied afterwards by LoadSettings, so the list's model is
  // set before that runs.
  Chunk_ListView = new QTreeView(Splitter);
  Chunk_ListView->setObjectName(QStringLiteral("Chunk_ListView"));
  SetColours(Chunk_ListView, kLightGrey, kDarkGrey);
  Chunk_ListView->setFont(PixelFont("Courier New", 13));
  ScanOptions.ThousandsSeparator = QLocale::system().groupSeparator().toStdString();
  ChunkListModel = new TChunkListModel(Session.Catalogue, Session.FileNames,
                                       ScanOptions.ThousandsSeparator, this);
  Chunk_ListView->setModel(ChunkListModel);
  QHeaderView* Header = Chunk_ListView->header();
  Header->setFont(font());
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    Header->resizeSection(Column, kChunkColumns[static_cast<size_t>(Column)].Width);

  Rich1 = new QPlainTextEdit(Splitter);
  Rich1->setObjectName(QStringLiteral("Rich1"));
  Rich1->setFont(PixelFont("Courier New", 13));
  SetColours(Rich1, kLightGrey, kDarkGrey);

  const TWindowSettings Designed;
  Splitter->SetChosenWidths(Designed.IdentListWidth, Designed.ChunkListWidth);

  // The progress panel floats over the client area, hidden until busy mode shows it.
  Progress_Panel = new QWidget(Client);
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
  Progress_Label->adjustSize();
}

void TFormTolvane::CreateMenus() {
  QMenuBar* Bar = menuBar();
  auto Item = [this](QMenu* Menu, const char* Name, const char* Caption,
                     const QKeySequence& Shortcut = {}) {
    QAction* Action = Menu->addAction(QString::fromLatin1(Caption));
    Action->setObjectName(QString::fromLatin1(Name));
    Action->setShortcut(Shortcut);
    Action->setShortcutContext(Qt::WindowShortcut);
    return Action;
  };
  auto Handle = [this](QAction* Action, auto Handler) {
    connect(Action, &QAction::triggered, this, Handler);
    HandledItems.insert(Action);
  };

  Main1 = Bar->addMenu(QStringLiteral("&Main"));
  Main1->setObjectName(QStringLiteral("Main1"));
  About1 = Item(Main1, "About1", "&About...", Qt::Key_F1);
  Main1->addSeparator()->setObjectName(QStringLiteral("N3"));
  RDBFilesDetail1 = Item(Main1, "RDBFilesDetail1", "RDB Files Detail...", Qt::CTRL | Qt::Key_F1);
  Main1->addSeparator()->setObjectName(QStringLiteral("N2"));
  Close1 = Item(Main1, "Close1", "&Close", Qt::ALT | Qt::Key_Q);

  Scan1 = Bar->addMenu(QStringLiteral("&Scan"));
  Scan1->setObjectName(QStringLiteral("Scan1"));
  SetRdbFolder1 = Item(Scan1, "SetRdbFolder1", "Set RDB &Folder...", Qt::Key_F9);
  Scan1->addSeparator()->setObjectName(QStringLiteral("N6"));
  ScanRdbIndex1 = Item(Scan1, "ScanRdbIndex1", "Scan &RDB Index File", Qt::Key_F5);
  ScanFiles1 = Item(Scan1, "ScanFiles1", "&Scan RDB Files", Qt::Key_F6);
  Scan1->addSeparator()->setObjectName(QStringLiteral("N5"));
  ScanHeaders1 = Item(Scan1, "ScanHeaders1", "Scan Headers (Slow)");
  ScanHeaders1->setCheckable(true);

  Dump1 = Bar->addMenu(QStringLiteral("Dump"));
  Dump1->setObjectName(QStringLiteral("Dump1"));
  DumpChunkAndRun1 = Item(Dump1, "DumpChunkAndRun1", "Dump Chunk and &Run", Qt::Key_F3);
  DumpChunks1 = Item(Dump1, "DumpChunks1", "&Dump Chunks", Qt::Key_F12);
  DumpRawChunks1 = Item(Dump1, "DumpRawChunks1", "Dump Raw &Chunks", Qt::Key_F11);
  Dump1->addSeparator()->setObjectName(QStringLiteral("N4"));
  DumpAllChunks1 = Item(Dump1, "DumpAllChunks1", "Dump All Chunks");
  Dump1->addSeparator()->setObjectName(QStringLiteral("N1"));
  ExtractSpecial1 = Item(Dump1, "ExtractSpecial1", "Extract 1000010:1 (Filenames)");
  ExtractSpecial2 = Item(Dump1, "ExtractSpecial2", "Extract 1010013 (Multiple JPGs)");

  Viewer1 = Bar->addMenu(QStringLiteral("&Viewer"));
  Viewer1->setObjectName(QStringLiteral("Viewer1"));
  EnableViewer1 = Item(Viewer1, "EnableViewer1", "Enable Viewer");
  PreserveTextFmt1 = Item(Viewer1, "PreserveTextFmt1", "&Preserve Text Formatting");
  IncludeHeader1 = Item(Viewer1, "IncludeHeader1", "&Include Header");
  for (QAction* Check : {EnableViewer1, PreserveTextFmt1, IncludeHeader1})
    Check->setCheckable(true);

  Handle(About1, &TFormTolvane::About_Click);
  Handle(RDBFilesDetail1, &TFormTolvane::RDBFilesDetail_Click);
  Handle(Close1, &TFormTolvane::Close_Click);
  Handle(SetRdbFolder1, &TFormTolvane::SetRdbFolder_Click);
  Handle(ScanRdbIndex1, [this] { ScanFiles_Click(ScanRdbIndex1); });
  Handle(ScanFiles1, [this] { ScanFiles_Click(ScanFiles1); });
  Handle(ScanHeaders1, &TFormTolvane::ScanHeaders1Click);

  // The dump and viewer commands attach their handlers with the chunk list; until then their
  // items are shown but cannot be chosen.
  for (QMenu* Menu : {Dump1, Viewer1})
    for (QAction* Action : Menu->actions())
      if (!Action->isSeparator() && !HandledItems.contains(Action))
        Action->setEnabled(false);
}

QList<QAction*> TFormTolvane::BusyItems() const {
  return {ScanFiles1,     ScanRdbIndex1,  SetRdbFolder1,  DumpChunks1,
          DumpRawChunks1, DumpAllChunks1, ExtractSpecial2};
}

void TFormTolvane::AttachItem(QAction* Item) {
  HandledItems.insert(Item);
  Item->setEnabled(!Busy || !BusyItems().contains(Item));
}

void TFormTolvane::SetBusyItemsEnabled(bool Enabled) {
  for (QAction* Action : BusyItems())
    Action->setEnabled(Enabled && HandledItems.contains(Action));
}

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
  SetStatus(kStartStatus);
  Progress_Panel->move((kClientWidth - kProgressWidth) / 2, (kClientHeight - kProgressHeight) / 2);

  // Each step falls back on its own when its file is missing; an exception ends the sequence
  // there, is reported, and the window opens with what was done.
  try {
    LoadSettings();
    Session.OpenDataFiles();
    if (Preload)
      Preload->TakeChunkCache(Session.Catalogue);
    else
      Session.LoadCatalogue();
    SetEntryCount(Session.Catalogue.ChunkCount);
    if (Preload)
      Preload->TakeFileNameTable(Session.FileNames);
    else
      Session.LoadFileNames();
    Session.LoadIdentNames();
    BuildIdentSummary();
  } catch (const std::exception& Error) {
    ShowMessageBox(Error.what(), WindowCaption(), kMbIconError | kMbOk);
  }
  Preload = nullptr;
}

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
  if (OperationDepth > 0) {
    // Not refused, only deferred: the operation stops as if Esc were held and the window
    // closes once it has finished its closing steps, so nothing half-built is saved.
    if (!CloseRequested)
      SetStatus(kStoppingForClose);
    CloseRequested = true;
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
    std::string Reason;
    if (!SaveChunkCache(Session.Catalogue, Session.HomeFolder, &Reason))
      Failures += SaveFailedText(Session.HomeFolder + kChunkCacheName, Reason) + "\r\n";
  } catch (...) {
    // Closing is never refused.
  }
  if (Failures.empty())
    return;
  // The window is about to go: the status line alone would not be seen.
  SetStatus(Failures.substr(0, Failures.find('\r')));
  ShowMessageBox(Failures, WindowCaption(), kMbIconWarning | kMbOk);
}

// ---- busy host ------------------------------------------------------------------------------

void TFormTolvane::SetWaitCursor(bool Waiting) {
  if (Waiting) {
    // A press of Esc from before this operation is not meant for it.
    if (OperationDepth++ == 0)
      EscapeLatched = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  QApplication::restoreOverrideCursor();
  if (OperationDepth > 0 && --OperationDepth == 0 && CloseRequested)
    QTimer::singleShot(0, this, [this] { close(); });
}

void TFormTolvane::BeginBusy(int32_t Maximum) {
  IdentClickAttached = false;
  SetBusyItemsEnabled(false);
  CentreProgressPanel();
  Progress_Panel->show();
  Progress_Panel->raise();
  NewGauge1->SetMaxValue(Maximum);
  NewGauge1->SetProgress(0);
  Busy = true;
  Tick.start();
  Progress_Label->setText(QStringLiteral("Initialising..."));
  Progress_Label->adjustSize();
  Pump();
}

void TFormTolvane::CentreProgressPanel() {
  const QWidget* Client = centralWidget();
  Progress_Panel->move(std::max(0, (Client->width() - Progress_Panel->width()) / 2),
                       std::max(0, (Client->height() - Progress_Panel->height()) / 2));
}

void TFormTolvane::EndBusy() {
  Busy = false;
  Tick.invalidate();
  Progress_Panel->hide();
  SetBusyItemsEnabled(true);
  IdentClickAttached = true;
}

bool TFormTolvane::EscapePressed() {
  // A press counts once even when it was released before this check: Esc tapped between two
  // ticks still stops the loop.
  const bool Pressed = CloseRequested || EscapeDown || EscapeLatched;
  EscapeLatched = false;
  return Pressed;
}

bool TFormTolvane::TimerTicked() {
  if (!Busy || !Tick.isValid() || Tick.elapsed() < TickIntervalMs)
    return false;
  Tick.restart();
  return true;
}

void TFormTolvane::SetProgress(int32_t Position, const std::string& Label) {
  NewGauge1->SetProgress(Position);
  Progress_Label->setText(FromAnsi(Label));
  Progress_Label->adjustSize();
}

void TFormTolvane::SetStatus(const std::string& Text) {
  Info_Label->setText(FromAnsi(Text));
  Info_Panel->FitStatusLabel();
}

void TFormTolvane::SetEntryCount(int32_t Count) {
  Info_Panel->SetCaption(FromAnsi(EntryCountText(Count)));
}

void TFormTolvane::Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool TFormTolvane::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
  case QEvent::KeyPress: {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    // Only while this window is in front: Esc in a message box or a menu is theirs.
    if (Key->key() == Qt::Key_Escape && QApplication::activeWindow() == this &&
        !QApplication::activePopupWidget() && !QApplication::activeModalWidget()) {
      EscapeDown = true;
      EscapeLatched = true;
    }
    break;
  }
  case QEvent::KeyRelease: {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_Escape && !Key->isAutoRepeat())
      EscapeDown = false;
    break;
  }
  case QEvent::WindowDeactivate:
    if (Watched == this)
      EscapeDown = false;
    break;
  default:
    break;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// ---- ident list -----------------------------------------------------------------------------

void TFormTolvane::BuildIdentSummary() {
  IdentSummaries = ::BuildIdentSummary(Session.Catalogue);
  RebuildingIdentList = true; // selecting the first item is not a click
  IdentListModel->Refill();
  if (!IdentSummaries.empty())
    Ident_List->setCurrentIndex(IdentListModel->index(0));
  RebuildingIdentList = false;
  Ident_List_Click();
}

void TFormTolvane::OnIdentSelectionChanged() {
  if (IdentClickAttached && !RebuildingIdentList)
    Ident_List_Click();
}

void TFormTolvane::Ident_List_Click() {
  // The selected item, not the current one: a key press selects the new item before it
  // becomes current.
  const QModelIndexList Selected = Ident_List->selectionModel()->selectedRows();
  if (Selected.isEmpty())
    return;
  const QModelIndex Current = Selected.front();
  const TIdentSummary& Summary = IdentListModel->Summary(Current.row());
  // The chunk list fills from here.
  emit IdentChosen(Summary.Ident, Summary.Count);
}

void TFormTolvane::ClearLists() {
  IdentSummaries.clear();
  IdentListModel->Refill();
  ChunkListModel->Clear();
  Rich1->clear();
  Ident_List->viewport()->update();
  Chunk_ListView->viewport()->update();
}

// ---- commands -------------------------------------------------------------------------------

void TFormTolvane::About_Click() {
  ShowAboutBox(kBuildDate, "Tolvane", Session.HomeFolder);
}

void TFormTolvane::RDBFilesDetail_Click() {
  ShowMessageBox(RdbFilesDetailText(Session.Files, Session.Catalogue), "RDB File Details",
                 kMbIconError | kMbOk);
}

void TFormTolvane::Close_Click() {
  close();
}

void TFormTolvane::SetRdbFolder_Click() {
  // The chooser opens at the folder in use, so a change is a step from there.
  const QString Chosen = ChooseFolder(this, QStringLiteral("Select RDB Directory"),
                                      QFile::decodeName(Session.Files.RdbFolder.c_str()));
  // A choice without a path (a virtual folder) counts as cancelled.
  if (!Chosen.isEmpty()) {
    Session.Files.RdbFolder = WithTrailingSeparator(ToLocalPath(QDir::toNativeSeparators(Chosen)));
    SetStatus("RDB Directory set to: \"" + Session.Files.RdbFolder + "\"");
  }
  Session.OpenDataFiles();
}

void TFormTolvane::ScanFiles_Click(QAction* Sender) {
  if (Session.Files.Count() == 0) {
    ShowMessageBox("Unable to find the RDB Files. Please select your RDB directory first.",
                   "RDB Files Not Loaded", kMbIconWarning | kMbOk);
    return;
  }
  if (ShowMessageBox("Scanning all RDB files will take a while, but you'll only have to do it "
                     "once per Age of Conan update.\r\n\r\nAre you sure you wish to continue?",
                     "Continue Scan?", kMbIconWarning | kMbOkCancel) != kIdOk)
    return;
  RunScan(Sender == ScanFiles1);
}

void TFormTolvane::RunScan(bool DataFiles) {
  TScanHooks Hooks;
  Hooks.ClearLists = [this] { ClearLists(); };
  Hooks.RebuildIdentSummary = [this] { BuildIdentSummary(); };
  Hooks.ReportLargeChunk = [this](uint32_t Ident) { ReportLargeChunk(Ident); };
  // A scan that fails half-way must not leave a half-built catalogue to be saved on close:
  // the catalogue as it was comes back.
  TCatalogue Before = Session.Catalogue;
  try {
    if (DataFiles)
      ScanDataFiles(Session.Catalogue, Session.Files, Session.FileNames, *this, ScanOptions, Hooks);
    else
      ScanIndexFile(Session.Catalogue, Session.Files, Session.FileNames, *this, ScanOptions, Hooks);
  } catch (const std::exception& Error) {
    Session.Catalogue = std::move(Before);
    SetEntryCount(Session.Catalogue.ChunkCount);
    ShowMessageBox(Error.what(), WindowCaption(), kMbIconError | kMbOk);
    BuildIdentSummary();
  }
}

void TFormTolvane::ReportLargeChunk(uint32_t Ident) {
  ShowMessageBox(std::to_string(Ident), "", kMbIconError | kMbOk);
}

void TFormTolvane::ScanHeaders1Click() {
  // The item's check mark flips as it is chosen; the scans read the option per entry.
  ScanOptions.ScanHeaders = ScanHeaders1->isChecked();
}

// ---- settings -------------------------------------------------------------------------------

void TFormTolvane::LoadSettings() {
  const QSize Designed = DesignedSize();
  const QRect Screen = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->geometry()
                           : QRect(0, 0, kClientWidth, kClientHeight);
  // One read of the file for all the keys.
  const TWindowSettings Settings =
      ReadWindowSettings(TIniSnapshot(TQeIni(Session.ConfigPath())),
                         {Designed.width(), Designed.height(), Screen.left(), Screen.top(),
                          Screen.width(), Screen.height()});
  ChunkListModel->SortByKey(Settings.SortKey);
  EnableViewer1->setChecked(Settings.EnableViewer);
  PreserveTextFmt1->setChecked(Settings.PreserveTextFormatting);
  IncludeHeader1->setChecked(Settings.IncludeHeader);

  ChunkListViewFont = Settings.ChunkListFont;
  Chunk_ListView->setFont(QFontFromSpec(ChunkListViewFont));
  {
    QPalette P = Chunk_ListView->palette();
    P.setColor(QPalette::Text, FontSpecColor(ChunkListViewFont, QApplication::palette()));
    Chunk_ListView->setPalette(P);
  }

  // A stored folder that is empty names no folder: the default applies as if it were missing.
  Session.SetRdbFolder(Settings.RdbFolder, ToLocalPath(QDir::homePath()));

  QHeaderView* Header = Chunk_ListView->header();
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    Header->resizeSection(Column, Settings.ColumnWidths[static_cast<size_t>(Column)]);

  StoredState = Settings.State;
  resize(Settings.Width, Settings.Height);
  move(Settings.Left, Settings.Top);
  Splitter->SetChosenWidths(Settings.IdentListWidth, Settings.ChunkListWidth);
}

std::string TFormTolvane::SaveSettings() {
  const std::string Path = Session.ConfigPath();
  std::string Text;
  // A file that exists but cannot be read whole is left alone rather than replaced.
  if (!ReadIniFile(Path, Text) && PathExists(Path))
    return {};
  TIniDocument Ini(Text);
  TWindowSettings Settings;
  Settings.SortKey = ChunkListModel->SortKey();
  // The widths the user chose, not those a small window squeezed them to.
  Settings.IdentListWidth = Splitter->ChosenIdentWidth();
  Settings.ChunkListWidth = Splitter->ChosenChunkWidth();
  Settings.EnableViewer = EnableViewer1->isChecked();
  Settings.PreserveTextFormatting = PreserveTextFmt1->isChecked();
  Settings.IncludeHeader = IncludeHeader1->isChecked();
  Settings.ChunkListFont = ChunkListViewFont;
  Settings.RdbFolder = Session.Files.RdbFolder;
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    Settings.ColumnWidths[static_cast<size_t>(Column)] =
        Chunk_ListView->header()->sectionSize(Column);
  Settings.State = isMinimized() ? 1 : isMaximized() ? 2 : 0;
  Settings.Width = width();
  Settings.Height = height();
  Settings.Left = pos().x();
  Settings.Top = pos().y();
  WriteWindowSettings(Ini, Settings);
  // All keys in one write: a crash never leaves half of them.
  const std::string Out = Ini.Text();
  std::string Reason;
  if (!SaveFileAtomically(Path, Out.data(), Out.size(), &Reason))
    return SaveFailedText(Path, Reason) + "\r\n";
  return {};
}
