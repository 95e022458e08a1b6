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

  const TCatalogue& Catalogue;
  std::vector<TIdentSummary> IdentSummaries;
  QListView* Ident_List;
  TIdentListModel* IdentListModel;
  bool ChoosingAttached = true;
  bool Rebuilding = false;
};
