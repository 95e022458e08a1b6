#include "app/ChunkListModel.h"

#include "catalogue/ChunkRowsText.h"
#include "support/BusyHost.h"
#include "app/TextCodec.h"

#include <QHash>
#include <utility>

Qt::Alignment ChunkColumnAlignment(int Column) {
  if (Column < 0 || Column >= kFoundColumnCount)
    return Qt::AlignLeft;
  switch (kChunkColumns[static_cast<size_t>(Column)].Alignment) {
  case TColumnAlignment::Right:
    return Qt::AlignRight;
  case TColumnAlignment::Centre:
    return Qt::AlignHCenter;
  default:
    return Qt::AlignLeft;
  }
}

TChunkListModel::TChunkListModel(const TCatalogue& Catalogue, const TFileNameTable& Names,
                                 std::string ThousandsSeparator, QObject* Parent)
    : QAbstractTableModel(Parent), Catalogue(Catalogue), Names(Names),
      ThousandsSeparator(std::move(ThousandsSeparator)) {}

int TChunkListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(List.Rows.size());
}

int TChunkListModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : kFoundColumnCount;
}

QVariant TChunkListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() < 0 || static_cast<size_t>(Index.row()) >= List.Rows.size())
    return {};
  const TChunkRow& Row = List.Rows[static_cast<size_t>(Index.row())];
  switch (Role) {
  case Qt::DisplayRole: {
    if (Row.EntryIndex < 0 || static_cast<size_t>(Row.EntryIndex) >= Catalogue.ChunkEntries.size())
      return {};
    const std::string Text =
        ChunkRowText(Catalogue.ChunkEntries[static_cast<size_t>(Row.EntryIndex)], Index.column(),
                     Names, ThousandsSeparator);
    // The size carries the locale's separator (UTF-8); the other texts are the archive's
    // single bytes.
    return Index.column() == ccSize ? FromAnsi(Text) : FromCp1252(Text);
  }
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(ChunkColumnAlignment(Index.column()) | Qt::AlignVCenter);
  case EntryIndexRole:
    return Row.EntryIndex;
  default:
    return {};
  }
}

QVariant TChunkListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= kFoundColumnCount)
    return {};
  switch (Role) {
  case Qt::DisplayRole:
    return QString::fromLatin1(kChunkColumns[static_cast<size_t>(Section)].Caption);
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(ChunkColumnAlignment(Section) | Qt::AlignVCenter);
  default:
    return {};
  }
}

Qt::ItemFlags TChunkListModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TChunkListModel::sort(int Column, Qt::SortOrder Order) {
  if (Column < 0 || Column >= kFoundColumnCount)
    return;
  SortByKey(TSortKey{Column, Order == Qt::DescendingOrder});
}

bool TChunkListModel::Fill(uint32_t Ident, int32_t Count, TBusyHost& Host) {
  // The rows are made aside: the fill pumps events in busy mode, and whatever runs then (a
  // dump, a click on a row) keeps working on the list as it stands.
  TChunkList Filled;
  Filled.SortKey = List.SortKey;
  const bool Completed = FillChunkList(Filled, Catalogue, Names, Ident, Count, Host);
  // A header click during the fill chose another order: the last one chosen applies.
  if (Filled.SortKey != List.SortKey)
    SortChunkRows(Filled.Rows, Catalogue, Names, List.SortKey);
  beginResetModel();
  List.Rows = std::move(Filled.Rows);
  endResetModel();
  return Completed;
}

void TChunkListModel::ShowRows(std::vector<TChunkRow> Rows, TSortKey SortedBy) {
  // A header click while the rows were being found chose another order.
  if (SortedBy != List.SortKey)
    SortChunkRows(Rows, Catalogue, Names, List.SortKey);
  beginResetModel();
  List.Rows = std::move(Rows);
  endResetModel();
}

void TChunkListModel::Clear() {
  beginResetModel();
  List.Rows.clear();
  List.Rows.shrink_to_fit();
  endResetModel();
}

void TChunkListModel::SortByKey(TSortKey Key) {
  List.SortKey = Key;
  if (List.Rows.empty())
    return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Every row's catalogue index is unique in the list: it tells where a row went.
  const QModelIndexList Persistent = persistentIndexList();
  std::vector<int32_t> EntryOfPersistent;
  EntryOfPersistent.reserve(static_cast<size_t>(Persistent.size()));
  for (const QModelIndex& Index : Persistent)
    EntryOfPersistent.push_back(EntryIndex(Index.row()));

  SortChunkRows(List.Rows, Catalogue, Names, Key);

  if (!Persistent.isEmpty()) {
    QHash<int32_t, int> RowOfEntry;
    RowOfEntry.reserve(static_cast<qsizetype>(List.Rows.size()));
    for (size_t Row = 0; Row < List.Rows.size(); ++Row)
      RowOfEntry.insert(List.Rows[Row].EntryIndex, static_cast<int>(Row));
    QModelIndexList Moved;
    Moved.reserve(Persistent.size());
    for (qsizetype i = 0; i < Persistent.size(); ++i) {
      const auto Found = RowOfEntry.constFind(EntryOfPersistent[static_cast<size_t>(i)]);
      Moved.push_back(Found == RowOfEntry.cend() ? QModelIndex()
                                                 : index(*Found, Persistent[i].column()));
    }
    changePersistentIndexList(Persistent, Moved);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int32_t TChunkListModel::EntryIndex(int Row) const {
  if (Row < 0 || static_cast<size_t>(Row) >= List.Rows.size())
    return -1;
  return List.Rows[static_cast<size_t>(Row)].EntryIndex;
}

void TChunkListModel::RefreshRow(int Row) {
  if (EntryIndex(Row) < 0)
    return;
  emit dataChanged(index(Row, ccExt), index(Row, ccSkip), {Qt::DisplayRole});
}

std::string TChunkListModel::RowLines(const std::vector<int>& Rows,
                                      std::span<const int> Columns) const {
  std::string Lines;
  for (int Row : Rows)
    if (Row >= 0 && static_cast<size_t>(Row) < List.Rows.size())
      AppendChunkRowLine(Lines, Catalogue, List.Rows[static_cast<size_t>(Row)].EntryIndex, Columns,
                         Names, ThousandsSeparator);
  return Lines;
}
