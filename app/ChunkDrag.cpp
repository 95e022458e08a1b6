#include "app/ChunkDrag.h"

#include "support/BusyHost.h"
#include "extract/ChunkDump.h"
#include "app/ChunkListModel.h"
#include "app/ChunkPanel.h"
#include "app/ChunkRowsCopy.h"
#include "app/TextCodec.h"
#include "session/Session.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeView>
#include <unordered_set>
#include <utility>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

constexpr char kStaleDragText[] =
    "The catalogue is out of date: the rows are dragged as text only (Dump Chunks asks first)";

// The same chunk of the same data file: what a rescan may have put elsewhere is not dumped.
bool SameChunk(const TChunkEntry& A, const TChunkEntry& B) {
  return A.Ident == B.Ident && A.Id == B.Id && A.FileNumber == B.FileNumber &&
         A.Offset == B.Offset && A.Size == B.Size;
}

} // namespace

TLazyUrlsMimeData::TLazyUrlsMimeData(std::function<QList<QUrl>()> Make)
    : MakeUrls(std::move(Make)) {}

QStringList TLazyUrlsMimeData::formats() const {
  QStringList Formats = QMimeData::formats();
  // The files first: a file manager takes the first format it knows.
  if (MakeUrls || !Urls.isEmpty())
    Formats.prepend(kUriList);
  return Formats;
}

QVariant TLazyUrlsMimeData::retrieveData(const QString& MimeType, QMetaType Type) const {
  if (MimeType != kUriList)
    return QMimeData::retrieveData(MimeType, Type);
  if (MakeUrls) {
    // Emptied before the work: a reader asking again meanwhile gets no second dump.
    const auto Make = std::exchange(MakeUrls, nullptr);
    for (const QUrl& Url : Make())
      Urls.push_back(Url);
  }
  return Urls; // QMimeData turns the list into the bytes a drop target reads
}

TChunkDrag::TChunkDrag(TChunkPanel& ThePanel, TSession& TheSession, QAction* TheDumpChunks1)
    : QObject(&ThePanel), Panel(ThePanel), Session(TheSession), DumpChunks1(TheDumpChunks1) {
  setObjectName(QStringLiteral("ChunkDrag"));
  RunDrag = [this](QMimeData* Data) { StartDrag(Data); };
  Panel.View()->viewport()->installEventFilter(this);
}

void TChunkDrag::StartDrag(QMimeData* Data) {
  auto* Drag = new QDrag(Panel.View()); // Qt deletes it when the drag is over
  Drag->setMimeData(Data);
  Drag->exec(Qt::CopyAction);
}

QMimeData* TChunkDrag::MakeMimeData() {
  const std::vector<int> Rows = Panel.SelectedRows();
  if (Rows.empty())
    return nullptr;
  std::vector<TDragged> Dragged;
  Dragged.reserve(Rows.size());
  for (int Row : Rows) {
    const int32_t Index = Panel.Model().EntryIndex(Row);
    if (Index >= 0 && static_cast<size_t>(Index) < Session.Catalogue.ValidCount())
      Dragged.push_back({Index, Session.Catalogue.ChunkEntries[static_cast<size_t>(Index)]});
  }
  std::function<QList<QUrl>()> MakeUrls;
  if (Session.CatalogueState().Freshness == TFreshness::Stale)
    Panel.BusyHost().SetStatus(kStaleDragText);
  else if (!Dragged.empty())
    // The data may outlive the list: X11 keeps it a while for a late reader.
    MakeUrls = [Self = QPointer<TChunkDrag>(this), Dragged = std::move(Dragged)] {
      return Self ? Self->DumpDragged(Dragged) : QList<QUrl>();
    };
  auto* Data = new TLazyUrlsMimeData(std::move(MakeUrls));
  Data->setText(ChunkRowsText(*Panel.View(), Rows));
  return Data;
}

QList<QUrl> TChunkDrag::DumpDragged(const std::vector<TDragged>& Dragged) {
  QList<QUrl> Urls;
  const TCatalogueChange Dumping(Session.CatalogueGuard); // dumps probe what they write
  TDumpSources Sources = Session.DumpSources();
  TDumpScratch Scratch;
  std::unordered_set<int32_t> Probed;
  // No busy mode and no pump: the drop target waits for the answer inside an event of its own.
  for (const TDragged& Item : Dragged) {
    if (static_cast<size_t>(Item.Index) >= Session.Catalogue.ValidCount())
      continue;
    const TChunkEntry& Entry = Session.Catalogue.ChunkEntries[static_cast<size_t>(Item.Index)];
    if (!SameChunk(Entry, Item.Entry))
      continue;
    if (Session.EnsureProbed(Item.Index))
      Probed.insert(Item.Index);
    const TDumpOutcome Outcome = DumpChunk(Entry, false, Sources, Panel.BusyHost(), Scratch);
    if (Outcome.Result == TDumpResult::Saved)
      Urls.push_back(QUrl::fromLocalFile(FromCorePath(Outcome.Path)));
  }
  // The rows of probed entries show their new "Ext", "Hdr" and "Skip".
  if (!Probed.empty())
    for (int Row = 0; Row < Panel.Model().rowCount(); ++Row)
      if (Probed.count(Panel.Model().EntryIndex(Row)) != 0)
        Panel.Model().RefreshRow(Row);
  return Urls;
}

bool TChunkDrag::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != Panel.View()->viewport())
    return QObject::eventFilter(Watched, Event);
  switch (Event->type()) {
  case QEvent::MouseButtonPress: {
    const auto* Mouse = static_cast<QMouseEvent*>(Event);
    PressPosition = Mouse->position().toPoint();
    const QModelIndex Pressed = Panel.View()->indexAt(PressPosition);
    // Ctrl and Shift change the selection: such a press never starts a drag.
    PressedOnSelected =
        Mouse->button() == Qt::LeftButton &&
        !(Mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) && Pressed.isValid() &&
        Panel.View()->selectionModel()->isRowSelected(Pressed.row(), Pressed.parent());
    return false;
  }
  case QEvent::MouseMove: {
    const auto* Mouse = static_cast<QMouseEvent*>(Event);
    if (!PressedOnSelected || !(Mouse->buttons() & Qt::LeftButton)) {
      PressedOnSelected = false;
      return false;
    }
    // Below the start distance the list would begin a new selection: the move is kept from it.
    if ((Mouse->position().toPoint() - PressPosition).manhattanLength() <
        QApplication::startDragDistance())
      return true;
    PressedOnSelected = false;
    if (DumpChunks1->isEnabled())
      if (QMimeData* Data = MakeMimeData())
        RunDrag(Data);
    return true;
  }
  case QEvent::MouseButtonRelease:
    PressedOnSelected = false;
    return false;
  default:
    return false;
  }
}
