/*
 * Feeds the chunk list view from two runs of rows: List.Rows, which index the current catalogue,
 * and below them Removed, which index the compared snapshot's. A row holds just an index; texts
 * are made from the entry when asked for. Fill, ShowRows, SetComparison, Clear and BeginMatches
 * replace the content inside a model reset, while AddMatches and SortByKey keep the rows and carry
 * persistent indexes along. List.SortKey is shared by them all: rows that were sorted by another
 * key while events ran are sorted again before they go in. AddMatches takes batches only after
 * BeginMatches, until one of the other replacements ends matching.
 */
#include "app/ChunkListModel.h"

#include "catalogue/ChunkRowsText.h"
#include "support/BusyHost.h"
#include "app/TextCodec.h"

#include "support/QeFuncLib.h"
#include "app/FontColor.h"
#include "session/Comparison.h"

#include <QHash>
#include <algorithm>
#include <utility>

// Padding to eight digits keeps the offsets lined up: 4096 gives $00001000.
std::string MatchText(uint32_t Match) {
  return "$" + IntToHex(Match, 8);
}

// "Match" and "Change" have no entry in kChunkColumns, so they are answered before the table is
// indexed. The range test then catches every other column outside the table.
Qt::Alignment ChunkColumnAlignment(int Column) {
  if (Column == kMatchColumn)
    return Qt::AlignRight;
  if (Column == kChangeColumn)
    return Qt::AlignLeft;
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

// A valid parent is a cell, and cells of a table have no children. The removed rows count too: 10
// current and 3 removed rows give 13.
int TChunkListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(List.Rows.size() + Removed.size());
}

int TChunkListModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : kFoundColumnCount + 2; // and "Match" and "Change"
}

QVariant TChunkListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() < 0 || Index.row() >= rowCount())
    return {};
  // Removed rows must be taken first: their index belongs to the snapshot's catalogue, and the
  // code below would look it up in the current one.
  if (const TChunkEntry* Entry = RemovedEntry(Index.row()))
    return RemovedData(*Entry, Index.column(), Role);
  // Reached by a row below List.Rows for which RemovedEntry found nothing; it stays blank instead
  // of indexing past the end.
  if (static_cast<size_t>(Index.row()) >= List.Rows.size())
    return {};
  const TChunkRow& Row = List.Rows[static_cast<size_t>(Index.row())];
  switch (Role) {
  case Qt::DisplayRole: {
    // Only the text needs the entry itself, so the index is checked against the catalogue here and
    // the other roles answer without it.
    if (Row.EntryIndex < 0 || static_cast<size_t>(Row.EntryIndex) >= Catalogue.ChunkEntries.size())
      return {};
    if (Index.column() == kChangeColumn)
      return QString::fromStdString(ChangeText(Index.row()));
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
  case RemovedRole:
    return false;
  default:
    return {};
  }
}

// Called only with an entry from RemovedEntry, which gives one only while Compared is set; that is
// why Compared is used here without a test. Names come from the snapshot as well, since the entry
// belongs to it.
QVariant TChunkListModel::RemovedData(const TChunkEntry& Entry, int Column, int Role) const {
  switch (Role) {
  case Qt::DisplayRole: {
    if (Column == kChangeColumn)
      return QString::fromStdString(DiffFlagsText(dfRemoved));
    if (Column == kMatchColumn)
      return {};
    const std::string Text =
        ChunkRowText(Entry, Column, Compared->Snapshot.Names, ThousandsSeparator);
    return Column == ccSize ? FromAnsi(Text) : FromCp1252(Text);
  }
  case Qt::ForegroundRole:
    return WinColorToQColor(kRemovedRowText, QPalette());
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(ChunkColumnAlignment(Column) | Qt::AlignVCenter);
  case EntryIndexRole:
    return -1; // no entry of the current catalogue
  case RemovedRole:
    return true;
  default:
    return {};
  }
}

