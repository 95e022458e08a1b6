/*
 * Shows the pictures among the chunk list's rows as a grid of thumbnails, through a filter proxy
 * over the list's own model. Scrolling, resizing and row changes each schedule one fresh request
 * list for the thumbnail loader, and the delegate paints what the loader holds by then. Rows never
 * probed are probed in batches, and each finished batch schedules the next, so pictures join the
 * grid as they are found. The two selections are copied into each other under the flag Syncing,
 * which keeps a copy from setting off the copy back. The proxy has a source only while the widget
 * is shown.
 */
#include "app/Gallery.h"
#include "app/BackgroundProbes.h"

#include "app/ChunkDumpActions.h"
#include "app/ChunkListModel.h"
#include "app/ChunkPanel.h"
#include "app/ChunkRowsCopy.h"
#include "app/TextCodec.h"
#include "app/Thumbnails.h"
#include "catalogue/ChunkEntry.h"
#include "catalogue/RdbFiles.h"
#include "ident/FileNameTable.h"
#include "preview/PictureTable.h"
#include "session/Session.h"
#include "support/QeFuncLib.h"

#include <QAction>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr int kCellPadding = 6;

// A thumbnail in its square, the name under it; a grey square until the thumbnail is made, and
// a red mark on it for a picture that cannot be shown.
class TThumbnailDelegate : public QStyledItemDelegate {
public:
  TThumbnailDelegate(TGallery& Gallery) : QStyledItemDelegate(&Gallery), Gallery(Gallery) {}

