#include "app/ChunkPanel.h"

#include "app/ChunkDrag.h"
#include "app/ChunkDumpActions.h"
#include "app/ChunkListModel.h"
#include "search/ChunkQuery.h"
#include "app/ChunkRowsCopy.h"
#include "app/ChunkSearch.h"
#include "app/ContentStage.h"
#include "app/HexView.h"
#include "catalogue/RdbFiles.h"
#include "search/ContentSearch.h"
#include "support/WorkerPool.h"
#include "catalogue/ChunkText.h"
#include "app/FontColor.h"
#include "app/FormLooks.h"
#include "app/Gallery.h"
#include "app/Thumbnails.h"
#include "app/PreviewPane.h"
#include "catalogue/Probe.h"
#include "support/QeFuncLib.h"
#include "session/Session.h"
#include "app/TextCodec.h"
#include "app/WindowSettings.h"
#include "session/Comparison.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// Updates of a widget off for a scope: the list's bulk update during a fill.
class TUpdatesOff {
public:
  // The earlier state is kept rather than assumed, so a scope inside another one does not switch
  // updates on too early.
  explicit TUpdatesOff(QWidget* Widget) : Widget(Widget), Was(Widget->updatesEnabled()) {
    Widget->setUpdatesEnabled(false);
  }
  ~TUpdatesOff() { Widget->setUpdatesEnabled(Was); }
  TUpdatesOff(const TUpdatesOff&) = delete;
  TUpdatesOff& operator=(const TUpdatesOff&) = delete;

private:
  QWidget* Widget;
  bool Was;
};

// The selection looks the same whether or not the widget has the focus.
void KeepSelectionVisible(QWidget* Widget) {
  QPalette P = Widget->palette();
  for (QPalette::ColorRole Role : {QPalette::Highlight, QPalette::HighlightedText})
    P.setColor(QPalette::Inactive, Role, P.color(QPalette::Active, Role));
  Widget->setPalette(P);
}

constexpr char kSearchHelp[] =
    "Find chunks by name as you type: every word must be part of the file name (any case).\n"
    "Filters: ext:dds  sig:OggS  ident:1000001  id:41  file:03  size:>1M  size:<=100k\n"
    "/regex/ searches the name, in any case. Numbers may be $hex.\n"
    "ext: and sig: see a chunk only once it has been probed (its Ext and Hdr are shown).\n"
    "In the chunks' bytes: has:text  has16:text  hex:4F676753  content:/regex/\n"
    "(the other parts choose the chunks read; Match: where the first match is).\n"
    "While comparing (Scan > Compare With...): change:added  change:changed  change:removed\n"
    "change:any (any difference: moved and renamed too).\n"
    "Ctrl+F: here. Ctrl+Shift+F: the whole catalogue. Esc: stop a search of the bytes, "
    "else clear.";

std::string Mebibytes(uint64_t Bytes, const std::string& Separator) {
  return GroupThousands(Bytes >> 20, Separator) + " MiB";
}

std::string FoundText(size_t Count, const std::string& Separator) {
  return GroupThousands(Count, Separator) + (Count == 1 ? " Chunk Found" : " Chunks Found");
}

// The list view as a report: header, several rows selectable, whole rows, no editing, the
// selection as visible without the focus as with it, rows of one height.
void SetupChunkListView(QTreeView* View) {
  View->setRootIsDecorated(false);
  View->setItemsExpandable(false);
  // Equal heights let the view measure one row instead of all, which matters for a list of many
  // thousands.
  View->setUniformRowHeights(true);
  View->setSelectionMode(QAbstractItemView::ExtendedSelection);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  View->setAllColumnsShowFocus(true);
  View->setSortingEnabled(false); // the list sorts on a header click, by its own rules
  View->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QHeaderView* Header = View->header();
  // QTreeView's setSortingEnabled(false) also switches off header clicks and the sort arrow, so
  // both are switched on after it. The other way round, no column click would arrive.
  Header->setSectionsClickable(true);
  Header->setSectionsMovable(false);
  Header->setStretchLastSection(false);
  Header->setSortIndicatorShown(true);
  Header->setSortIndicator(-1, Qt::AscendingOrder);
  KeepSelectionVisible(View);
}

// The viewer: plain text only, read-only, wrapped at its width, both scroll bars.
void SetupViewer(QPlainTextEdit* Viewer) {
  Viewer->setReadOnly(true);
  Viewer->setUndoRedoEnabled(false);
  Viewer->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Viewer->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // A bar that came and went would change the width the text is wrapped at.
  Viewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Viewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // setReadOnly chooses interaction flags of its own, so these follow it.
  Viewer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Courier New is rarely installed here: any fixed-pitch face keeps the columns of a dump.
  QFont Font = Viewer->font();
  Font.setStyleHint(QFont::TypeWriter);
  Font.setFixedPitch(true);
  Viewer->setFont(Font);
  KeepSelectionVisible(Viewer);
}

} // namespace

QString ViewerDisplayText(const std::string& Text) {
  QString Shown = FromCp1252(Text);
  // The viewer breaks lines at CR LF, at CR and at LF alike; a text document takes CR and LF
  // each as a break of its own.
  Shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // The CR LF pairs are gone by now, so each CR left is a break of its own: a CR LF b CR c ends as
  // a LF b LF c. Taking the single CRs first would turn the pair into two breaks and show an empty
  // line.
  Shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Shown;
}