QVariant TChunkListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section > kChangeColumn)
    return {};
  switch (Role) {
  case Qt::DisplayRole:
    if (Section == kChangeColumn)
      return QStringLiteral("Change");
    return Section == kMatchColumn
               ? QStringLiteral("Match")
               : QString::fromLatin1(kChunkColumns[static_cast<size_t>(Section)].Caption);
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(ChunkColumnAlignment(Section) | Qt::AlignVCenter);
  default:
    return {};
  }
}

// Saying that no item has children spares the view from asking each row for them.
Qt::ItemFlags TChunkListModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// "Match", "Change" and Qt's -1 for no column are ignored, and the key in force stays.
void TChunkListModel::sort(int Column, Qt::SortOrder Order) {
  if (Column < 0 || Column >= kFoundColumnCount)
    return;
  SortByKey(TSortKey{Column, Order == Qt::DescendingOrder});
}

bool TChunkListModel::Fill(uint32_t Ident, int32_t Count, TBusyHost& Host) {
  // The rows are made aside: the fill pumps events in busy mode, and whatever runs then (a
  // dump, a click on a row) keeps working on the list as it stands.
  TChunkList Filled;
  // The copy starts with the list's key, so comparing the two after the fill shows whether a
  // header click changed the order meanwhile.
  Filled.SortKey = List.SortKey;
  const bool Completed = FillChunkList(Filled, Catalogue, Names, Ident, Count, Host);
  // A header click during the fill chose another order: the last one chosen applies.
  if (Filled.SortKey != List.SortKey)
    SortChunkRows(Filled.Rows, Catalogue, Names, List.SortKey);
  // Found before the reset begins, because this too may enter busy mode; between beginResetModel
  // and endResetModel there is only the swap.
  std::vector<TChunkRow> IdentRemoved = RemovedRowsOf(Ident, Host);
  beginResetModel();
  EndMatches();
  List.Rows = std::move(Filled.Rows);
  Removed = std::move(IdentRemoved);
  endResetModel();
  return Completed;
}

// Without a comparison the removed rows are dropped, as there is no snapshot left for their
// indices to refer to. If the key changed, both runs are sorted again, each against its own
// catalogue.
void TChunkListModel::ShowRows(std::vector<TChunkRow> Rows, TSortKey SortedBy,
                               std::vector<TChunkRow> RemovedRows) {
  // A header click while the rows were being found chose another order.
  if (!Compared)
    RemovedRows.clear();
  if (SortedBy != List.SortKey) {
    SortChunkRows(Rows, Catalogue, Names, List.SortKey);
    SortRemoved(RemovedRows, List.SortKey);
  }
  beginResetModel();
  EndMatches();
  List.Rows = std::move(Rows);
  Removed = std::move(RemovedRows);
  endResetModel();
}

// The rows go in the same reset as the pointer changes, since removed rows index the snapshot they
// came from. The sort key stays; the caller has to fill the list again.
void TChunkListModel::SetComparison(const TComparison* Comparison) {
  beginResetModel();
  EndMatches();
  List.Rows.clear();
  Removed.clear();
  Compared = Comparison;
  endResetModel();
}

std::vector<TChunkRow> TChunkListModel::RemovedRowsOf(uint32_t Ident, TBusyHost& Host) const {
  std::vector<TChunkRow> Rows;
  const TIdentChanges* Changes = Compared ? Compared->IdentChangesOf(Ident) : nullptr;
  if (!Changes)
    return Rows;
  Rows.reserve(Changes->Removed.size());
  for (int32_t Index : Changes->Removed)
    Rows.push_back({Index});
  // As many as a fill shows progress for are sorted in busy mode too, as the fill sorts its own.
  const TBusyScope Busy(Host, Rows.size() > kChunkListBusyThreshold,
                        static_cast<int32_t>(Rows.size()));
  SortRemoved(Rows, List.SortKey);
  return Rows;
}

// Sorts against the snapshot's catalogue and names, which the indices refer to; the current ones
// would compare unrelated entries.
void TChunkListModel::SortRemoved(std::vector<TChunkRow>& Rows, TSortKey Key) const {
  if (Compared && !Rows.empty())
    SortChunkRows(Rows, Compared->Snapshot.Catalogue, Compared->Snapshot.Names, Key);
}