  // Must give the same size as the grid cell set in LayOut. At a side of 128 that is 128 + 2 * 6 =
  // 140 wide, and 140 plus the text height plus 2 high.
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex&) const override {
    const int Side = Gallery.Side();
    return {Side + 2 * kCellPadding,
            Side + 2 * kCellPadding + Option.fontMetrics.height() + 2};
  }

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override {
    const int Side = Gallery.Side();
    const QRect Cell = Option.rect;
    // The view paints its cells with one painter, so the antialiasing, brush and pens set below
    // have to be undone before the next cell.
    Painter->save();
    if (Option.state & QStyle::State_Selected)
      Painter->fillRect(Cell.adjusted(1, 1, -1, -1), Option.palette.highlight());
    const QRect Box(Cell.left() + (Cell.width() - Side) / 2, Cell.top() + kCellPadding, Side,
                    Side);
    const TChunkEntry* Entry = Gallery.Model().EntryOf(Index);
    // There are three cases: null while no thumbnail has been made, a thumbnail with an image, and
    // one with a null image, which stands for a picture that could not be made and carries its
    // error text.
    const TThumbnail* Thumb =
        Entry ? Gallery.Loader().Find(ThumbnailKeyOf(*Entry, Side)) : nullptr;
    const bool Removed = Index.data(TChunkListModel::RemovedRole).toBool(); // never decoded
    if (Thumb && !Thumb->Image.isNull()) {
      // An image smaller than the box is centred in it: one of 128 by 64 in a side of 128 starts
      // (128 - 64) / 2 = 32 pixels below the top of the box.
      const QSize Size = Thumb->Image.size();
      const QPoint At(Box.left() + (Side - Size.width()) / 2,
                      Box.top() + (Side - Size.height()) / 2);
      Painter->drawImage(At, Thumb->Image);
    } else {
      Painter->fillRect(Box, QColor(200, 200, 200));
      Painter->setPen(QColor(170, 170, 170));
      Painter->drawRect(Box.adjusted(0, 0, -1, -1));
      if (Thumb || Removed) {
        // The mark grows with the side but not below 12 pixels: 12 for a side of 64, 25 for 128
        // and 51 for 256. The cross inside it is inset by a quarter of that, 3, 6 and 12 pixels.
        const int Mark = std::max(12, Side / 5);
        const QRect Spot(Box.center().x() - Mark / 2, Box.center().y() - Mark / 2, Mark, Mark);
        Painter->setRenderHint(QPainter::Antialiasing);
        Painter->setBrush(QColor(190, 30, 30));
        Painter->setPen(Qt::NoPen);
        Painter->drawEllipse(Spot);
        Painter->setPen(QPen(Qt::white, std::max(2, Mark / 6)));
        const int In = Mark / 4;
        Painter->drawLine(Spot.topLeft() + QPoint(In, In), Spot.bottomRight() - QPoint(In, In));
        Painter->drawLine(Spot.topRight() + QPoint(-In, In), Spot.bottomLeft() + QPoint(In, -In));
      }
    }
    const QRect Text(Cell.left() + 2, Box.bottom() + 2, Cell.width() - 4,
                     Option.fontMetrics.height());
    // Set in either case, as the branch above may have left a grey or white pen.
    Painter->setPen(Option.palette.color(
        Option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    Painter->setFont(Option.font);
    Painter->drawText(Text, Qt::AlignHCenter | Qt::AlignTop,
                      Option.fontMetrics.elidedText(Index.data(Qt::DisplayRole).toString(),
                                                    Qt::ElideMiddle, Text.width()));
    Painter->restore();
  }

private:
  TGallery& Gallery;
};

// Gives IDENT:ID when the table has no name for the entry. Otherwise gives the name, whole or cut
// to the part after its last slash of either kind.
QString NameOrSelector(const TChunkEntry& Entry, const TFileNameTable& Names, bool Whole) {
  const std::string_view Name = Names.LookupFileNameView(Entry.Ident, Entry.Id);
  if (Name.empty())
    return QStringLiteral("%1:%2").arg(Entry.Ident).arg(Entry.Id);
  QString Text = FromCp1252(std::string(Name));
  if (!Whole) {
    // lastIndexOf gives -1 when there is no slash, so Slash + 1 is then 0 and the name stays
    // whole. With both kinds present the later one counts: "a\b/c.tga" becomes "c.tga".
    const qsizetype Slash = std::max(Text.lastIndexOf(QLatin1Char('/')),
                                     Text.lastIndexOf(QLatin1Char('\\')));
    Text = Text.mid(Slash + 1);
  }
  return Text;
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

TGalleryModel::TGalleryModel(TChunkListModel& TheRows, const TCatalogue& TheCatalogue,
                             const TFileNameTable& TheNames, QObject* Parent)
    : QSortFilterProxyModel(Parent), Rows(TheRows), Catalogue(TheCatalogue), Names(TheNames) {
  // A row probed later (selected in the list) comes in as its data changes.
  setDynamicSortFilter(true);
}

// Setting the source resets the proxy, and the view loses its selection and current index with it,
// so a call that would change nothing is stopped here.
void TGalleryModel::SetActive(bool Active) {
  if (Active != (sourceModel() == &Rows))
    setSourceModel(Active ? &Rows : nullptr);
}

// Gives a pointer into the catalogue itself, or null when the row's entry index is negative or not
// below the count of valid entries. Callers have to expect the null.
const TChunkEntry* TGalleryModel::EntryOfSourceRow(int Row) const {
  const int32_t Index = Rows.EntryIndex(Row);
  if (Index < 0 || static_cast<size_t>(Index) >= Catalogue.ValidCount())
    return nullptr;
  return &Catalogue.ChunkEntries[static_cast<size_t>(Index)];
}

// Index must be one of this proxy's, not one of the list's. A removed row is shown but has no
// catalogue entry, so a valid index can still give null.
const TChunkEntry* TGalleryModel::EntryOf(const QModelIndex& Index) const {
  if (!Index.isValid())
    return nullptr;
  return EntryOfSourceRow(mapToSource(Index).row());
}

bool TGalleryModel::filterAcceptsRow(int SourceRow, const QModelIndex&) const {
  const TChunkEntry* Entry = EntryOfSourceRow(SourceRow);
  if (!Entry) // a removed row of a comparison: shown, as a picture that cannot be decoded
    Entry = Rows.RemovedEntry(SourceRow);
  return Entry && PictureFormatOf(*Entry);
}

// Side has to follow the gallery's own side: thumbnails are found by entry and side together, and
// with an old side the tool tip would look up the wrong one.
void TGalleryModel::SetLoader(TThumbnailLoader* TheLoader, int TheSide) {
  Loader = TheLoader;
  Side = TheSide;
}

QVariant TGalleryModel::data(const QModelIndex& Index, int Role) const {
  if (Index.column() != 0 || (Role != Qt::DisplayRole && Role != Qt::ToolTipRole))
    return QSortFilterProxyModel::data(Index, Role);
  const TChunkEntry* Entry = EntryOf(Index);
  // Tested before the null entry below, since a removed row would otherwise come out with no text
  // at all.
  if (Index.isValid() && Rows.IsRemovedRow(mapToSource(Index).row()))
    return Role == Qt::DisplayRole ? QStringLiteral("removed")
                                   : QStringLiteral("removed: no bytes now");
  if (!Entry)
    return {};
  if (Role == Qt::DisplayRole)
    return NameOrSelector(*Entry, Names, false);
  QString Tip = NameOrSelector(*Entry, Names, true);
  // A nameless entry already has IDENT:ID as its whole tip, and a second line would only repeat
  // it. For ident 5 and id 77 the tip is "5:77" without a name, and the name followed by "5:77" on
  // its own line with one.
  if (!Tip.startsWith(QString::number(Entry->Ident) + QLatin1Char(':')))
    Tip += QStringLiteral("\n%1:%2").arg(Entry->Ident).arg(Entry->Id);
  if (Loader)
    if (const TThumbnail* Thumb = Loader->Find(ThumbnailKeyOf(*Entry, Side));
        Thumb && Thumb->Image.isNull())
      Tip += QLatin1Char('\n') + Thumb->Error;
  return Tip;
}

// Without its source the proxy has no rows, and the subtraction would report the whole list as
// hidden, so the count is then 0.
int TGalleryModel::HiddenCount() const {
  return sourceModel() == &Rows ? Rows.rowCount() - rowCount() : 0;
}

// Walks the whole list on each call, so it is best asked for seldom; ShowCount does so at most
// once a turn, and only when rows are hidden.
int TGalleryModel::UnprobedCount() const {
  if (sourceModel() != &Rows)
    return 0;
  int Count = 0;
  const int RowCount = Rows.rowCount();
  for (int Row = 0; Row < RowCount; ++Row)
    if (const TChunkEntry* Entry = EntryOfSourceRow(Row); Entry && !IsProbed(*Entry))
      ++Count;
  return Count;
}

// ---- view -----------------------------------------------------------------------------------

TGallery::TGallery(TChunkPanel& ThePanel, TSession& TheSession, QWidget* Parent,
                   size_t CacheBytes)
    : QWidget(Parent), Panel(ThePanel), Session(TheSession) {
  setObjectName(QStringLiteral("Gallery"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Count = new QLabel(this);
  Count->setObjectName(QStringLiteral("Gallery_Count"));
  Count->setTextFormat(Qt::PlainText);
  Count->setContentsMargins(4, 2, 4, 2);
  Grid = new QListView(this);
  Grid->setObjectName(QStringLiteral("Gallery_View"));
  Layout->addWidget(Count);
  Layout->addWidget(Grid, 1);

  Thumbs = new TThumbnailLoader(CacheBytes, this);
  Probes = new TBackgroundProbes(Session, [this] { ScheduleProbes(); }, this);
  Pictures = new TGalleryModel(Panel.Model(), Session.Catalogue, Session.FileNames, this);
  Pictures->SetLoader(Thumbs, ThumbSide);
  // Makes the view's selection model, so it has to come before the connect to selectionChanged
  // below. SetActive later swaps the proxy's source and not the view's model, so that connection
  // lasts.
  Grid->setModel(Pictures);
  Grid->setItemDelegate(new TThumbnailDelegate(*this));
  Grid->setViewMode(QListView::IconMode);
  Grid->setMovement(QListView::Static);
  Grid->setResizeMode(QListView::Adjust);
  Grid->setFlow(QListView::LeftToRight);
  Grid->setWrapping(true);
  // The view may take one item's size for all of them, because the size depends only on the side
  // and the font.
  Grid->setUniformItemSizes(true);
  Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  Grid->setDragEnabled(false);
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  Grid->setPalette(Panel.View()->palette());
  Grid->setFont(Panel.View()->font());
  LayOut();

  // The repaint makes the delegate look its thumbnails up again; nothing is stored in the model
  // when one arrives.
  connect(Thumbs, &TThumbnailLoader::Ready, Grid->viewport(), [this] {
    Grid->viewport()->update();
  });
  connect(Grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &TGallery::ScheduleWanted);
  const auto Changed = [this] {
    ScheduleWanted();
    UpdateCount();
  };
  // New rows in the list: they are probed from the top.
  connect(&Panel.Model(), &QAbstractItemModel::modelReset, this, &TGallery::RestartProbes);
  connect(&Panel.Model(), &QAbstractItemModel::layoutChanged, this, &TGallery::RestartProbes);
  connect(Pictures, &QAbstractItemModel::modelReset, this, Changed);
  connect(Pictures, &QAbstractItemModel::layoutChanged, this, Changed);
  connect(Pictures, &QAbstractItemModel::rowsInserted, this, Changed);
  connect(Pictures, &QAbstractItemModel::rowsRemoved, this, Changed);
  connect(Grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TGallery::ToList);
  connect(Panel.View()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TGallery::FromList);
  connect(Grid, &QAbstractItemView::doubleClicked, this,
          [this] { Panel.Dumps().DumpChunks_Click(nullptr); });
  connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& Position) {
    // The menu is owned here and goes once exec returns. For a scroll area the signal's position
    // is in viewport coordinates, hence the mapping through the viewport.
    const std::unique_ptr<QMenu> Menu(Panel.RowsCopy().MakeContextMenu(Grid));
    Menu->exec(Grid->viewport()->mapToGlobal(Position));
  });
  // Two filters are needed: key presses arrive at the view, while the resize that changes the
  // visible cells arrives at its viewport.
  Grid->installEventFilter(this);
  Grid->viewport()->installEventFilter(this);
  UpdateCount();
}

TGallery::~TGallery() = default;

// A side that is already set or is not in kSides is ignored. The scroll position is in pixels and
// means other rows once the cells change size, so the current item is scrolled back into view
// after the new layout.
void TGallery::SetSide(int Side) {
  if (Side == ThumbSide || std::find(std::begin(kSides), std::end(kSides), Side) == std::end(kSides))
    return;
  const QModelIndex Current = Grid->currentIndex();
  ThumbSide = Side;
  Pictures->SetLoader(Thumbs, ThumbSide);
  LayOut();
  if (Current.isValid())
    Grid->scrollTo(Current);
  ScheduleWanted();
}

// Has to run after each change of the side or the font, as the cell size comes from both. With a
// side of 128 and text 16 high a cell is 158 high, and one scroll step is 158 / 4 = 39 pixels.
void TGallery::LayOut() {
  const QFontMetrics Metrics(Grid->font());
  Grid->setGridSize({ThumbSide + 2 * kCellPadding,
                     ThumbSide + 2 * kCellPadding + Metrics.height() + 2});
  Grid->verticalScrollBar()->setSingleStep(Grid->gridSize().height() / 4);
  Grid->doItemsLayout();
}

void TGallery::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // The reset empties this selection, not the list's.
  Syncing = true;
  Pictures->SetActive(true);
  Syncing = false;
  // The list's font and colours as the settings have made them since.
  Grid->setPalette(Panel.View()->palette());
  if (Grid->font() != Panel.View()->font()) {
    Grid->setFont(Panel.View()->font());
    LayOut();
  }
  // Must come after SetActive: until the proxy has its source, no row of the list maps to a row
  // here and the selection would come over empty.
  FromList();
  if (Grid->currentIndex().isValid())
    Grid->scrollTo(Grid->currentIndex());
  UpdateCount();
  ScheduleWanted();
  ScheduleProbes();
}

void TGallery::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  // Set so that detaching the source cannot empty the list's selection by way of ToList.
  Syncing = true;
  Pictures->SetActive(false);
  Syncing = false;
  Thumbs->Want({});
  Probes->Stop(); // taken up again from its first row when shown
}