TChunkPanel::TChunkPanel(TSession& TheSession, TBusyHost& TheHost,
                         const std::string& ThousandsSeparator, QWidget* Panes, QMenu* DumpMenu,
                         QMenu* ViewerMenu, QObject* Parent)
    : QObject(Parent), Session(TheSession), Host(&TheHost), ThousandsSeparator(ThousandsSeparator) {
  setObjectName(QStringLiteral("ChunkPanel"));
  Search = new TChunkSearch(
      Session.Catalogue, Session.FileNames,
      [this](std::vector<TChunkRow> Rows, std::vector<TChunkRow> Removed, TSortKey SortedBy) {
        ShowFound(std::move(Rows), std::move(Removed), SortedBy);
      },
      this);
  // The content search's job hands out batches to the pool's threads and waits; one thread is
  // left to the rest, so that the name search of the next key never waits for the reads.
  const unsigned Threads = TWorkerPool::Shared().ThreadCount() - 1;
  ContentBytes = std::make_unique<TRdbFileBytes>(Session.Files);
  Contents = new TContentStage(
      Session.Catalogue, *ContentBytes, TWorkerPool::Shared(), Threads,
      [this](std::vector<TContentHit> Hits, TSortKey SortedBy) {
        ShowMatches(std::move(Hits), SortedBy);
      },
      [this](const TContentStageEnd& End) { EndContents(End); }, this);
  ContentTimer = new QTimer(this);
  ContentTimer->setInterval(100);
  connect(ContentTimer, &QTimer::timeout, this, &TChunkPanel::ShowContentProgress);
  // A change of the catalogue stops a running search, which then runs again on the new one. A
  // probe of the row clicked moves no entry: a content search goes on from where it was.
  auto StopReading = [this] {
    const bool Names = Search->Stop();
    const bool Bytes = Contents->Stop();
    ResumeContents = ProbingRow && Bytes && !Names;
    return Names || Bytes;
  };
  auto ReadAgain = [this] {
    if (std::exchange(ResumeContents, false) && Contents->Resume()) {
      ContentTimer->start();
      return;
    }
    RefreshRows();
  };
  SearchReader = Session.CatalogueGuard.AddReader({StopReading, ReadAgain});
  CreateView(Panes, ThousandsSeparator);
  // The Dump menu, Ctrl+C and the context menu (which repeats the Dump menu), dragging rows out.
  DumpActions = new TChunkDumpActions(*this, Session, DumpMenu, ThousandsSeparator);
  CreateViewerItems(ViewerMenu);
  RowCopies = new TChunkRowsCopy(*this, Session, DumpMenu);
  new TChunkDrag(*this, Session, DumpActions->DumpChunksItem());
  CreateGallery();
}

void TChunkPanel::CreateGallery() {
  PictureGallery = new TGallery(*this, Session, ListPane);
  PictureGallery->hide();
  static_cast<QVBoxLayout*>(ListPane->layout())->addWidget(PictureGallery, 1);
  // Tab reaches the gallery where it reaches the list it stands in for.
  QWidget::setTabOrder(Chunk_ListView, PictureGallery->View());
  connect(Gallery_Toggle, &QToolButton::toggled, this, &TChunkPanel::ShowGallery);
  connect(Gallery_Size, &QComboBox::currentIndexChanged, this,
          [this](int Index) {
            if (Index >= 0 && Index < static_cast<int>(std::size(TGallery::kSides))) {
              PictureGallery->SetSide(TGallery::kSides[Index]);
              GallerySideChosen = true;
            }
          });
}

void TChunkPanel::ShowGallery(bool Shown) {
  if (Gallery_Toggle->isChecked() != Shown)
    Gallery_Toggle->setChecked(Shown); // comes back here through the button
  if (PictureGallery->isVisibleTo(ListPane) == Shown)
    return;
  QWidget* From = Shown ? static_cast<QWidget*>(Chunk_ListView) : PictureGallery;
  QWidget* To = Shown ? static_cast<QWidget*>(PictureGallery->View()) : Chunk_ListView;
  const bool HadFocus = From->isAncestorOf(QApplication::focusWidget()) ||
                        From == QApplication::focusWidget();
  Gallery_Size->setVisible(Shown);
  PictureGallery->setVisible(Shown);
  Chunk_ListView->setVisible(!Shown);
  if (HadFocus)
    To->setFocus(Qt::OtherFocusReason);
  if (!Shown && Chunk_ListView->currentIndex().isValid())
    Chunk_ListView->scrollTo(Chunk_ListView->currentIndex());
}

TChunkPanel::~TChunkPanel() {
  Session.CatalogueGuard.RemoveReader(SearchReader);
  Search->Stop();
  Contents->Stop(); // before its pool goes
}

