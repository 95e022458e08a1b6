#pragma once
// The chunk list's model: one row per catalogue index of the chosen ident (or of a search's
// result), eight columns and "Ident", which only a search across idents shows. The
// rows live in the core's TChunkList; a cell's text is made from its entry when the view asks,
// which it does only for the rows on screen, so 100,000 rows cost no more to show than 100.
// Sorting happens here, on the rows, with the core's order.

#include "catalogue/ChunkList.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TFileNameTable;
struct TBusyHost;

// A column's alignment from the column table, as Qt takes it.
Qt::Alignment ChunkColumnAlignment(int Column);

class TChunkListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TRole { EntryIndexRole = Qt::UserRole };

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
  // Replaces the rows with Rows (a search's result), which are in the order of SortedBy.
  void ShowRows(std::vector<TChunkRow> Rows, TSortKey SortedBy);
  // Removes every row.
  void Clear();

  TSortKey SortKey() const { return List.SortKey; }
  // Sets the key and orders the rows by it; selection and current row follow their rows.
  void SortByKey(TSortKey Key);

  // The catalogue index of a row, or -1 for a row that does not exist.
  int32_t EntryIndex(int Row) const;
  // Tells the view that "Ext", "Hdr" and "Skip" of Row changed with its entry, after a probe.
  void RefreshRow(int Row);

  const TChunkList& Rows() const { return List; }
  // Rows as lines of tab-separated UTF-8 text, the texts of Columns in that order, as
  // AppendChunkRowLine makes them; a row that does not exist is left out.
  std::string RowLines(const std::vector<int>& Rows, std::span<const int> Columns) const;

private:
  TChunkList List;
  const TCatalogue& Catalogue;
  const TFileNameTable& Names;
  const std::string ThousandsSeparator;
};
