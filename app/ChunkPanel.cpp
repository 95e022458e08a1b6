#include "ChunkPanel.h"

#include "ChunkListModel.h"
#include "ChunkText.h"
#include "DesktopOpen.h"
#include "DumpCommands.h"
#include "FormTolvane.h"
#include "Probe.h"
#include "QeDialogs.h"
#include "SpecialExtractions.h"
#include "TextCodec.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTreeView>
#include <algorithm>
#include <unordered_map>

namespace {

// Updates of a widget off for a scope: the list's bulk update during a fill.
class TUpdatesOff {
public:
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

void ShowInvalidChunk() {
  ShowMessageBox(kInvalidChunkText, kInvalidChunkCaption, kMbIconError | kMbOk);
}

} // namespace

void SetupChunkListView(QTreeView* View) {
  View->setRootIsDecorated(false);
  View->setItemsExpandable(false);
  View->setUniformRowHeights(true);
  View->setSelectionMode(QAbstractItemView::ExtendedSelection);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  View->setAllColumnsShowFocus(true);
  View->setSortingEnabled(false); // the list sorts on a header click, by its own rules
  View->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QHeaderView* Header = View->header();
  Header->setSectionsClickable(true);
  Header->setSectionsMovable(false);
  Header->setStretchLastSection(false);
  Header->setSortIndicatorShown(true);
  Header->setSortIndicator(-1, Qt::AscendingOrder);
  KeepSelectionVisible(View);
}

void SetupViewer(QPlainTextEdit* Viewer) {
  Viewer->setReadOnly(true);
  Viewer->setUndoRedoEnabled(false);
  Viewer->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Viewer->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Viewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Viewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Viewer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Courier New is rarely installed here: any fixed-pitch face keeps the columns of a dump.
  QFont Font = Viewer->font();
  Font.setStyleHint(QFont::TypeWriter);
  Font.setFixedPitch(true);
  Viewer->setFont(Font);
  KeepSelectionVisible(Viewer);
}

QString ViewerDisplayText(const std::string& Text) {
  QString Shown = FromCp1252(Text);
  // The viewer breaks lines at CR LF, at CR and at LF alike; a text document takes CR and LF
  // each as a break of its own.
  Shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Shown;
}

TChunkPanel::TChunkPanel(TFormTolvane& Form, TChunkListModel& Model)
    : QObject(&Form), Host(&Form), Opener(new TDesktopOpener(this)), Form(Form), Model(Model) {
  setObjectName(QStringLiteral("ChunkPanel"));
  QTreeView* View = Form.Chunk_ListView;
  SetupChunkListView(View);
  SetupViewer(Form.Rich1);
  ShowSortIndicator();

  connect(&Form, &TFormTolvane::IdentChosen, this, &TChunkPanel::FillForIdent);
  connect(View->header(), &QHeaderView::sectionClicked, this,
          &TChunkPanel::Chunk_ListView_ColumnClick);
  connect(View->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TChunkPanel::Chunk_ListView_SelectItem);
  connect(View, &QAbstractItemView::doubleClicked, this, [this] { DumpChunks_Click(nullptr); });
  View->installEventFilter(this);

  connect(Form.DumpChunkAndRun1, &QAction::triggered, this, &TChunkPanel::DumpChunkAndRun_Click);
  connect(Form.DumpChunks1, &QAction::triggered, this,
          [this] { DumpChunks_Click(this->Form.DumpChunks1); });
  connect(Form.DumpRawChunks1, &QAction::triggered, this,
          [this] { DumpChunks_Click(this->Form.DumpRawChunks1); });
  connect(Form.DumpAllChunks1, &QAction::triggered, this, &TChunkPanel::DumpAllChunks_Click);
  connect(Form.ExtractSpecial1, &QAction::triggered, this, &TChunkPanel::ExtractSpecial1_Click);
  connect(Form.ExtractSpecial2, &QAction::triggered, this, &TChunkPanel::ExtractSpecial2_Click);
  for (QAction* Item : {Form.EnableViewer1, Form.PreserveTextFmt1, Form.IncludeHeader1})
    connect(Item, &QAction::triggered, this, [this, Item] { ViewerChkChange_Cmd(Item); });
  for (QAction* Item : {Form.DumpChunkAndRun1, Form.DumpChunks1, Form.DumpRawChunks1,
                        Form.DumpAllChunks1, Form.ExtractSpecial1, Form.ExtractSpecial2,
                        Form.EnableViewer1, Form.PreserveTextFmt1, Form.IncludeHeader1})
    Form.AttachItem(Item);
}

// ---- selection ------------------------------------------------------------------------------

std::vector<std::pair<int, int>> TChunkPanel::SelectedRowRanges() const {
  std::vector<std::pair<int, int>> Ranges;
  for (const QItemSelectionRange& Range : Form.Chunk_ListView->selectionModel()->selection())
    if (Range.isValid())
      Ranges.emplace_back(Range.top(), Range.bottom());
  std::sort(Ranges.begin(), Ranges.end());
  // Ranges of one selection may overlap (a row selected by two gestures): merge them.
  std::vector<std::pair<int, int>> Merged;
  for (const auto& Range : Ranges) {
    if (!Merged.empty() && Range.first <= Merged.back().second + 1)
      Merged.back().second = std::max(Merged.back().second, Range.second);
    else
      Merged.push_back(Range);
  }
  return Merged;
}

int TChunkPanel::SelectedCount() const {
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
    Entries.push_back(Model.EntryIndex(Row));
  return Entries;
}

void TChunkPanel::Chunk_ListView_SelectItem(const QItemSelection& Selected, const QItemSelection&) {
  const std::vector<int> Rows = SelectedRows();
  if (Rows.size() != 1) {
    Form.Rich1->clear();
    return;
  }
  // The row shown is the one that has just become selected, or the one clicked among several
  // selected rows (the click leaves it alone and deselects the others). A row merely left over
  // when the others were deselected with Ctrl keeps the viewer empty.
  const int Row = Rows.front();
  if (!Selected.contains(Model.index(Row, 0)) && Form.Chunk_ListView->currentIndex().row() != Row)
    return;
  ProbeRow(Row);
  const int32_t Entry = Model.EntryIndex(Row);
  if (Entry >= 0 && static_cast<size_t>(Entry) < Form.Session.Catalogue.ValidCount())
    ShowInViewer(Form.Session.Catalogue.ChunkEntries[static_cast<size_t>(Entry)]);
}

void TChunkPanel::ProbeRow(int Row) {
  if (Form.Session.EnsureProbed(Model.EntryIndex(Row)))
    Model.RefreshRow(Row);
}

bool TChunkPanel::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Form.Chunk_ListView && Event->type() == QEvent::KeyPress) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
      DumpChunks_Click(nullptr);
      return false; // the list's own handling of the key goes on
    }
    if (Key->key() == Qt::Key_A && (Key->modifiers() & Qt::ControlModifier)) {
      Form.Chunk_ListView->selectAll(); // every row in one go, one change of the selection
      return true;
    }
  }
  return QObject::eventFilter(Watched, Event);
}

