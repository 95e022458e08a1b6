#pragma once
// The ident list at work: one item per ident of the catalogue, rebuilt after a scan or a
// load; choosing an item (by mouse or keyboard) asks the chunk list to fill for that ident.

#include "ident/IdentNames.h"
#include "catalogue/IdentSummary.h"

#include <QObject>
#include <vector>

class QListView;
class QWidget;
class TIdentListModel;
struct TCatalogue;
struct TComparison;

class TIdentPanel : public QObject {
  Q_OBJECT
public:
  // Creates the list (Ident_List) in ViewParent, over Catalogue and named by Names.
  TIdentPanel(const TCatalogue& Catalogue, const TIdentNameTable& Names, QWidget* ViewParent,
              QObject* Parent);

  // Rebuilds the summaries from the catalogue, refills the list, selects its first item and
  // chooses it.
  void Rebuild();
  // No items, no summaries.
  void Clear();
  // While comparing (Comparison not null), each item says how many of its chunks changed, and
  // the idents only the snapshot has are listed after the others, with no entries now. The
  // selected ident stays selected, and is not chosen again. The comparison must outlive its
  // use here: none is set before it goes.
  void SetComparison(const TComparison* Comparison);
  // While detached (busy mode), the list takes no click or key that would move its highlight,
  // and a change of the selection chooses nothing.
  void SetChoosingAttached(bool Attached) { ChoosingAttached = Attached; }

  const std::vector<TIdentSummary>& Summaries() const { return IdentSummaries; }
  QListView* View() const { return Ident_List; }
  const TIdentListModel& Model() const { return *IdentListModel; }

public slots:
  // Chooses the selected ident; the list's click.
  void Ident_List_Click();

signals:
  // An ident with Count entries was chosen: the chunk list fills for it.
  void IdentChosen(quint32 Ident, qint32 Count);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void OnSelectionChanged();

  // Appends the idents that only the compared snapshot has.
  void AddSnapshotOnlyIdents();

  const TCatalogue& Catalogue;
  const TComparison* Compared = nullptr;
  std::vector<TIdentSummary> IdentSummaries;
  size_t CatalogueIdents = 0; // the summaries of the catalogue; the rest: snapshot-only idents
  QListView* Ident_List;
  TIdentListModel* IdentListModel;
  bool ChoosingAttached = true;
  bool Rebuilding = false;
};
