#pragma once
// The chunk list's model: one row per catalogue index of the chosen ident (or of a search's
// result), eight columns and "Ident", which only a search across idents shows. The
// rows live in the core's TChunkList; a cell's text is made from its entry when the view asks,
// which it does only for the rows on screen, so 100,000 rows cost no more to show than 100.
// Sorting happens here, on the rows, with the core's order.

#include "catalogue/ChunkList.h"
#include "search/ContentSearch.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TFileNameTable;
struct TBusyHost;
struct TComparison;

// "Match", after the list's own columns and "Ident": where in its chunk a content search found
// its first match. It has cells only while a content search's rows are listed.
constexpr int kMatchColumn = kFoundColumnCount;
constexpr int kMatchColumnWidth = 80;
// "Change", after "Match": what a comparison with a snapshot found for the row, empty for an
// unchanged one. It has cells only while a comparison is shown.
constexpr int kChangeColumn = kMatchColumn + 1;
constexpr int kChangeColumnWidth = 110;
// What greys a removed row's text.
constexpr uint32_t kRemovedRowText = 9474192; // $909090
// A match's offset as "Match" and tolvane-cli grep show it: "$" and eight hex digits.
std::string MatchText(uint32_t Match);

// A column's alignment from the column table, as Qt takes it.
Qt::Alignment ChunkColumnAlignment(int Column);

class TChunkListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TRole {
    EntryIndexRole = Qt::UserRole, // the current catalogue index; -1 for a removed row
    RemovedRole,                   // true for a row of the snapshot's catalogue
  };

  // Which catalogue a row's entry belongs to: the current one, or the compared snapshot's (a
  // removed entry, which has no bytes now).
  enum class TRowSide { Current, Snapshot };
  struct TRowEntry {
    TRowSide Side = TRowSide::Current;
    int32_t Index = -1; // in that side's catalogue; -1: no such row
  };

  // Catalogue is what the rows' indices refer to, Names gives the "Filename" column and
  // ThousandsSeparator groups the "Size" column's digits. The model owns its rows.
  TChunkListModel(const TCatalogue& Catalogue, const TFileNameTable& Names,
                  std::string ThousandsSeparator, QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // Qt's sort request, taken as the sort key of that column and order.
  void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

  // Replaces the rows with the entries of Ident, Count being its entry count (busy mode above
  // 1000). The view sees one reset when the fill is done, never a half-made list. Returns
  // false when Esc ended the fill; the rows added so far are shown.
  bool Fill(uint32_t Ident, int32_t Count, TBusyHost& Host);
  // Replaces the rows with Rows (a search's result), which are in the order of SortedBy, and
  // the removed entries Removed (snapshot catalogue indices) after them.
  void ShowRows(std::vector<TChunkRow> Rows, TSortKey SortedBy,
                std::vector<TChunkRow> Removed = {});
  // Removes every row.
  void Clear();
  // No rows, and "Match" ready for the rows of a content search, which come in batches.
  void BeginMatches();
  // Adds a batch of a content search's rows, each with its first match, in the order of
  // SortedBy; rows already listed stay where they are, as do the selection and the scroll.
  void AddMatches(const std::vector<TContentHit>& Hits, TSortKey SortedBy);
  bool ShowsMatches() const { return Matching; }
  // The offset of the first match in the chunk of Row, for the rows of a content search.
  std::optional<uint32_t> MatchOfRow(int Row) const;

  TSortKey SortKey() const { return List.SortKey; }
  // Sets the key and orders the rows by it; selection and current row follow their rows.
  void SortByKey(TSortKey Key);

  // The comparison whose changes the rows show, or none; the rows are cleared. It must outlive
  // its use here: the owner sets none before it goes.
  void SetComparison(const TComparison* Comparison);
  const TComparison* Comparison() const { return Compared; }

  // The current catalogue index of a row, or -1 for a removed row or one that does not exist.
  int32_t EntryIndex(int Row) const;
  TRowEntry RowEntry(int Row) const;
  bool IsRemovedRow(int Row) const { return RowEntry(Row).Side == TRowSide::Snapshot; }
  // The entry of a removed row, from the snapshot's catalogue; none for any other row.
  const TChunkEntry* RemovedEntry(int Row) const;
  // "Change" of a row: what the comparison found, empty without one or for an unchanged row.
  std::string ChangeText(int Row) const;
  int RemovedRowCount() const { return static_cast<int>(Removed.size()); }
  // Tells the view that "Ext", "Hdr" and "Skip" of Row changed with its entry, after a probe.
  void RefreshRow(int Row);
  // The same for the rows First to Last, in one change.
  void RefreshRows(int First, int Last);

  const TChunkList& Rows() const { return List; }
  // Rows as lines of tab-separated UTF-8 text, the texts of Columns in that order, as
  // AppendChunkRowLine makes them; a row that does not exist is left out.
  std::string RowLines(const std::vector<int>& Rows, std::span<const int> Columns) const;

private:
  // Reorders the rows by Reorder; selection and current row follow their rows.
  void MoveRows(const std::function<void()>& Reorder);
  void EndMatches();
  // The removed entries of Ident that the comparison has, in the list's order.
  std::vector<TChunkRow> RemovedRowsOf(uint32_t Ident, TBusyHost& Host) const;
  void SortRemoved(std::vector<TChunkRow>& Rows, TSortKey Key) const;
  QVariant RemovedData(const TChunkEntry& Entry, int Column, int Role) const;

  TChunkList List;
  std::vector<TChunkRow> Removed; // snapshot catalogue indices, listed after List.Rows
  const TComparison* Compared = nullptr;
  const TCatalogue& Catalogue;
  const TFileNameTable& Names;
  const std::string ThousandsSeparator;
  bool Matching = false;
  std::vector<uint32_t> Matches; // by catalogue index, while Matching
};