bool TGallery::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Grid->viewport() && Event->type() == QEvent::Resize)
    ScheduleWanted();
  if (Watched == Grid && Event->type() == QEvent::KeyPress) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
      Panel.Dumps().DumpChunks_Click(nullptr);
      return true;
    }
    // Page Up and Page Down go a screen of lines, in the same column (the view's own step
    // stops short in a grid of a few columns).
    if ((Key->key() == Qt::Key_PageDown || Key->key() == Qt::Key_PageUp) &&
        Key->modifiers() == Qt::NoModifier && Pictures->rowCount() > 0) {
      const QSize Cell = Grid->gridSize();
      // With a viewport of 600 by 500 and cells of 140 by 158 there are 4 cells to a line and 3
      // whole lines, so a page is 12 rows: from row 5 to row 17, both in column 1. With no current
      // item the row is -1, which counts as row 0.
      const int PerLine = std::max(1, Grid->viewport()->width() / std::max(1, Cell.width()));
      const int Lines = std::max(1, Grid->viewport()->height() / std::max(1, Cell.height()));
      const int From = std::max(0, Grid->currentIndex().row());
      const int Step = (Key->key() == Qt::Key_PageDown ? 1 : -1) * Lines * PerLine;
      int To = From + Step;
      // A step past either end goes to the last or the first picture, and the column is then not
      // kept.
      if (To < 0 || To >= Pictures->rowCount())
        To = Step > 0 ? Pictures->rowCount() - 1 : 0;
      Grid->setCurrentIndex(Pictures->index(To, 0));
      Grid->scrollTo(Grid->currentIndex());
      return true;
    }
    // Ctrl+C copies the rows, as in the list (not the view's own copy of a name).
    if (Key->matches(QKeySequence::Copy)) {
      // The key is used up even when the action is missing or disabled, so the view's own copy
      // does not run in its place.
      if (auto* Copy = Panel.findChild<QAction*>(QStringLiteral("CopyRows1")); Copy && Copy->isEnabled())
        Copy->trigger();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

// Scheduled is held by reference until the timer fires, so it must be a member of this object. The
// timer has this object as its context and does not fire once it is gone.
void TGallery::OncePerTurn(bool& Scheduled, void (TGallery::*Step)()) {
  if (std::exchange(Scheduled, true))
    return;
  QTimer::singleShot(0, this, [this, &Scheduled, Step] {
    // Cleared before the step runs, so that a step which asks for itself again gets another turn
    // instead of being dropped.
    Scheduled = false;
    (this->*Step)();
  });
}

void TGallery::ScheduleWanted() {
  // However many scroll steps came in the turn.
  OncePerTurn(WantScheduled, &TGallery::AskForWanted);
}

void TGallery::AskForWanted() {
  if (!isVisible()) {
    Thumbs->Want({});
    return;
  }
  const int Total = Pictures->rowCount();
  const QSize Cell = Grid->gridSize();
  if (Total == 0 || Cell.isEmpty()) {
    Thumbs->Want({});
    return;
  }
  const QRect Port = Grid->viewport()->rect();
  // Worked out from the grid instead of asking the view for each item, so it has to match the way
  // the view wraps its lines. With 4 cells to a line, 10 pictures make (10 + 3) / 4 = 3 lines.
  const int PerLine = std::max(1, Port.width() / Cell.width());
  const int Lines = (Total + PerLine - 1) / PerLine;
  const int Top = Grid->verticalScrollBar()->value();
  // With cells 158 high, a scroll value of 400 and a viewport 500 high, the lines run from 400 /
  // 158 = 2 to 900 / 158 = 5, cut-off lines included, and Page is 4.
  const int FirstLine = std::clamp(Top / Cell.height(), 0, Lines - 1);
  const int LastLine = std::clamp((Top + Port.height()) / Cell.height(), 0, Lines - 1);
  const int Page = LastLine - FirstLine + 1;
  std::vector<int> Order;
  // Lines outside the grid are skipped, so the loops below may run past both ends, and a last line
  // that is not full stops at Total.
  auto AddLine = [&](int Line) {
    if (Line < 0 || Line >= Lines)
      return;
    for (int Row = Line * PerLine; Row < std::min(Total, (Line + 1) * PerLine); ++Row)
      Order.push_back(Row);
  };
  for (int Line = FirstLine; Line <= LastLine; ++Line)
    AddLine(Line);
  // Then a page either way, the lines nearest the screen first, the next page down before the
  // one up (the way a scroll usually goes on).
  for (int Step = 1; Step <= Page; ++Step) {
    AddLine(LastLine + Step);
    AddLine(FirstLine - Step);
  }
  std::vector<TThumbnailRequest> Requests;
  Requests.reserve(Order.size());
  // One handle of each data file for the requests of this call, taken anew each time so that
  // the thumbnails follow the files the window has open.
  std::array<std::shared_ptr<const TQeFile>, kMaxRdbFiles> Shared;
  std::array<bool, kMaxRdbFiles> Taken{};
  for (int Row : Order) {
    const TChunkEntry* Entry = Pictures->EntryOf(Pictures->index(Row, 0));
    if (!Entry)
      continue;
    // Taken is kept apart from the handle, so a file whose handle came back null is not asked for
    // again in this call. An entry with a file number out of range is still requested, with a null
    // handle.
    if (Entry->FileNumber < kMaxRdbFiles && !Taken[Entry->FileNumber]) {
      Taken[Entry->FileNumber] = true;
      Shared[Entry->FileNumber] = Session.Files.Share(Entry->FileNumber);
    }
    Requests.push_back({ThumbnailKeyOf(*Entry, ThumbSide), *Entry,
                        Entry->FileNumber < kMaxRdbFiles ? Shared[Entry->FileNumber] : nullptr});
  }
  Thumbs->Want(std::move(Requests));
}

void TGallery::ScheduleProbes() {
  if (isVisible())
    OncePerTurn(ProbeScheduled, &TGallery::ProbeNextBatch);
}

void TGallery::RestartProbes() {
  Probes->Stop(); // its rows are not the list's any more
  ProbeCursor = 0;
  ScheduleProbes();
}

void TGallery::ProbeNextBatch() {
  // A running batch schedules the next one itself when it delivers, so nothing is lost by leaving
  // here.
  if (!isVisible() || Probes->Running())
    return;
  // Not while a command's loop runs (busy mode disables the Dump items): a scan may be
  // rewriting the catalogue under the rows.
  if (!Panel.Dumps().DumpChunksItem()->isEnabled()) {
    // Goes through ScheduleProbes, which does nothing while the gallery is hidden, so the polling
    // ends there and showEvent starts it again.
    QTimer::singleShot(100, this, &TGallery::ScheduleProbes);
    return;
  }
  const TChunkListModel& Rows = Panel.Model();
  const int RowCount = Rows.rowCount();
  const auto Unprobed = [&](int Row) {
    const int32_t Index = Rows.EntryIndex(Row);
    return Index >= 0 && static_cast<size_t>(Index) < Session.Catalogue.ValidCount() &&
           !IsProbed(Session.Catalogue.ChunkEntries[static_cast<size_t>(Index)]);
  };
  while (ProbeCursor < RowCount && !Unprobed(ProbeCursor))
    ++ProbeCursor;
  if (ProbeCursor >= RowCount)
    return;
  const int First = ProbeCursor;
  int End = First;
  std::vector<int32_t> Indices;
  // The limit counts rows to probe, not rows passed. If every second row from 0 on is unprobed,
  // 2048 indices are reached at row 4094 and End is 4095. The row at First is unprobed, so a batch
  // is never empty.
  for (; End < RowCount && Indices.size() < kProbeBatchRows; ++End)
    if (Unprobed(End))
      Indices.push_back(Rows.EntryIndex(End));
  Probes->Probe(std::move(Indices), [this, First, End](const std::vector<int32_t>& Probed) {
    // Moved only on delivery, so a batch stopped before that is taken again from First. It moves
    // even when nothing was probed, since the same rows would otherwise be tried again without
    // end.
    ProbeCursor = End;
    if (!Probed.empty())
      Panel.Model().RefreshRows(First, End - 1);
    UpdateCount();
    ScheduleProbes();
  });
}

void TGallery::UpdateCount() {
  OncePerTurn(CountScheduled, &TGallery::ShowCount);
}

// One picture with three hidden rows, two of them unprobed, reads "1 picture; 3 other chunks
// hidden (2 not probed yet: Scan Headers probes them)".
void TGallery::ShowCount() {
  const std::string Separator = Panel.ThousandsSeparatorText();
  const int Shown = Pictures->rowCount();
  const int Hidden = Pictures->HiddenCount();
  QString Text = QString::fromStdString(GroupThousands(static_cast<uint64_t>(Shown), Separator)) +
                 (Shown == 1 ? QStringLiteral(" picture") : QStringLiteral(" pictures"));
  if (Hidden > 0) {
    Text += QStringLiteral("; %1 other %2 hidden")
                .arg(QString::fromStdString(GroupThousands(static_cast<uint64_t>(Hidden), Separator)),
                     Hidden == 1 ? QStringLiteral("chunk") : QStringLiteral("chunks"));
    if (const int Unprobed = Pictures->UnprobedCount(); Unprobed > 0)
      Text += QStringLiteral(" (%1 not probed yet: Scan Headers probes them)")
                  .arg(QString::fromStdString(
                      GroupThousands(static_cast<uint64_t>(Unprobed), Separator)));
  }
  Count->setText(Text);
}

// Rows the filter hides have no place here and are left out. The rest are sorted by their place in
// the grid and joined into runs, so 3, 4, 5 and 9 become the ranges 3 to 5 and 9 to 9.
void TGallery::FromList() {
  if (Syncing || !isVisible())
    return;
  QItemSelectionModel* List = Panel.View()->selectionModel();
  QItemSelection Selection;
  int First = -1, Last = -1;
  auto Close = [&] {
    if (First >= 0)
      Selection.select(Pictures->index(First, 0), Pictures->index(Last, 0));
    First = -1;
  };
  std::vector<int> Rows;
  for (const QItemSelectionRange& Range : List->selection())
    for (int Row = Range.top(); Row <= Range.bottom(); ++Row)
      if (const QModelIndex Shown = Pictures->mapFromSource(Panel.Model().index(Row, 0));
          Shown.isValid())
        Rows.push_back(Shown.row());
  std::sort(Rows.begin(), Rows.end());
  // A row can come up more than once, as the list's selection may hold separate ranges for its
  // columns.
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  for (int Row : Rows) {
    if (First >= 0 && Row == Last + 1) {
      Last = Row;
      continue;
    }
    Close();
    First = Last = Row;
  }
  Close();
  Syncing = true;
  const QModelIndex Current = Pictures->mapFromSource(
      Panel.Model().index(Panel.View()->currentIndex().row(), 0));
  if (Current.isValid())
    Grid->selectionModel()->setCurrentIndex(Current, QItemSelectionModel::NoUpdate);
  // An empty selection is passed on too, and clears the grid.
  Grid->selectionModel()->select(Selection, QItemSelectionModel::ClearAndSelect);
  Syncing = false;
}

// Makes the list's selection exactly that of the grid: rows selected in the list but hidden by the
// filter lose their selection once the user selects something here.
void TGallery::ToList() {
  if (Syncing)
    return;
  std::vector<int> Rows;
  for (const QItemSelectionRange& Range : Grid->selectionModel()->selection())
    for (int Row = Range.top(); Row <= Range.bottom(); ++Row)
      Rows.push_back(Pictures->mapToSource(Pictures->index(Row, 0)).row());
  std::sort(Rows.begin(), Rows.end());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  const int LastColumn = Panel.Model().columnCount() - 1;
  QItemSelection Selection;
  // Each pass takes one run of neighbouring rows, over all columns. For rows 2, 3, 4 and 8 the
  // first pass selects 2 to 4 and sets i to 3, and the second selects 8 alone.
  for (size_t i = 0; i < Rows.size();) {
    size_t j = i;
    while (j + 1 < Rows.size() && Rows[j + 1] == Rows[j] + 1)
      ++j;
    Selection.select(Panel.Model().index(Rows[i], 0), Panel.Model().index(Rows[j], LastColumn));
    i = j + 1;
  }
  Syncing = true;
  // The current row first: the list shows the row that has just become selected or current.
  const QModelIndex Current = Pictures->mapToSource(Grid->currentIndex());
  QItemSelectionModel* List = Panel.View()->selectionModel();
  if (Current.isValid())
    List->setCurrentIndex(Current, QItemSelectionModel::NoUpdate);
  List->select(Selection, QItemSelectionModel::ClearAndSelect);
  Syncing = false;
}