const TChunkEntry* TChunkListModel::RemovedEntry(int Row) const {
  const TRowEntry Entry = RowEntry(Row);
  if (Entry.Side != TRowSide::Snapshot || !Compared)
    return nullptr;
  return Compared->SnapshotEntry(Entry.Index);
}

std::string TChunkListModel::ChangeText(int Row) const {
  if (!Compared)
    return {};
  const TRowEntry Entry = RowEntry(Row);
  if (Entry.Index < 0)
    return {};
  return DiffFlagsText(Entry.Side == TRowSide::Snapshot ? uint8_t{dfRemoved}
                                                        : Compared->ChangeOf(Entry.Index));
}

// Sort key and comparison survive, so the next fill uses them again.
void TChunkListModel::Clear() {
  beginResetModel();
  EndMatches();
  List.Rows.clear();
  List.Rows.shrink_to_fit();
  Removed.clear();
  endResetModel();
}

// Each caller has a model reset open, so the view never sees the "Match" cells vanish from rows
// still listed.
void TChunkListModel::EndMatches() {
  Matching = false;
  Matches.clear();
  Matches.shrink_to_fit();
}

// Matches has one slot per catalogue entry, not per row, so sorting or merging rows never has to
// move an offset. A slot's 0 is no sign of a missing match, as 0 is also a valid offset; only rows
// that AddMatches has listed are shown.
void TChunkListModel::BeginMatches() {
  beginResetModel();
  List.Rows.clear();
  Removed.clear(); // a removed chunk has no bytes to match
  Matching = true;
  Matches.assign(Catalogue.ChunkEntries.size(), 0);
  endResetModel();
}

// A batch that arrives after matching ended is dropped. Hits whose index lies outside the
// catalogue as it was at BeginMatches are skipped.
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
  // An empty batch must not reach beginInsertRows, whose last row would then come before its
  // first.
  if (Added.empty())
    return;
  // A header click while the batch was read chose another order.
  if (SortedBy != List.SortKey)
    SortChunkRows(Added, Catalogue, Names, List.SortKey);
  // The list's order as a whole: equal keys in catalogue order, or its reverse descending.
  const TSortKey Key = List.SortKey;
  // Breaking ties by index leaves no two different entries equal, so the merge has one possible
  // result. With equal names at entries 7 and 12, ascending lists 7 first and descending 12.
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
    // The last row is inclusive: 50 hits after 200 rows are rows 200 to 249. Old is the end of the
    // whole list because Removed is empty while matching.
    beginInsertRows({}, Old, Old + static_cast<int>(Added.size()) - 1);
    List.Rows.insert(List.Rows.end(), Added.begin(), Added.end());
    endInsertRows();
    return;
  }
  // New rows may land between old ones, so the batch is appended and the two sorted runs, split at
  // Old, are merged. MoveRows keeps the selection on its entries.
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

// The key is stored even for an empty list, so that rows added later follow it. The two runs are
// sorted apart, which keeps removed rows at the bottom.
void TChunkListModel::SortByKey(TSortKey Key) {
  List.SortKey = Key;
  if (List.Rows.empty() && Removed.empty())
    return;
  MoveRows([&] {
    SortChunkRows(List.Rows, Catalogue, Names, Key);
    SortRemoved(Removed, Key);
  });
}

