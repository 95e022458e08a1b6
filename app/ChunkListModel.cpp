#include "app/ChunkListModel.h"

#include "catalogue/ChunkRowsText.h"
#include "support/BusyHost.h"
#include "app/TextCodec.h"

#include "support/QeFuncLib.h"

#include <QHash>
#include <algorithm>
#include <utility>

std::string MatchText(uint32_t Match) {
  return "$" + IntToHex(Match, 8);
}

Qt::Alignment ChunkColumnAlignment(int Column) {
  if (Column == kMatchColumn)
    return Qt::AlignRight;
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
  return Parent.isValid() ? 0 : kFoundColumnCount + 1; // and "Match"
}

QVariant TChunkListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() < 0 || static_cast<size_t>(Index.row()) >= List.Rows.size())
    return {};
  const TChunkRow& Row = List.Rows[static_cast<size_t>(Index.row())];
  switch (Role) {
  case Qt::DisplayRole: {
    if (Row.EntryIndex < 0 || static_cast<size_t>(Row.EntryIndex) >= Catalogue.ChunkEntries.size())
      return {};
    if (Index.column() == kMatchColumn) {
      const std::optional<uint32_t> Match = MatchOfRow(Index.row());
      return Match ? QString::fromStdString(MatchText(*Match)) : QVariant();
    }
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
  if (Orientation != Qt::Horizontal || Section < 0 || Section > kMatchColumn)
    return {};
  switch (Role) {
  case Qt::DisplayRole:
    return Section == kMatchColumn
               ? QStringLiteral("Match")
               : QString::fromLatin1(kChunkColumns[static_cast<size_t>(Section)].Caption);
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
  EndMatches();
  List.Rows = std::move(Filled.Rows);
  endResetModel();
  return Completed;
}

void TChunkListModel::ShowRows(std::vector<TChunkRow> Rows, TSortKey SortedBy) {
  // A header click while the rows were being found chose another order.
  if (SortedBy != List.SortKey)
    SortChunkRows(Rows, Catalogue, Names, List.SortKey);
  beginResetModel();
  EndMatches();
  List.Rows = std::move(Rows);
  endResetModel();
}

void TChunkListModel::Clear() {
  beginResetModel();
  EndMatches();
  List.Rows.clear();
  List.Rows.shrink_to_fit();
  endResetModel();
}

void TChunkListModel::EndMatches() {
  Matching = false;
  Matches.clear();
  Matches.shrink_to_fit();
}

void TChunkListModel::BeginMatches() {
  beginResetModel();
  List.Rows.clear();
  Matching = true;
  Matches.assign(Catalogue.ChunkEntries.size(), 0);
  endResetModel();
}

void TChunkListModel::AddMatches(const std::vector<TContentHit>& Hits, TSortKey SortedBy) {
  if (!Matching)
    return;
  std::vector<TChunkRow> Added;
  Added.reserve(Hits.size());
  for (const TContentHit& Hit : Hits)
    if (Hit.EntryIndex >= 0 && static_cast<size_t>(Hit.EntryIndex) < Matches.size()) {
      // A chunk's size is 32 bits: so is every offset inside it.
      Matches[static_cast<size_t>(Hit.EntryIndex)] = static_cast<uint32_t>(Hit.Match);
      Added.push_back({Hit.EntryIndex});
    }
  if (Added.empty())
    return;
  // A header click while the batch was read chose another order.
  if (SortedBy != List.SortKey)
    SortChunkRows(Added, Catalogue, Names, List.SortKey);
  // The list's order as a whole: equal keys in catalogue order, or its reverse descending.
  const TSortKey Key = List.SortKey;
  const auto Before = [this, Key](const TChunkRow& A, const TChunkRow& B) {
    const int Order = CompareChunkRows(A, B, Catalogue, Names, Key);
    if (Order != 0)
      return Order < 0;
    return Key.NamesColumn() && Key.Descending ? A.EntryIndex > B.EntryIndex
                                               : A.EntryIndex < B.EntryIndex;
  };
  const auto Old = static_cast<int>(List.Rows.size());
  // Batches come in the list's order: they go below the rows there, unless the order changed.
  if (List.Rows.empty() || !Before(Added.front(), List.Rows.back())) {
    beginInsertRows({}, Old, Old + static_cast<int>(Added.size()) - 1);
    List.Rows.insert(List.Rows.end(), Added.begin(), Added.end());
    endInsertRows();
    return;
  }
  MoveRows([&] {
    List.Rows.insert(List.Rows.end(), Added.begin(), Added.end());
    std::inplace_merge(List.Rows.begin(), List.Rows.begin() + Old, List.Rows.end(), Before);
  });
}

std::optional<uint32_t> TChunkListModel::MatchOfRow(int Row) const {
  const int32_t Index = EntryIndex(Row);
  if (!Matching || Index < 0 || static_cast<size_t>(Index) >= Matches.size())
    return std::nullopt;
  return Matches[static_cast<size_t>(Index)];
}

void TChunkListModel::SortByKey(TSortKey Key) {
  List.SortKey = Key;
  if (List.Rows.empty())
    return;
  MoveRows([&] { SortChunkRows(List.Rows, Catalogue, Names, Key); });
}

void TChunkListModel::MoveRows(const std::function<void()>& Reorder) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Every row's catalogue index is unique in the list: it tells where a row went.
  const QModelIndexList Persistent = persistentIndexList();
  std::vector<int32_t> EntryOfPersistent;
  EntryOfPersistent.reserve(static_cast<size_t>(Persistent.size()));
  for (const QModelIndex& Index : Persistent)
    EntryOfPersistent.push_back(EntryIndex(Index.row()));

  Reorder();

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
  RefreshRows(Row, Row);
}

void TChunkListModel::RefreshRows(int First, int Last) {
  First = std::max(First, 0);
  Last = std::min(Last, rowCount() - 1);
  if (First > Last)
    return;
  emit dataChanged(index(First, ccExt), index(Last, ccSkip), {Qt::DisplayRole});
}

std::string TChunkListModel::RowLines(const std::vector<int>& Rows,
                                      std::span<const int> Columns) const {
  std::string Lines;
  const bool WithMatch = std::find(Columns.begin(), Columns.end(), kMatchColumn) != Columns.end();
  for (int Row : Rows) {
    if (Row < 0 || static_cast<size_t>(Row) >= List.Rows.size())
      continue;
    const int32_t Entry = List.Rows[static_cast<size_t>(Row)].EntryIndex;
    if (!WithMatch) {
      AppendChunkRowLine(Lines, Catalogue, Entry, Columns, Names, ThousandsSeparator);
      continue;
    }
    // "Match" is the model's own: its cell goes in where it stands among the columns.
    for (size_t i = 0; i < Columns.size(); ++i) {
      if (i > 0)
        Lines += '\t';
      if (Columns[i] == kMatchColumn) {
        if (const std::optional<uint32_t> Match = MatchOfRow(Row))
          Lines += MatchText(*Match);
        continue;
      }
      AppendChunkRowLine(Lines, Catalogue, Entry, Columns.subspan(i, 1), Names, ThousandsSeparator);
      Lines.pop_back(); // its line break
    }
    Lines += '\n';
  }
  return Lines;
}
