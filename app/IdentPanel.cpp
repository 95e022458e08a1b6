#include "app/IdentPanel.h"

#include "catalogue/ChunkEntry.h"
#include "app/FormLooks.h"
#include "app/IdentList.h"
#include "session/Comparison.h"

#include <QKeyEvent>
#include <QListView>
#include <unordered_set>

TIdentPanel::TIdentPanel(const TCatalogue& TheCatalogue, const TIdentNameTable& Names,
                         QWidget* ViewParent, QObject* Parent)
    : QObject(Parent), Catalogue(TheCatalogue) {
  setObjectName(QStringLiteral("IdentPanel"));
  Ident_List = new QListView(ViewParent);
  Ident_List->setObjectName(QStringLiteral("Ident_List"));
  IdentListModel = new TIdentListModel(IdentSummaries, Names, this);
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
          &TIdentPanel::OnSelectionChanged);
  Ident_List->installEventFilter(this);
  Ident_List->viewport()->installEventFilter(this);
}

bool TIdentPanel::eventFilter(QObject* Watched, QEvent* Event) {
  if (ChoosingAttached)
    return QObject::eventFilter(Watched, Event);
  // Busy: the highlight stays on the ident whose chunks are listed. Scrolling, Tab and Esc
  // (which the busy host has seen already) still work.
  switch (Event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
    return Watched == Ident_List->viewport();
  case QEvent::KeyPress: {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    return Watched == Ident_List && Key != Qt::Key_Tab && Key != Qt::Key_Backtab &&
           Key != Qt::Key_Escape;
  }
  default:
    return QObject::eventFilter(Watched, Event);
  }
}

void TIdentPanel::Rebuild() {
  IdentSummaries = BuildIdentSummary(Catalogue);
  CatalogueIdents = IdentSummaries.size();
  AddSnapshotOnlyIdents();
  Rebuilding = true; // selecting the first item is not a click
  IdentListModel->Refill();
  if (!IdentSummaries.empty())
    Ident_List->setCurrentIndex(IdentListModel->index(0));
  Rebuilding = false;
  Ident_List_Click();
}

void TIdentPanel::Clear() {
  IdentSummaries.clear();
  CatalogueIdents = 0;
  IdentListModel->Refill();
  Ident_List->viewport()->update();
}

void TIdentPanel::AddSnapshotOnlyIdents() {
  if (!Compared)
    return;
  std::unordered_set<uint32_t> Listed;
  Listed.reserve(CatalogueIdents);
  for (size_t i = 0; i < CatalogueIdents; ++i)
    Listed.insert(IdentSummaries[i].Ident);
  for (const TIdentChanges& Changes : Compared->Idents)
    if (!Changes.Removed.empty() && Listed.count(Changes.Ident) == 0)
      IdentSummaries.push_back({Changes.Ident, 0, 0});
}

void TIdentPanel::SetComparison(const TComparison* Comparison) {
  const QModelIndexList Selected = Ident_List->selectionModel()->selectedRows();
  const std::optional<uint32_t> Chosen =
      Selected.isEmpty()
          ? std::nullopt
          : std::optional<uint32_t>(IdentListModel->Summary(Selected.front().row()).Ident);
  Compared = Comparison;
  IdentListModel->SetComparison(Comparison);
  IdentSummaries.resize(CatalogueIdents);
  AddSnapshotOnlyIdents();
  Rebuilding = true; // the ident listed stays chosen: no click
  IdentListModel->Refill();
  bool Kept = false;
  for (size_t Row = 0; Chosen && Row < IdentSummaries.size() && !Kept; ++Row)
    if (IdentSummaries[Row].Ident == *Chosen) {
      Ident_List->setCurrentIndex(IdentListModel->index(static_cast<int>(Row)));
      Kept = true;
    }
  // An ident only the snapshot had has gone with it: the first one is chosen, as after a scan.
  if (Chosen && !Kept && !IdentSummaries.empty())
    Ident_List->setCurrentIndex(IdentListModel->index(0));
  Rebuilding = false;
  if (Chosen && !Kept)
    Ident_List_Click();
  Ident_List->viewport()->update();
}

void TIdentPanel::OnSelectionChanged() {
  if (ChoosingAttached && !Rebuilding)
    Ident_List_Click();
}

void TIdentPanel::Ident_List_Click() {
  // The selected item, not the current one: a key press selects the new item before it
  // becomes current.
  const QModelIndexList Selected = Ident_List->selectionModel()->selectedRows();
  if (Selected.isEmpty())
    return;
  const TIdentSummary& Summary = IdentListModel->Summary(Selected.front().row());
  emit IdentChosen(Summary.Ident, Summary.Count);
}