void TChunkPanel::CreateView(QWidget* Panes, const std::string& ThousandsSeparator) {
  ListPane = new QWidget(Panes);
  ListPane->setObjectName(QStringLiteral("ListPane"));
  auto* Layout = new QVBoxLayout(ListPane);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(CreateSearchBar(ListPane));
  Chunk_ListView = new QTreeView(ListPane);
  Layout->addWidget(Chunk_ListView, 1);
  Chunk_ListView->setObjectName(QStringLiteral("Chunk_ListView"));
  SetColours(Chunk_ListView, kLightGrey, kDarkGrey);
  Chunk_ListView->setFont(PixelFont("Courier New", 13));
  ChunkListModel =
      new TChunkListModel(Session.Catalogue, Session.FileNames, ThousandsSeparator, this);
  Chunk_ListView->setModel(ChunkListModel);
  SetupChunkListView(Chunk_ListView);
  QHeaderView* Header = Chunk_ListView->header();
  Header->setFont(PixelFont("Tahoma", 11));
  FittingColumns = true;
  for (int Column = 0; Column < kFoundColumnCount; ++Column)
    Header->resizeSection(Column, kChunkColumns[static_cast<size_t>(Column)].Width);
  Header->resizeSection(kMatchColumn, kMatchColumnWidth);
  Header->resizeSection(kChangeColumn, kChangeColumnWidth);
  FittingColumns = false;
  // "Ident" stands first, and only while a search spans every ident; "Match" last, and only
  // while a content search's rows are listed.
  Header->moveSection(Header->visualIndex(ccIdent), 0);
  Header->setSectionHidden(ccIdent, true);
  Header->setSectionHidden(kMatchColumn, true);
  Header->setSectionHidden(kChangeColumn, true); // only while comparing

  Rich1 = new QPlainTextEdit;
  Rich1->setObjectName(QStringLiteral("Rich1"));
  Rich1->setFont(PixelFont("Courier New", 13));
  SetColours(Rich1, kLightGrey, kDarkGrey);
  SetupViewer(Rich1);
  Preview = new TPreviewPane(Rich1, Panes);
  ShowSortIndicator();

  connect(Header, &QHeaderView::sectionClicked, this, &TChunkPanel::Chunk_ListView_ColumnClick);
  connect(Header, &QHeaderView::sectionResized, this,
          [this](int Column, int, int NewWidth) { OnSectionResized(Column, NewWidth); });
  Chunk_ListView->viewport()->installEventFilter(this);
  connect(Chunk_ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TChunkPanel::Chunk_ListView_SelectItem);
  // A reset clears the selection without telling: the viewer shows the selected row or nothing.
  connect(ChunkListModel, &QAbstractItemModel::modelReset, this, [this] {
    if (SelectedCount() == 0)
      ClearViewer();
  });
  connect(Chunk_ListView, &QAbstractItemView::doubleClicked, this,
          [this] { DumpActions->DumpChunks_Click(nullptr); });
  Chunk_ListView->installEventFilter(this);
}

QWidget* TChunkPanel::CreateSearchBar(QWidget* Parent) {
  auto* Bar = new QWidget(Parent);
  Bar->setObjectName(QStringLiteral("SearchBar"));
  // The bar takes the list's width and never widens the pane: in a narrow window the lists keep
  // the widths the layout gives them, and the bar's last items are cut instead.
  Bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* Layout = new QHBoxLayout(Bar);
  Layout->setContentsMargins(2, 2, 2, 2);
  Layout->setSpacing(6);
  Search_Edit = new QLineEdit(Bar);
  Search_Edit->setObjectName(QStringLiteral("Search_Edit"));
  Search_Edit->setPlaceholderText(
      QStringLiteral("Search names (Ctrl+F)   ext:dds  sig:OggS  size:>1M  /regex/"));
  Search_Edit->setToolTip(QString::fromLatin1(kSearchHelp));
  Search_Edit->setClearButtonEnabled(true);
  Search_Edit->installEventFilter(this);
  SearchAll_Check = new QCheckBox(QStringLiteral("Whole catalogue"), Bar);
  SearchAll_Check->setObjectName(QStringLiteral("SearchAll_Check"));
  SearchAll_Check->setToolTip(QStringLiteral("Search every ident, not only the chosen one "
                                             "(Ctrl+Shift+F)"));
  Search_Error = new QLabel(Bar);
  Search_Error->setObjectName(QStringLiteral("Search_Error"));
  Search_Error->setTextFormat(Qt::PlainText);
  QPalette P = Search_Error->palette();
  P.setColor(QPalette::WindowText, Qt::darkRed);
  Search_Error->setPalette(P);
  Gallery_Toggle = new QToolButton(Bar);
  Gallery_Toggle->setObjectName(QStringLiteral("Gallery_Toggle"));
  Gallery_Toggle->setText(QStringLiteral("Gallery"));
  Gallery_Toggle->setCheckable(true);
  // Out of the Tab chain, as a tool bar's buttons are: the keyboard has Ctrl+Shift+G.
  Gallery_Toggle->setFocusPolicy(Qt::NoFocus);
  Gallery_Toggle->setToolTip(
      QStringLiteral("The pictures among these rows as thumbnails (Ctrl+Shift+G)"));
  Gallery_Size = new QComboBox(Bar);
  Gallery_Size->setObjectName(QStringLiteral("Gallery_Size"));
  for (int Side : TGallery::kSides)
    Gallery_Size->addItem(QStringLiteral("%1 px").arg(Side));
  Gallery_Size->setCurrentIndex(1);
  Gallery_Size->setToolTip(QStringLiteral("Size of the thumbnails"));
  Gallery_Size->setFocusPolicy(Qt::ClickFocus);
  Gallery_Size->hide();
  Search_Progress = new QLabel(Bar);
  Search_Progress->setObjectName(QStringLiteral("Search_Progress"));
  Search_Progress->setTextFormat(Qt::PlainText);
  Layout->addWidget(Search_Edit, 3);
  Layout->addWidget(SearchAll_Check);
  Layout->addWidget(Gallery_Toggle);
  Layout->addWidget(Gallery_Size);
  Layout->addWidget(Search_Error, 2);
  Layout->addWidget(Search_Progress, 2);

  connect(Search_Edit, &QLineEdit::textChanged, this, &TChunkPanel::RefreshRows);
  connect(SearchAll_Check, &QCheckBox::toggled, this, [this](bool All) {
    SetIdentColumnShown(All);
    RefreshRows();
  });
  // The shortcuts work anywhere in the window.
  auto* FocusSearch = new QAction(Parent);
  FocusSearch->setObjectName(QStringLiteral("FocusSearch"));
  FocusSearch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  FocusSearch->setShortcutContext(Qt::WindowShortcut);
  connect(FocusSearch, &QAction::triggered, this, [this] {
    Search_Edit->setFocus(Qt::ShortcutFocusReason);
    Search_Edit->selectAll();
  });
  auto* SearchAll = new QAction(Parent);
  SearchAll->setObjectName(QStringLiteral("SearchAll"));
  SearchAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  SearchAll->setShortcutContext(Qt::WindowShortcut);
  connect(SearchAll, &QAction::triggered, this, [this] {
    SearchAll_Check->setChecked(true);
    Search_Edit->setFocus(Qt::ShortcutFocusReason);
    Search_Edit->selectAll();
  });
  auto* GallerySwitch = new QAction(Parent);
  GallerySwitch->setObjectName(QStringLiteral("GallerySwitch"));
  GallerySwitch->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
  GallerySwitch->setShortcutContext(Qt::WindowShortcut);
  connect(GallerySwitch, &QAction::triggered, this,
          [this] { ShowGallery(!Gallery_Toggle->isChecked()); });
  Parent->addActions({FocusSearch, SearchAll, GallerySwitch});
  return Bar;
}

