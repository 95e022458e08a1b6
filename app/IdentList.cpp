/*
 * Feeds the ident list its items and paints them. The model keeps no copy: it answers from the
 * summaries and the name table it was given by reference, so both must outlive it, and Refill must
 * follow a change of the summaries. The delegate does not go through data(): it reads the summary,
 * name and change count from the model directly and draws two lines, worded and coloured by the
 * free functions here.
 */
#include "app/IdentList.h"

#include "catalogue/ChunkList.h"
#include "app/FontColor.h"
#include "support/QeFuncLib.h"
#include "app/TextCodec.h"
#include "support/UserLocale.h"
#include "session/Comparison.h"

#include <QApplication>
#include <QPainter>

TIdentListModel::TIdentListModel(const std::vector<TIdentSummary>& TheSummaries,
                                 const TIdentNameTable& TheNames, QObject* Parent)
    : QAbstractListModel(Parent), Summaries(TheSummaries), Names(TheNames) {}

// The reset comes after the summaries have changed. Views drop their selection and current item on
// it, so the caller has to select again.
void TIdentListModel::Refill() {
  beginResetModel();
  endResetModel();
}

// The list is flat: a valid parent is an item, and items have no children.
int TIdentListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(Summaries.size());
}

QVariant TIdentListModel::data(const QModelIndex& Index, int Role) const {
  // Summary() indexes the vector unchecked, so a row out of range is stopped here.
  if (!Index.isValid() || Index.row() < 0 || static_cast<size_t>(Index.row()) >= Summaries.size())
    return {};
  const TIdentSummary& S = Summary(Index.row());
  switch (Role) {
  case Qt::DisplayRole:
    return FromAnsi(Names.LookupIdentName(S.Ident));
  case IdentRole:
    return QVariant::fromValue<uint>(S.Ident);
  case CountRole:
    return S.Count;
  case TotalSizeRole:
    return QVariant::fromValue<qulonglong>(S.TotalSize);
  case ChangedRole:
    return ChangedCount(S.Ident);
  default:
    return {};
  }
}

// 0 without a comparison, and also when the lookup finds nothing for Ident.
int TIdentListModel::ChangedCount(uint32_t Ident) const {
  const TIdentChanges* Changes = Compared ? Compared->IdentChangesOf(Ident) : nullptr;
  return Changes ? Changes->Changed : 0;
}

QString IdentChangesText(int Changed) {
  return Changed > 0 ? QStringLiteral("  [%1 changed]").arg(Changed) : QString();
}

QString IdentFiguresText(const TIdentSummary& Summary, const QString& ThousandsSeparator) {
  return QString::number(Summary.Ident) + QStringLiteral("  (") + QString::number(Summary.Count) +
         QStringLiteral(")  ") +
         FromAnsi(GroupThousands(Summary.TotalSize, ThousandsSeparator.toStdString())) +
         QStringLiteral(" b");
}

// The ident is tested before the name, so the file-name table's ident keeps its colour even if it
// has no name.
uint32_t IdentTextColor(uint32_t Ident, const std::string& Name) {
  if (Ident == kFileNameTableIdent)
    return kIdentFileNames;
  if (Name == kUnknownIdentName)
    return kIdentUnknown;
  return kIdentText;
}

TIdentListDelegate::TIdentListDelegate(QObject* Parent)
    : QStyledItemDelegate(Parent),
      ThousandsSeparator(QString::fromStdString(UserThousandsSeparator())) {}

QSize TIdentListDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex&) const {
  return QSize(Option.rect.width(), kIdentItemHeight);
}

void TIdentListDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const {
  // With another model, a proxy included, the cast gives null and the item stays undrawn.
  const auto* Model = qobject_cast<const TIdentListModel*>(Index.model());
  if (!Model)
    return;
  const TIdentSummary& Summary = Model->Summary(Index.row());
  const std::string Name = Model->IdentNames().LookupIdentName(Summary.Ident);
  const bool Selected = (Option.state & QStyle::State_Selected) != 0;
  const QPalette& Palette = Option.palette;

  Painter->save();
  Painter->fillRect(Option.rect,
                    WinColorToQColor(Selected ? kIdentItemSelected : kIdentItemBack, Palette));
  Painter->setPen(WinColorToQColor(IdentTextColor(Summary.Ident, Name), Palette));

  // x is taken from the list's own left edge, whatever the item's rectangle says.
  const int Left = 3;
  const int Width = std::max(0, Option.rect.right() - Left);
  QFont Bold = Option.font;
  Bold.setBold(true);
  Painter->setFont(Bold);
  // The two lines take pixels 2 to 15 and 16 to 29 of the item's 32, which leaves two free above
  // and below.
  Painter->drawText(QRect(Left, Option.rect.top() + 2, Width, 14),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FromAnsi(Name));
  Painter->setFont(Option.font);
  Painter->drawText(QRect(Left, Option.rect.top() + 16, Width, 14),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    IdentFiguresText(Summary, ThousandsSeparator) +
                        IdentChangesText(Model->ChangedCount(Summary.Ident)));

  // A frame of its own: styles such as Fusion draw a focus rectangle only after a key moved
  // the focus, so a click into the list would show nothing.
  if (Option.state & QStyle::State_HasFocus) {
    Painter->setPen(WinColorToQColor(kIdentFocusFrame, Palette));
    Painter->setBrush(Qt::NoBrush);
    // The outline reaches one pixel past the given width and height, so the rectangle is made one
    // smaller to stay inside the item.
    Painter->drawRect(Option.rect.adjusted(0, 0, -1, -1));
  }
  Painter->restore();
}
