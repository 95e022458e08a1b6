#include "IdentPanel.h"

#include "ChunkEntry.h"
#include "FormLooks.h"
#include "IdentList.h"

#include <QListView>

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
}

void TIdentPanel::Rebuild() {
  IdentSummaries = BuildIdentSummary(Catalogue);
  Rebuilding = true; // selecting the first item is not a click
  IdentListModel->Refill();
  if (!IdentSummaries.empty())
    Ident_List->setCurrentIndex(IdentListModel->index(0));
  Rebuilding = false;
  Ident_List_Click();
}

void TIdentPanel::Clear() {
  IdentSummaries.clear();
  IdentListModel->Refill();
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