void TChunkPanel::SetIdentColumnShown(bool Shown) {
  QHeaderView* Header = Chunk_ListView->header();
  if (Header->isSectionHidden(ccIdent) != Shown)
    return;
  Header->setSectionHidden(ccIdent, !Shown);
  emit ExtraWidthWanted(Shown ? Header->sectionSize(ccIdent) : 0);
  FitFilenameColumn();
}

void TChunkPanel::FitFilenameColumn() {
  if (FilenameWidth > 0)
    return;
  QHeaderView* Header = Chunk_ListView->header();
  int Others = 0;
  for (int Column = 0; Column <= kChangeColumn; ++Column)
    if (Column != ccFilename && !Header->isSectionHidden(Column))
      Others += Header->sectionSize(Column);
  // Never narrower than a short name: past that, the list scrolls.
  const int Least = 12 * Chunk_ListView->fontMetrics().horizontalAdvance(QLatin1Char('x'));
  const int Width = std::max(Least, Chunk_ListView->viewport()->width() - Others);
  if (Header->sectionSize(ccFilename) == Width)
    return;
  FittingColumns = true;
  Header->resizeSection(ccFilename, Width);
  FittingColumns = false;
}

void TChunkPanel::OnSectionResized(int Column, int NewWidth) {
  if (FittingColumns)
    return;
  if (Column == ccFilename)
    FilenameWidth = std::max(1, NewWidth); // the user's own width from now on
  else
    FitFilenameColumn();
}

void TChunkPanel::CreateViewerItems(QMenu* ViewerMenu) {
  EnableViewer1 = AddMenuItem(ViewerMenu, "EnableViewer1", "Enable Viewer");
  PreserveTextFmt1 = AddMenuItem(ViewerMenu, "PreserveTextFmt1", "&Preserve Text Formatting");
  IncludeHeader1 = AddMenuItem(ViewerMenu, "IncludeHeader1", "&Include Header");

  for (QAction* Item : {EnableViewer1, PreserveTextFmt1, IncludeHeader1}) {
    Item->setCheckable(true);
    connect(Item, &QAction::triggered, this, [this, Item] { ViewerChkChange_Cmd(Item); });
  }
}

QList<QAction*> TChunkPanel::BusyItems() const {
  return DumpActions->BusyItems();
}

void TChunkPanel::ApplySettings(const TWindowSettings& Settings) {
  ChunkListModel->SortByKey(Settings.SortKey);
  ShowSortIndicator();
  EnableViewer1->setChecked(Settings.EnableViewer);
  PreserveTextFmt1->setChecked(Settings.PreserveTextFormatting);
  IncludeHeader1->setChecked(Settings.IncludeHeader);
  GallerySideChosen = Settings.GallerySide != 0;
  if (const auto* Side = std::find(std::begin(TGallery::kSides), std::end(TGallery::kSides),
                                   Settings.GallerySide);
      Side != std::end(TGallery::kSides))
    Gallery_Size->setCurrentIndex(static_cast<int>(Side - std::begin(TGallery::kSides)));
  ChunkListViewFont = Settings.ChunkListFont;
  Chunk_ListView->setFont(QFontFromSpec(ChunkListViewFont));
  QPalette P = Chunk_ListView->palette();
  QColor Text = FontSpecColor(ChunkListViewFont, QApplication::palette());
  // A system colour is the palette's, which a dark desktop makes light: on the list's fixed
  // light grey the form's own text colour stands in. A colour of the user's stays.
  if ((ChunkListViewFont.Color & 0x80000000u) != 0)
    Text = ReadableOn(Text, WinColorToQColor(kLightGrey, P), WinColorToQColor(kDarkGrey, P));
  P.setColor(QPalette::Text, Text);
  Chunk_ListView->setPalette(P);
  QHeaderView* Header = Chunk_ListView->header();
  // "Filename" at its designed width takes the list's spare width; any other width is the
  // user's.
  const int StoredFilename = Settings.ColumnWidths[static_cast<size_t>(ccFilename)];
  FilenameWidth =
      StoredFilename == kChunkColumns[static_cast<size_t>(ccFilename)].Width ? 0 : StoredFilename;
  FittingColumns = true;
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    Header->resizeSection(Column, Settings.ColumnWidths[static_cast<size_t>(Column)]);
  FittingColumns = false;
  FitFilenameColumn();
}

