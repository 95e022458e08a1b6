#pragma once
// The chunk list's rows: one row per catalogue entry of one ident, the eight column texts made
// from an entry, and the list's sort. The window's list model and tolvane-cli's
// "list" both sit on this.

#include "support/BusyHost.h"
#include "catalogue/ChunkEntry.h"
#include "catalogue/SortInSteps.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TFileNameTable;

// The columns in display order; column 0 is the row's caption. "Ident" is not one of the list's
// own: it is added where a search lists entries of every ident.
enum TChunkColumn : int {
  ccRdb,
  ccOffset,
  ccIndex,
  ccSize,
  ccExt,
  ccHdr,
  ccSkip,
  ccFilename,
  ccIdent,
};
constexpr int kChunkColumnCount = 8; // the list's own columns, as the settings keep them
constexpr int kFoundColumnCount = 9; // with "Ident"

enum class TColumnAlignment { Left, Right, Centre };

// What a column's cells hold: a number of the entry, which the list sorts by; a number whose
// digits the list sorts as text ("Skip": '12' before '8'); or a text.
enum class TColumnValue { Number, NumberSortedAsText, Text };

// What a column is: its caption, its key in tolvane-cli's --json rows, its designed width in
// pixels, how its texts align, and what its cells hold. Adding a column starts here.
struct TChunkColumnInfo {
  const char* Caption;
  const char* Key;
  int Width;
  TColumnAlignment Alignment;
  TColumnValue Value;

  constexpr bool SortsByNumber() const { return Value == TColumnValue::Number; }
  constexpr bool IsNumber() const { return Value != TColumnValue::Text; }
};

constexpr std::array<TChunkColumnInfo, kFoundColumnCount> kChunkColumns = {{
    // The figures' widths fit "$0000F424", nine digits, "123,456,789" and four characters
    // in the list's font, so that the names get the rest. "Filename" at 600 is a marker: a
    // column at its designed width takes the list's spare width.
    {"RDB", "rdb", 40, TColumnAlignment::Left, TColumnValue::Number},
    {"Offset", "offset", 80, TColumnAlignment::Right, TColumnValue::Number},
    {"Index", "index", 80, TColumnAlignment::Right, TColumnValue::Number},
    {"Size", "size", 95, TColumnAlignment::Right, TColumnValue::Number},
    {"Ext", "ext", 40, TColumnAlignment::Centre, TColumnValue::Text},
    {"Hdr", "hdr", 45, TColumnAlignment::Centre, TColumnValue::Text},
    {"Skip", "skip", 40, TColumnAlignment::Centre, TColumnValue::NumberSortedAsText},
    {"Filename", "filename", 600, TColumnAlignment::Left, TColumnValue::Text},
    {"Ident", "ident", 70, TColumnAlignment::Right, TColumnValue::Number},
}};

// The order of the chunk list: by one column, ascending or descending, or catalogue order.
struct TSortKey {
  int Column = -1; // -1: no column, the rows in catalogue order
  bool Descending = false;

  // SortMethod as config.ini stores it: the column + 1, negative for descending; 0 and numbers
  // beyond the list's own columns keep catalogue order (as "Ident" does within one ident).
  static TSortKey FromStored(int32_t SortMethod);
  int32_t Stored() const;
  bool NamesColumn() const { return Column >= 0 && Column < kFoundColumnCount; }
  // A click on Column's header: that column ascending, or descending when it is already the
  // ascending one.
  TSortKey Clicked(int Column) const;
  friend bool operator==(const TSortKey&, const TSortKey&) = default;
};

// A fill of more entries than this shows progress in busy mode.
constexpr int32_t kChunkListBusyThreshold = 1000;

// One row: the catalogue index of its entry, nothing more. The texts are made from the entry
// when they are asked for, which the window does only for the rows on screen: a fill of
// 100,000 rows costs 400 kB and no allocation per row, and a probe's new "Ext", "Hdr" and
// "Skip" show without touching the row.
struct TChunkRow {
  int32_t EntryIndex = 0; // the row's only link to the catalogue
};

struct TChunkList {
  std::vector<TChunkRow> Rows;
  TSortKey SortKey;
};

// The text of one column of an entry's row; empty for a column that does not exist.
std::string ChunkRowText(const TChunkEntry& Entry, int Column, const TFileNameTable& Names,
                         const std::string& ThousandsSeparator);
// The same as a copied, printed or exported row gives it: the name without the space its
// cell ends with (empty for a chunk without one).
std::string ChunkColumnText(const TChunkEntry& Entry, int Column, const TFileNameTable& Names,
                            const std::string& ThousandsSeparator);
// The number a column of an entry's row shows, for a column whose cells hold one; 0 for any
// other.
uint32_t ChunkColumnNumber(const TChunkEntry& Entry, int Column);

// All eight texts of an entry's row.
std::array<std::string, kChunkColumnCount> ChunkRowTexts(const TChunkEntry& Entry,
                                                         const TFileNameTable& Names,
                                                         const std::string& ThousandsSeparator);

// Replaces the rows with one row per valid catalogue entry of Ident, in catalogue order, then
// sorts them with List.SortKey. Count is the ident's entry count from its summary: above 1000
// the fill runs in busy mode with Count as the maximum. Esc ends the walk early with the status
// "Chunk Adding Aborted"; the rows added so far stay and are sorted. A list too large to sort in
// one go sorts in steps with progress; Esc there leaves every row in catalogue order, with the
// same status. False when aborted.
bool FillChunkList(TChunkList& List, const TCatalogue& Catalogue, const TFileNameTable& Names,
                   uint32_t Ident, int32_t Count, TBusyHost& Host);

// The comparison of two rows under SortKey, the sign of SortKey applied: negative when A goes
// before B, positive when after, zero when the keys are equal. Numeric columns compare the
// catalogue entries, the text columns the rows' texts (Names gives "Filename"). Keys naming no
// column give 0.
int CompareChunkRows(const TChunkRow& A, const TChunkRow& B, const TCatalogue& Catalogue,
                     const TFileNameTable& Names, TSortKey SortKey);

// Orders the rows by SortKey. Rows whose keys are equal stay in catalogue order (ascending) or
// its exact reverse (descending), so a descending sort is the ascending one turned around. A key
// that names no column puts the rows back in catalogue order. With KeepGoing, the sort runs in
// bounded steps and asks it before each; when it answers false the rows are left as they were
// and the answer is false.
bool SortChunkRows(std::vector<TChunkRow>& Rows, const TCatalogue& Catalogue,
                   const TFileNameTable& Names, TSortKey SortKey,
                   const std::function<bool()>& KeepGoing = {}, size_t StepItems = kSortStepItems);

// Texts compared byte by byte with a to z taken as A to Z; a prefix goes first.
int CompareTextNoCase(std::string_view A, std::string_view B);