void TChunkListModel::MoveRows(const std::function<void()>& Reorder) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Every row's catalogue index is unique on its side of the list: it tells where a row went.
  const auto KeyOf = [](TRowEntry Entry) {
    // The side goes into bit 32 and the index below it: current entry 5 gives 5, snapshot entry 5
    // gives 4294967301. The cast to unsigned keeps an index of -1 from spreading its sign over the
    // side's bit.
    return (qint64{Entry.Side == TRowSide::Snapshot} << 32) | static_cast<uint32_t>(Entry.Index);
  };
  // Read after the signal above, since the selection model makes its persistent indexes in answer
  // to it. The keys have to be taken before Reorder, while the row numbers still name the old
  // rows.
  const QModelIndexList Persistent = persistentIndexList();
  std::vector<qint64> EntryOfPersistent;
  EntryOfPersistent.reserve(static_cast<size_t>(Persistent.size()));
  for (const QModelIndex& Index : Persistent)
    EntryOfPersistent.push_back(KeyOf(RowEntry(Index.row())));

  Reorder();

  if (!Persistent.isEmpty()) {
    QHash<qint64, int> RowOfEntry;
    // Counted after Reorder, which may have added rows.
    const int Rows = rowCount();
    RowOfEntry.reserve(Rows);
    for (int Row = 0; Row < Rows; ++Row)
      RowOfEntry.insert(KeyOf(RowEntry(Row)), Row);
    QModelIndexList Moved;
    Moved.reserve(Persistent.size());
    for (qsizetype i = 0; i < Persistent.size(); ++i) {
      const auto Found = RowOfEntry.constFind(EntryOfPersistent[static_cast<size_t>(i)]);
      // Moved must stay parallel to Persistent, so an entry that is no longer listed gets an
      // invalid index and is not left out.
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

TChunkListModel::TRowEntry TChunkListModel::RowEntry(int Row) const {
  if (Row < 0)
    return {};
  const auto At = static_cast<size_t>(Row);
  if (At < List.Rows.size())
    return {TRowSide::Current, List.Rows[At].EntryIndex};
  // The test above has ruled out smaller rows, so the subtraction cannot wrap. With 10 current and
  // 3 removed rows, row 11 is Removed[1] and row 13 does not exist.
  if (At - List.Rows.size() < Removed.size())
    return {TRowSide::Snapshot, Removed[At - List.Rows.size()].EntryIndex};
  return {};
}

void TChunkListModel::RefreshRow(int Row) {
  RefreshRows(Row, Row);
}

// The range is cut to the rows there are: -2 to 500 on ten rows becomes 0 to 9. On an empty list
// Last becomes -1 and nothing is sent.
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
  const bool WithOwn = std::any_of(Columns.begin(), Columns.end(), [](int Column) {
    return Column == kMatchColumn || Column == kChangeColumn;
  });
  for (int Row : Rows) {
    const TRowEntry Listed = RowEntry(Row);
    if (Listed.Index < 0)
      continue;
    // A removed row's cells come from the snapshot's entry and names.
    const bool Old = Listed.Side == TRowSide::Snapshot;
    if (Old && !Compared)
      continue;
    const TCatalogue& From = Old ? Compared->Snapshot.Catalogue : Catalogue;
    const TFileNameTable& NamesFrom = Old ? Compared->Snapshot.Names : Names;
    const int32_t Entry = Listed.Index;
    // Without the model's own columns the core makes the whole line in one call; otherwise the
    // line is put together cell by cell below.
    if (!WithOwn) {
      AppendChunkRowLine(Lines, From, Entry, Columns, NamesFrom, ThousandsSeparator);
      continue;
    }
    // "Match" and "Change" are the model's own: their cells go in where they stand.
    for (size_t i = 0; i < Columns.size(); ++i) {
      // The tab is written even when the cell turns out empty, so later cells stay in their
      // columns.
      if (i > 0)
        Lines += '\t';
      if (Columns[i] == kMatchColumn) {
        if (const std::optional<uint32_t> Match = MatchOfRow(Row))
          Lines += MatchText(*Match);
        continue;
      }
      if (Columns[i] == kChangeColumn) {
        Lines += ChangeText(Row);
        continue;
      }
      // One column at a time, as a span of length one; the call ends its text with a line break,
      // which has to go so that the row stays on one line.
      AppendChunkRowLine(Lines, From, Entry, Columns.subspan(i, 1), NamesFrom, ThousandsSeparator);
      Lines.pop_back(); // its line break
    }
    Lines += '\n';
  }
  return Lines;
}