void TChunkPanel::CollectSettings(TWindowSettings& Settings) const {
  Settings.SortKey = ChunkListModel->SortKey();
  Settings.EnableViewer = EnableViewer1->isChecked();
  Settings.PreserveTextFormatting = PreserveTextFmt1->isChecked();
  Settings.IncludeHeader = IncludeHeader1->isChecked();
  Settings.GallerySide = GallerySideChosen ? PictureGallery->Side() : 0;
  Settings.ChunkListFont = ChunkListViewFont;
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    Settings.ColumnWidths[static_cast<size_t>(Column)] =
        Chunk_ListView->header()->sectionSize(Column);
  // A "Filename" that takes the spare width is stored as designed, so that it goes on doing so.
  if (FilenameWidth == 0)
    Settings.ColumnWidths[static_cast<size_t>(ccFilename)] =
        kChunkColumns[static_cast<size_t>(ccFilename)].Width;
}

void TChunkPanel::Clear() {
  Search->Stop();
  Contents->Stop();
  ContentTimer->stop();
  ContentsWanted = false;
  Search_Progress->clear();
  SetColumnShown(kMatchColumn, false);
  IdentChosen = false;
  ChunkListModel->Clear();
  // The data files may be others next time: no thumbnail of theirs stays.
  PictureGallery->Loader().Thumbnails().Clear();
  ClearViewer();
  Chunk_ListView->viewport()->update();
}

// ---- selection ------------------------------------------------------------------------------

std::vector<std::pair<int, int>> TChunkPanel::SelectedRowRanges() const {
  // Works on ranges instead of single indexes: with all rows selected, the selection is a range or
  // two and not one index for each cell.
  std::vector<std::pair<int, int>> Ranges;
  for (const QItemSelectionRange& Range : Chunk_ListView->selectionModel()->selection())
    if (Range.isValid())
      Ranges.emplace_back(Range.top(), Range.bottom());
  // Sorted by first row, so that each range need be compared with the last merged one alone.
  std::sort(Ranges.begin(), Ranges.end());
  // Ranges of one selection may overlap (a row selected by two gestures): merge them.
  std::vector<std::pair<int, int>> Merged;
  for (const auto& Range : Ranges) {
    // The + 1 also joins ranges that merely touch, and max keeps a range lying inside another from
    // shortening it. (5,9), (0,3), (4,6) sort to (0,3), (4,6), (5,9): 4 <= 4 gives (0,6), then 5
    // <= 7 gives (0,9).
    if (!Merged.empty() && Range.first <= Merged.back().second + 1)
      Merged.back().second = std::max(Merged.back().second, Range.second);
    else
      Merged.push_back(Range);
  }
  return Merged;
}

int TChunkPanel::SelectedCount() const {
  // Both ends count: rows 0 to 3 are four rows. Merged ranges share no row, so none is counted
  // twice.
  int Count = 0;
  for (const auto& [First, Last] : SelectedRowRanges())
    Count += Last - First + 1;
  return Count;
}

std::vector<int> TChunkPanel::SelectedRows() const {
  std::vector<int> Rows;
  for (const auto& [First, Last] : SelectedRowRanges())
    for (int Row = First; Row <= Last; ++Row)
      Rows.push_back(Row);
  return Rows;
}

std::vector<int32_t> TChunkPanel::SelectedEntries() const {
  std::vector<int32_t> Entries;
  for (int Row : SelectedRows())
    if (const int32_t Index = ChunkListModel->EntryIndex(Row); Index >= 0)
      Entries.push_back(Index);
  return Entries;
}

int TChunkPanel::SelectedRemovedCount() const {
  int Count = 0;
  for (int Row : SelectedRows())
    Count += ChunkListModel->IsRemovedRow(Row) ? 1 : 0;
  return Count;
}

void TChunkPanel::SetComparison(std::shared_ptr<const TComparison> Comparison) {
  // The searches under way were given the changes of the comparison before (they keep them):
  // their rows would be the old comparison's.
  Search->Stop();
  Contents->Drop();
  ContentsWanted = false;
  ContentTimer->stop();
  Search_Progress->clear();
  ChunkListModel->SetComparison(Comparison.get());
  Compared = std::move(Comparison); // the model no longer reads the one before
  SetColumnShown(kChangeColumn, Compared != nullptr);
  ClearViewer();
  RefreshRows();
}

void TChunkPanel::SetColumnShown(int Column, bool Shown) {
  QHeaderView* Header = Chunk_ListView->header();
  if (Header->isSectionHidden(Column) != Shown)
    return;
  Header->setSectionHidden(Column, !Shown);
  FitFilenameColumn();
}

