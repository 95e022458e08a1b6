#pragma once
// The ident list: a model over the ident summaries and the delegate that draws each item as
// two lines, 32 pixels high: the ident's name in bold, then its number, count and total size.

#include "ident/FileNameTable.h"
#include "ident/IdentNames.h"
#include "catalogue/IdentSummary.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

struct TComparison;

class TIdentListModel : public QAbstractListModel {
  Q_OBJECT
public:
  // ChangedRole: while comparing, the ident's added, removed and changed chunks (else 0).
  enum TRole { IdentRole = Qt::UserRole, CountRole, TotalSizeRole, ChangedRole };

  TIdentListModel(const std::vector<TIdentSummary>& Summaries, const TIdentNameTable& Names,
                  QObject* Parent = nullptr);

  // The summaries were replaced: every item is rebuilt.
  void Refill();
  // The comparison whose counts the items show (none: no counts); Refill follows.
  void SetComparison(const TComparison* Comparison) { Compared = Comparison; }
  int ChangedCount(uint32_t Ident) const;

  int rowCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;

  const TIdentSummary& Summary(int Row) const { return Summaries[static_cast<size_t>(Row)]; }
  const TIdentNameTable& IdentNames() const { return Names; }

private:
  const std::vector<TIdentSummary>& Summaries;
  const TIdentNameTable& Names;
  const TComparison* Compared = nullptr;
};

// The colours of an item, classic colour values.
constexpr uint32_t kIdentItemBack = 14474460;     // light grey
constexpr uint32_t kIdentItemSelected = 15780518; // light blue
constexpr uint32_t kIdentFileNames = 8396832;     // dark blue: the file-name table's ident
constexpr uint32_t kIdentUnknown = 3158144;       // dark red: an ident without a name
constexpr uint32_t kIdentText = 3158064;          // dark grey
constexpr uint32_t kIdentFocusFrame = kIdentText; // round the current item while focused
constexpr int kIdentItemHeight = 32;

// The second line: "1000010  (1)  1,234,567 b" with the given thousands separator.
QString IdentFiguresText(const TIdentSummary& Summary, const QString& ThousandsSeparator);
// What follows it while comparing: "  [3 changed]", or nothing for an ident without changes.
QString IdentChangesText(int Changed);
// The text colour of an item (classic colour value).
uint32_t IdentTextColor(uint32_t Ident, const std::string& Name);

class TIdentListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TIdentListDelegate(QObject* Parent = nullptr);

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

private:
  QString ThousandsSeparator;
};