// ---- filling and sorting --------------------------------------------------------------------

void TChunkPanel::FillForIdent(quint32 Ident, qint32 Count) {
  {
    // No repainting until the rows are in; the rows are made aside and put in at once.
    TUpdatesOff BulkUpdate(Form.Chunk_ListView);
    Model.Fill(Ident, Count, *Host);
  }
  ShowSortIndicator();
}

void TChunkPanel::Chunk_ListView_ColumnClick(int Column) {
  Model.SortByKey(Model.SortKey().Clicked(Column));
  ShowSortIndicator();
}

void TChunkPanel::ShowSortIndicator() {
  const TSortKey Key = Model.SortKey();
  QHeaderView* Header = Form.Chunk_ListView->header();
  if (Key.NamesColumn())
    Header->setSortIndicator(Key.Column, Key.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  else
    Header->setSortIndicator(-1, Qt::AscendingOrder); // catalogue order: no column named
}

// ---- viewer ---------------------------------------------------------------------------------

void TChunkPanel::ShowInViewer(const TChunkEntry& Entry) {
  TViewerOptions Options;
  Options.EnableViewer = Form.EnableViewer1->isChecked();
  Options.PreserveTextFormatting = Form.PreserveTextFmt1->isChecked();
  Options.IncludeHeader = Form.IncludeHeader1->isChecked();
  Form.Rich1->setPlainText(ViewerDisplayText(ChunkViewerText(Entry, Form.Session.Files, Options)));
}

void TChunkPanel::ViewerChkChange_Cmd(QAction* Sender) {
  // The item's check mark has already flipped as it was chosen.
  (void)Sender;
  const std::vector<int> Rows = SelectedRows();
  if (Rows.size() != 1)
    return;
  const int32_t Entry = Model.EntryIndex(Rows.front());
  if (Entry >= 0 && static_cast<size_t>(Entry) < Form.Session.Catalogue.ValidCount())
    ShowInViewer(Form.Session.Catalogue.ChunkEntries[static_cast<size_t>(Entry)]);
}

// ---- the Dump menu --------------------------------------------------------------------------

void TChunkPanel::DumpChunks_Click(QAction* Sender) {
  const std::vector<int> Rows = SelectedRows();
  if (Rows.empty())
    return;
  std::vector<int32_t> Selection;
  std::unordered_map<int32_t, int> RowOfEntry;
  Selection.reserve(Rows.size());
  for (int Row : Rows) {
    Selection.push_back(Model.EntryIndex(Row));
    RowOfEntry.emplace(Selection.back(), Row);
  }
  const bool Raw = Sender != nullptr && Sender == Form.DumpRawChunks1;
  TDumpSources Dump = Form.Session.DumpSources();
  // Entries are probed before any pump of the loop, so the rows are still where they were.
  DumpChunks(Form.Session.Catalogue, Selection, Raw, Dump, *Host,
             [this, &RowOfEntry](int32_t Entry) {
               const auto Found = RowOfEntry.find(Entry);
               if (Found != RowOfEntry.end())
                 Model.RefreshRow(Found->second);
             });
}

void TChunkPanel::DumpChunkAndRun_Click() {
  TDumpSources Dump = Form.Session.DumpSources();
  const TDumpAndRunOutcome Outcome =
      DumpChunkAndRun(Form.Session.Catalogue, SelectedEntries(), Dump, *Host);
  if (!Outcome.SingleItem || Outcome.Path.empty())
    return; // nothing was written: the dump has said why
  Opener->Open(Outcome.Path, [Path = Outcome.Path](const std::string& Failure) {
    if (!Failure.empty())
      ShowMessageBox(OpenFailedText(Path, Failure), "Error", kMbIconError | kMbOk);
  });
}

void TChunkPanel::DumpAllChunks_Click() {
  if (Form.Session.Catalogue.ValidCount() == 0)
    return;
  if (ShowMessageBox(kDumpAllQuestion, kDumpAllQuestionCaption, kMbIconWarning | kMbYesNo) !=
      kIdYes)
    return;
  TDumpSources Dump = Form.Session.DumpSources();
  DumpAllChunks(Form.Session.Catalogue, Dump, *Host);
}

void TChunkPanel::ExtractSpecial1_Click() {
  TDumpSources Dump = Form.Session.DumpSources();
  const TSpecialOutcome Outcome = ExportFileNameChunk(Form.Session.Catalogue, SelectedEntries(),
                                                      Dump, Form.Session.FileNames, *Host);
  if (Outcome.Result == TSpecialResult::InvalidChunk)
    ShowInvalidChunk();
}

void TChunkPanel::ExtractSpecial2_Click() {
  TDumpSources Dump = Form.Session.DumpSources();
  const TSpecialOutcome Outcome =
      SplitJpegChunk(Form.Session.Catalogue, SelectedEntries(), Dump, *Host);
  if (Outcome.Result == TSpecialResult::InvalidChunk)
    ShowInvalidChunk();
}