void TChunkPanel::Chunk_ListView_SelectItem(const QItemSelection& Selected, const QItemSelection&) {
  const std::vector<int> Rows = SelectedRows();
  if (Rows.size() != 1) {
    ClearViewer();
    return;
  }
  // The row shown is the one that has just become selected, or the one clicked among several
  // selected rows (the click leaves it alone and deselects the others). A row merely left over
  // when the others were deselected with Ctrl keeps the viewer empty.
  const int Row = Rows.front();
  if (!Selected.contains(ChunkListModel->index(Row, 0)) &&
      Chunk_ListView->currentIndex().row() != Row)
    return;
  if (ChunkListModel->IsRemovedRow(Row)) {
    // Its offsets are the snapshot's: the data files as they are now hold other bytes there.
    const QString Text =
        QStringLiteral("Removed: the snapshot %1 has this chunk; the archive "
                       "has no bytes of it now.")
            .arg(Compared ? QString::fromStdString(Compared->Snapshot.Name) : QString());
    Rich1->setPlainText(Text);
    Preview->ShowNoBytes(Text);
    return;
  }
  ProbeRow(Row);
  ShowRowInViewer(Row);
}

const TChunkEntry* TChunkPanel::EntryOfRow(int Row) const {
  const int32_t Index = ChunkListModel->EntryIndex(Row);
  // The limit is ValidCount, as for dumps. The pointer returned leads into the session's
  // catalogue, so it must not be kept past a change of the catalogue's entries.
  if (Index < 0 || static_cast<size_t>(Index) >= Session.Catalogue.ValidCount())
    return nullptr;
  return &Session.Catalogue.ChunkEntries[static_cast<size_t>(Index)];
}

void TChunkPanel::ShowRowInViewer(int Row) {
  if (const TChunkEntry* Entry = EntryOfRow(Row)) {
    ShowInViewer(*Entry);
    Preview->ShowEntry(*Entry, Session.Files, Rich1->toPlainText());
    ShowRowMatch(Row);
  }
}

void TChunkPanel::ClearViewer() {
  Rich1->clear();
  Preview->Clear();
}

void TChunkPanel::ProbeRow(int Row) {
  // A probed entry is not written again: a content search reading meanwhile goes on untouched.
  const TChunkEntry* Entry = EntryOfRow(Row);
  if (!Entry || Entry->Signature[0] != 0)
    return;
  ProbingRow = true;
  bool Probed = false;
  {
    const TCatalogueChange Probing(Session.CatalogueGuard);
    Probed = Session.EnsureProbed(ChunkListModel->EntryIndex(Row));
  }
  ProbingRow = false;
  if (Probed)
    ChunkListModel->RefreshRow(Row);
}

bool TChunkPanel::eventFilter(QObject* Watched, QEvent* Event) {
  // Esc empties the search field when it is let go: while it is held, it would stop the
  // fill that the emptied field starts.
  // Esc while a search of the bytes runs stops it instead, its rows kept.
  if (Watched == Search_Edit &&
      (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease) &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Event->type() == QEvent::KeyPress && !Key->isAutoRepeat())
      EscStopped = StopContents();
    if (Event->type() == QEvent::KeyRelease && !Key->isAutoRepeat()) {
      if (!EscStopped)
        Search_Edit->clear();
      EscStopped = false;
    }
    return true;
  }
  if (Watched == Chunk_ListView->viewport() && Event->type() == QEvent::Resize)
    FitFilenameColumn();
  if (Watched == Chunk_ListView && Event->type() == QEvent::KeyPress) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_Escape && StopContents())
      return true;
    if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
      DumpActions->DumpChunks_Click(nullptr);
      return false; // the list's own handling of the key goes on
    }
    if (Key->key() == Qt::Key_A && (Key->modifiers() & Qt::ControlModifier)) {
      Chunk_ListView->selectAll(); // every row in one go, one change of the selection
      return true;
    }
  }
  return QObject::eventFilter(Watched, Event);
}

// ---- filling and sorting --------------------------------------------------------------------

void TChunkPanel::FillForIdent(quint32 Ident, qint32 Count) {
  ChosenIdent = Ident;
  // Kept for later: when the search text is emptied, RefreshRows fills the ident again from these.
  ChosenCount = Count;
  IdentChosen = true;
  // Choosing an ident narrows a search of the whole catalogue to it.
  if (SearchAll_Check->isChecked()) {
    // With toggled blocked, its handler does not run, so the rows are refreshed once, below, and
    // the column has to be hidden here by hand.
    const QSignalBlocker Quiet(SearchAll_Check);
    SearchAll_Check->setChecked(false);
    SetIdentColumnShown(false);
  }
  RefreshRows();
}

void TChunkPanel::FillIdentRows() {
  SetColumnShown(kMatchColumn, false);
  {
    // No repainting until the rows are in; the rows are made aside and put in at once.
    TUpdatesOff BulkUpdate(Chunk_ListView);
    ChunkListModel->Fill(ChosenIdent, ChosenCount, *Host);
  }
  // A new list starts at its top, not where the last one was scrolled to.
  Chunk_ListView->scrollToTop();
  ShowSortIndicator();
}

