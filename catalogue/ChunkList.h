#pragma once
// The chunk list's rows: one row per catalogue entry of one ident, with its eight column texts
// built when the row is added, and the list's sort. The window's list model and tolvane-cli's
// "list" both sit on this.

#include "BusyHost.h"
#include "ChunkEntry.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TFileNameTable;

// The columns in display order; column 0 is the row's caption.
enum TChunkColumn : int {
  ccRdb,
  ccOffset,
  ccIndex,
  ccSize,
  ccExt,
  ccHdr,
  ccSkip,
  ccFilename,
};
constexpr int kChunkColumnCount = 8;

constexpr std::array<const char*, kChunkColumnCount> kChunkColumnCaptions = {
    "RDB", "Offset", "Index", "Size", "Ext", "Hdr", "Skip", "Filename"};

// A fill of more entries than this shows progress in busy mode.
constexpr int32_t kChunkListBusyThreshold = 1000;

// One row: the catalogue index and the eight texts, fixed when the row is made (only a probe
// changes "Ext", "Hdr" and "Skip" afterwards). The texts are kept back to back in one string,
// which keeps a row small and cheap to make: a fill makes hundreds of thousands of them.
class TChunkRow {
public:
  int32_t EntryIndex = 0; // the row's only link to the catalogue

  TChunkRow() = default;
  TChunkRow(int32_t Index, const TChunkEntry& Entry, const TFileNameTable& Names,
            const std::string& ThousandsSeparator);

  std::string_view Text(int Column) const; // empty for a column that does not exist
  void SetText(int Column, std::string_view Text);

private:
  std::string Joined;
  std::array<uint32_t, kChunkColumnCount> Ends{}; // where each column's text ends in Joined
};

struct TChunkList {
  std::vector<TChunkRow> Rows;
  // Column index + 1, negative for descending; 0 (and magnitudes beyond 8) keep catalogue order.
  int32_t SortKey = 0;
};

// Value in decimal with its digits grouped by threes, Separator between the groups.
std::string GroupThousands(uint64_t Value, const std::string& Separator);

// The eight texts of an entry's row, as TChunkRow makes them.
std::array<std::string, kChunkColumnCount> ChunkRowTexts(const TChunkEntry& Entry,
                                                         const TFileNameTable& Names,
                                                         const std::string& ThousandsSeparator);

// After a probe: sets "Ext", "Hdr" and "Skip" again from the entry.
void RefreshChunkRow(TChunkRow& Row, const TChunkEntry& Entry);

// Replaces the rows with one row per valid catalogue entry of Ident, in catalogue order, then
// sorts them with List.SortKey. Count is the ident's entry count from its summary: above 1000
// the fill runs in busy mode with Count as the maximum. Esc ends the walk early with the status
// "Chunk Adding Aborted"; the rows added so far stay and are sorted. False when aborted.
bool FillChunkList(TChunkList& List, const TCatalogue& Catalogue, const TFileNameTable& Names,
                   uint32_t Ident, int32_t Count, const std::string& ThousandsSeparator,
                   TBusyHost& Host);

// The comparison of two rows under SortKey, the sign of SortKey applied: negative when A goes
// before B, positive when after, zero when the keys are equal. Numeric columns compare the
// catalogue entries, the text columns the rows' texts. Keys naming no column give 0.
int CompareChunkRows(const TChunkRow& A, const TChunkRow& B, const TCatalogue& Catalogue,
                     int32_t SortKey);

// Orders the rows by SortKey. Rows whose keys are equal stay in catalogue order (ascending) or
// its exact reverse (descending), so a descending sort is the ascending one turned around. A key
// that names no column puts the rows back in catalogue order.
void SortChunkRows(std::vector<TChunkRow>& Rows, const TCatalogue& Catalogue, int32_t SortKey);

// The key after a click on Column's header: the same column again turns the order around,
// another column sorts ascending by it.
int32_t ColumnClickSortKey(int32_t SortKey, int Column);

// Texts compared byte by byte with a to z taken as A to Z; a prefix goes first.
int CompareTextNoCase(std::string_view A, std::string_view B);