void TChunkPanel::RefreshRows() {
  const std::string Text = Search_Edit->text().trimmed().toStdString();
  const bool All = SearchAll_Check->isChecked();
  if (Text.empty() && !All) {
    Search->Stop();
    Contents->Drop();
    ContentsWanted = false;
    ContentTimer->stop();
    Search_Progress->clear();
    Search_Error->clear();
    if (IdentChosen)
      FillIdentRows();
    return;
  }
  std::string Error;
  std::optional<TChunkQuery> Query = TChunkQuery::ParseUtf8(Text, &Error);
  if (Query && Query->HasChangeParts() && !Compared) {
    Query.reset();
    Error = "no comparison is open; use Scan > Compare With...";
  }
  if (!Query) {
    // The rows of the last good query stay until the text makes sense again; a search of the
    // bytes stops with the rows it has found.
    Search->Stop();
    if (ContentsWanted) {
      ContentsWanted = false;
      Search_Progress->clear();
    }
    StopContents();
    Search_Error->setText(QString::fromStdString(Error));
    return;
  }
  Search_Error->clear();
  // The next key drops the search of the bytes before: its rows go with the new ones.
  Contents->Drop();
  ContentTimer->stop();
  ContentsWanted = false;
  Search_Progress->clear();
  if (!All) {
    if (!IdentChosen) {
      Search->Stop();
      return;
    }
    Query->RestrictToIdent(ChosenIdent);
  }
  if (!Session.CatalogueGuard.MayRead(SearchReader))
    return; // the catalogue is changing: the search runs when the change is over
  ContentsWanted = Query->HasContentParts();
  WantedParts = Query->ContentParts();
  if (Compared)
    Query->SetEntryChanges(Compared->Changes);
  if (ContentsWanted)
    Search_Progress->setText(QStringLiteral("Finding the chunks to read..."));
  Search->Start(std::move(*Query), ChunkListModel->SortKey(), Compared);
}

void TChunkPanel::ShowFound(std::vector<TChunkRow> Rows, std::vector<TChunkRow> Removed,
                            TSortKey SortedBy) {
  if (ContentsWanted) {
    StartContents(std::move(Rows), SortedBy);
    return;
  }
  SetColumnShown(kMatchColumn, false);
  const size_t Count = Rows.size() + Removed.size();
  // What was selected stays selected where the new rows still hold it.
  const std::vector<int32_t> Selected = SelectedEntries();
  {
    TUpdatesOff BulkUpdate(Chunk_ListView);
    ChunkListModel->ShowRows(std::move(Rows), SortedBy, std::move(Removed));
  }
  ClearViewer();
  ShowSortIndicator();
  if (!Selected.empty())
    SelectEntries(Selected);
  Host->SetStatus(FoundText(Count, ThousandsSeparator));
}

// Gathers each run of wanted rows into one range. If the rows hold entries 40, 41, 7, 12 and the
// wanted ones are 12, 40 and 41, the ranges are rows 0 to 1 and row 3.
void TChunkPanel::SelectEntries(const std::vector<int32_t>& Entries) {
  const std::unordered_set<int32_t> Wanted(Entries.begin(), Entries.end());
  QItemSelection Selection;
  const int LastColumn = ChunkListModel->columnCount() - 1;
  int First = -1;
  // Ends the open run at row End; with First at -1 there is none and nothing is added.
  auto Close = [&](int End) {
    if (First >= 0)
      Selection.select(ChunkListModel->index(First, 0), ChunkListModel->index(End, LastColumn));
    First = -1;
  };
  const int RowCount = ChunkListModel->rowCount();
  for (int Row = 0; Row < RowCount; ++Row) {
    if (Wanted.count(ChunkListModel->EntryIndex(Row)) != 0) {
      if (First < 0)
        First = Row;
    } else {
      Close(Row - 1);
    }
  }
  // A run that reaches the last row has no unwanted row after it to end it.
  Close(RowCount - 1);
  if (Selection.isEmpty())
    return;
  // One call for all ranges, so selectionChanged comes once. Row by row, the first one would be
  // probed and shown as a single selection.
  Chunk_ListView->selectionModel()->select(Selection, QItemSelectionModel::ClearAndSelect);
  Chunk_ListView->scrollTo(Selection.first().topLeft());
}

void TChunkPanel::Chunk_ListView_ColumnClick(int Column) {
  // "Match" and "Change" are no order of the list: the header keeps the one it has.
  if (Column == kMatchColumn || Column == kChangeColumn) {
    ShowSortIndicator();
    return;
  }
  ChunkListModel->SortByKey(ChunkListModel->SortKey().Clicked(Column));
  ShowSortIndicator();
}

void TChunkPanel::ShowSortIndicator() {
  const TSortKey Key = ChunkListModel->SortKey();
  QHeaderView* Header = Chunk_ListView->header();
  if (Key.NamesColumn())
    Header->setSortIndicator(Key.Column, Key.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  else
    Header->setSortIndicator(-1, Qt::AscendingOrder); // catalogue order: no column named
}

// ---- viewer ---------------------------------------------------------------------------------

void TChunkPanel::ShowInViewer(const TChunkEntry& Entry) {
  TViewerOptions Options;
  Options.EnableViewer = EnableViewer1->isChecked();
  Options.PreserveTextFormatting = PreserveTextFmt1->isChecked();
  Options.IncludeHeader = IncludeHeader1->isChecked();
  ViewerBytes = ChunkViewerText(Entry, Session.Files, Options);
  Rich1->setPlainText(ViewerDisplayText(ViewerBytes));
}

void TChunkPanel::ViewerChkChange_Cmd(QAction* Sender) {
  // The item's check mark has already flipped as it was chosen.
  (void)Sender;
  // Only the texts follow: the preview's picture or sound stays as it is.
  const std::vector<int> Rows = SelectedRows();
  const TChunkEntry* Entry = Rows.size() == 1 ? EntryOfRow(Rows.front()) : nullptr;
  if (!Entry)
    return;
  ShowInViewer(*Entry);
  Preview->SetViewerText(Rich1->toPlainText());
  ShowRowMatch(Rows.front());
}

// ---- search of the chunks' bytes -------------------------------------------------------------

void TChunkPanel::StartContents(std::vector<TChunkRow> Rows, TSortKey SortedBy) {
  ContentsWanted = false;
  ShownParts = WantedParts;
  {
    TUpdatesOff BulkUpdate(Chunk_ListView);
    ChunkListModel->BeginMatches();
  }
  ClearViewer();
  ShowSortIndicator();
  SetColumnShown(kMatchColumn, true);
  Chunk_ListView->scrollToTop();
  Host->SetStatus(FoundText(0, ThousandsSeparator));
  Contents->Start(ShownParts, std::move(Rows), SortedBy);
  ShowContentProgress();
  ContentTimer->start();
}

void TChunkPanel::ShowMatches(std::vector<TContentHit> Hits, TSortKey SortedBy) {
  ChunkListModel->AddMatches(Hits, SortedBy);
  Host->SetStatus(FoundText(static_cast<size_t>(ChunkListModel->rowCount()), ThousandsSeparator));
}

void TChunkPanel::ShowContentProgress() {
  const std::optional<TContentStageProgress> Now = Contents->Progress();
  if (!Now)
    return;
  const std::string& Separator = ThousandsSeparator;
  Search_Progress->setText(QString::fromStdString(
      "Reading chunks: " + GroupThousands(Now->Chunks, Separator) + " of " +
      GroupThousands(Now->TotalChunks, Separator) + ", " + Mebibytes(Now->Bytes, Separator) +
      " of " + Mebibytes(Now->TotalBytes, Separator)));
}

void TChunkPanel::EndContents(const TContentStageEnd& End) {
  ContentTimer->stop();
  const std::string& Separator = ThousandsSeparator;
  std::string Text =
      (End.Cancelled ? "Stopped after " : "Read ") + GroupThousands(End.Chunks, Separator) +
      (End.Chunks == 1 ? " chunk, " : " chunks, ") + Mebibytes(End.Bytes, Separator) +
      (End.Cancelled ? ": the rows found so far" : "");
  if (!End.MissingFiles.empty()) {
    std::string Numbers;
    for (uint8_t File : End.MissingFiles)
      Numbers += (Numbers.empty() ? "" : ", ") + RdbFileName(File);
    Text += "; not read: the chunks of " + Numbers +
            (End.MissingFiles.size() == 1 ? ", which is" : ", which are") + " not open";
  }
  Search_Progress->setText(QString::fromStdString(Text));
  Host->SetStatus(FoundText(static_cast<size_t>(ChunkListModel->rowCount()), Separator));
}

bool TChunkPanel::StopContents() {
  if (ContentsWanted && Search->Pending()) {
    // Still finding the chunks to read: nothing is listed for the query yet.
    Search->Stop();
    ContentsWanted = false;
    Search_Progress->setText(QStringLiteral("Stopped before reading"));
    return true;
  }
  return Contents->Finish();
}

void TChunkPanel::ShowRowMatch(int Row) {
  const std::optional<uint32_t> Match = ChunkListModel->MatchOfRow(Row);
  const TChunkEntry* Entry = EntryOfRow(Row);
  if (!Match || !Entry || !Session.Files.FileFor(Entry->FileNumber))
    return;
  const uint64_t Length = ContentMatchLength(ShownParts, Contents->Source(), *Entry, *Match);
  THexView* Hex = Preview->Hex();
  Hex->GoToOffset(*Match);
  Hex->SetSelection(*Match, *Match + Length - 1);
  // The Text tab shows the chunk from its content (or its header) and at most its first
  // 64 KiB: a match outside that is not in it.
  if (!EnableViewer1->isChecked())
    return;
  const TFileRange Range = IncludeHeader1->isChecked() ? StoredRange(*Entry) : ContentRange(*Entry);
  const uint64_t At = uint64_t{Entry->Offset} + *Match;
  if (At < Range.Start || At - Range.Start >= ViewerBytes.size())
    return;
  const size_t From = static_cast<size_t>(At - Range.Start);
  const size_t To = static_cast<size_t>(std::min<uint64_t>(From + Length, ViewerBytes.size()));
  // A CR LF pair is one line break in the viewer when it keeps the text's formatting.
  auto Shown = [this](size_t Byte) {
    size_t Pairs = 0;
    if (PreserveTextFmt1->isChecked())
      for (size_t i = 0; i + 1 < Byte; ++i)
        Pairs += ViewerBytes[i] == '\r' && ViewerBytes[i + 1] == '\n' ? 1 : 0;
    return static_cast<int>(Byte - Pairs);
  };
  QTextCursor Cursor(Rich1->document());
  Cursor.setPosition(Shown(From));
  Cursor.setPosition(Shown(To), QTextCursor::KeepAnchor);
  Rich1->setTextCursor(Cursor);
  Rich1->ensureCursorVisible();
}
