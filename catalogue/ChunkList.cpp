#include "catalogue/ChunkList.h"

#include "ident/FileNameTable.h"
#include "support/QeFuncLib.h"
#include "catalogue/SortInSteps.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <span>

namespace {

constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> Table{};
  for (int c = 0; c < 256; ++c)
    Table[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return Table;
}

// Only a to z fold: the list compares single-byte texts without any locale.
constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

const TChunkEntry& EntryOf(const TChunkRow& Row, const TCatalogue& Catalogue) {
  static const TChunkEntry Missing{};
  if (Row.EntryIndex < 0 || static_cast<size_t>(Row.EntryIndex) >= Catalogue.ChunkEntries.size())
    return Missing; // a row left from another catalogue compares as an empty entry
  return Catalogue.ChunkEntries[static_cast<size_t>(Row.EntryIndex)];
}

int CompareUnsigned(uint32_t A, uint32_t B) {
  return A < B ? -1 : (A > B ? 1 : 0);
}

uint32_t SkipOf(const TChunkEntry& Entry) {
  return static_cast<uint32_t>(Entry.ContentOffset - Entry.Offset); // wraps as 32 bits
}

void AppendDecimal(std::string& Out, uint64_t Value) {
  char Digits[20];
  auto End = std::to_chars(Digits, Digits + sizeof Digits, Value).ptr;
  Out.append(Digits, End);
}

void AppendHex8(std::string& Out, uint32_t Value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (int Shift = 28; Shift >= 0; Shift -= 4)
    Out += kHexDigits[(Value >> Shift) & 0xF];
}

} // namespace

namespace {

// Appends the text of one column of Entry's row.
void AppendColumnText(std::string& Out, const TChunkEntry& Entry, int Column,
                      const TFileNameTable& Names, const std::string& ThousandsSeparator) {
  switch (Column) {
  case ccRdb:
    if (Entry.FileNumber < 10)
      Out += '0'; // two digits at least; a three-digit number stays three digits
    AppendDecimal(Out, Entry.FileNumber);
    break;
  case ccOffset:
    Out += '$';
    AppendHex8(Out, Entry.Offset);
    break;
  case ccIndex:
    AppendDecimal(Out, Entry.Id);
    break;
  case ccSize:
    Out += GroupThousands(Entry.Size, ThousandsSeparator);
    break;
  case ccExt:
    Out += FourCharText(Entry.Extension);
    break;
  case ccHdr:
    Out += FourCharText(Entry.Signature);
    break;
  case ccSkip:
    AppendDecimal(Out, SkipOf(Entry));
    break;
  case ccFilename:
    Out += Names.LookupFileNameView(Entry.Ident, Entry.Id);
    Out += ' '; // a row without a name shows a single space; ChunkColumnText leaves it off
    break;
  case ccIdent:
    AppendDecimal(Out, Entry.Ident);
    break;
  default:
    break;
  }
}

} // namespace

std::string ChunkRowText(const TChunkEntry& Entry, int Column, const TFileNameTable& Names,
                         const std::string& ThousandsSeparator) {
  std::string Text;
  AppendColumnText(Text, Entry, Column, Names, ThousandsSeparator);
  return Text;
}

std::string ChunkColumnText(const TChunkEntry& Entry, int Column, const TFileNameTable& Names,
                            const std::string& ThousandsSeparator) {
  if (Column == ccFilename)
    return std::string(Names.LookupFileNameView(Entry.Ident, Entry.Id));
  return ChunkRowText(Entry, Column, Names, ThousandsSeparator);
}

uint32_t ChunkColumnNumber(const TChunkEntry& Entry, int Column) {
  switch (Column) {
  case ccRdb:
    return Entry.FileNumber;
  case ccOffset:
    return Entry.Offset;
  case ccIndex:
    return Entry.Id;
  case ccSize:
    return Entry.Size;
  case ccSkip:
    return SkipOf(Entry);
  case ccIdent:
    return Entry.Ident;
  default:
    return 0;
  }
}

std::array<std::string, kChunkColumnCount> ChunkRowTexts(const TChunkEntry& Entry,
                                                         const TFileNameTable& Names,
                                                         const std::string& ThousandsSeparator) {
  std::array<std::string, kChunkColumnCount> Texts;
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    AppendColumnText(Texts[Column], Entry, Column, Names, ThousandsSeparator);
  return Texts;
}

bool FillChunkList(TChunkList& List, const TCatalogue& Catalogue, const TFileNameTable& Names,
                   uint32_t Ident, int32_t Count, TBusyHost& Host) {
  const int32_t Total = std::max<int32_t>(Count, 0);
  TBusyScope Busy(Host, Total > kChunkListBusyThreshold, Total);
  List.Rows.clear();
  List.Rows.reserve(std::min(static_cast<size_t>(Total), Catalogue.ValidCount()));
  bool Completed = true;
  // The bound is read on every step: the host's pump may run other work between two items.
  for (size_t i = 0; i < Catalogue.ValidCount(); ++i) {
    const TChunkEntry& Entry = Catalogue.ChunkEntries[i];
    if (Entry.Ident != Ident)
      continue;
    if (Host.EscapePressed()) {
      Host.SetStatus("Chunk Adding Aborted");
      Completed = false;
      break;
    }
    List.Rows.push_back(TChunkRow{static_cast<int32_t>(i)});
    if (Host.TimerTicked()) {
      const auto Added = static_cast<int32_t>(List.Rows.size());
      Host.SetProgress(Added, "Adding Chunk Entries...  (" + std::to_string(Added) + " of " +
                                  std::to_string(Total) + ")");
      Host.Pump();
    }
  }
  // Large lists sort in steps, so that Esc and the window's events are still taken; Esc leaves
  // the rows unsorted, in catalogue order.
  if (List.Rows.size() <= kSortStepItems) {
    SortChunkRows(List.Rows, Catalogue, Names, List.SortKey);
    return Completed;
  }
  const std::string Sorting =
      "Sorting Chunk Entries...  (" + std::to_string(List.Rows.size()) + ")";
  const bool Sorted = SortChunkRows(List.Rows, Catalogue, Names, List.SortKey, [&] {
    if (Host.EscapePressed()) {
      Host.SetStatus("Chunk Adding Aborted");
      return false;
    }
    if (Host.TimerTicked()) {
      Host.SetProgress(Total, Sorting);
      Host.Pump();
    }
    return true;
  });
  return Completed && Sorted;
}

int CompareTextNoCase(std::string_view A, std::string_view B) {
  const size_t Common = std::min(A.size(), B.size());
  for (size_t i = 0; i < Common; ++i) {
    int Difference =
        kUpper[static_cast<unsigned char>(A[i])] - kUpper[static_cast<unsigned char>(B[i])];
    if (Difference != 0)
      return Difference;
  }
  return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

TSortKey TSortKey::FromStored(int32_t SortMethod) {
  const int64_t Magnitude = std::abs(static_cast<int64_t>(SortMethod)); // INT32_MIN included
  if (Magnitude < 1 || Magnitude > kChunkColumnCount)
    return {};
  return {static_cast<int>(Magnitude - 1), SortMethod < 0};
}

int32_t TSortKey::Stored() const {
  if (!NamesColumn())
    return 0;
  return Descending ? -(Column + 1) : Column + 1;
}

TSortKey TSortKey::Clicked(int Clicked) const {
  return {Clicked, Clicked == Column && !Descending};
}

int CompareChunkRows(const TChunkRow& A, const TChunkRow& B, const TCatalogue& Catalogue,
                     const TFileNameTable& Names, TSortKey SortKey) {
  if (!SortKey.NamesColumn())
    return 0;
  const int Column = SortKey.Column;
  const TChunkEntry& EntryA = EntryOf(A, Catalogue);
  const TChunkEntry& EntryB = EntryOf(B, Catalogue);
  const int Result =
      kChunkColumns[static_cast<size_t>(Column)].SortsByNumber()
          ? CompareUnsigned(ChunkColumnNumber(EntryA, Column), ChunkColumnNumber(EntryB, Column))
          : CompareTextNoCase(ChunkRowText(EntryA, Column, Names, {}),
                              ChunkRowText(EntryB, Column, Names, {}));
  return SortKey.Descending ? -Result : Result;
}

namespace {

// One row's sort key, made once before the sort so that each comparison is cheap: the number
// of a numeric column, or where a text column's text lies. Texts are not copied: a name is read
// where the name table keeps it, "Ext" and "Hdr" in the catalogue entry, and only the short
// digits of "Skip" are written out. Kept small and free of allocations: a fill sorts hundreds of
// thousands of them. The plain way, std::sort over the folded texts in one arena, took 2.3 to
// 2.5 times as long on FillBench: every comparison walks the names' long shared prefix again.
struct TSortItem {
  uint64_t Head = 0; // number; or the eight key bytes the current round compares, big-endian
  const char* Key = nullptr;
  uint32_t KeyLength = 0; // with the space a name's text ends in
  int32_t EntryIndex = 0;
  uint8_t Rest = 0;        // text: key bytes from the round's start, 9 standing for "more than 8"
  bool SpaceAfter = false; // a name: Key holds all but its text's last byte, a space
};

// Byte At of an item's text as the sort compares it: a to z folded to A to Z.
unsigned char KeyByte(const TSortItem& Item, size_t At) {
  if (Item.SpaceAfter && At == Item.KeyLength - 1)
    return ' ';
  return kUpper[static_cast<unsigned char>(Item.Key[At])];
}

// Ascending by Head and Rest, then by catalogue index; Descending turns all of it around.
void SortByHead(std::span<TSortItem> Items, bool Descending) {
  auto Before = [](const TSortItem& A, const TSortItem& B) {
    if (A.Head != B.Head)
      return A.Head < B.Head;
    if (A.Rest != B.Rest)
      return A.Rest < B.Rest;
    return A.EntryIndex < B.EntryIndex;
  };
  if (Descending)
    std::sort(Items.begin(), Items.end(),
              [&](const TSortItem& A, const TSortItem& B) { return Before(B, A); });
  else
    std::sort(Items.begin(), Items.end(), Before);
}

// Sorts Run, whose text keys all agree on their first Depth bytes, by the rest of the keys.
// File names share long stretches ("art/textures/props/stone_wall_"): what every key of the run
// still has in common is skipped, then one round orders the run by the next eight bytes taken
// as one number, and only keys that agree on those and go on meet again in the next round. A
// key that ends inside the eight bytes pads with zeros and has its length compared next, which
// puts a prefix first.
void SortTextRun(std::span<TSortItem> Run, size_t Depth, bool Descending) {
  const TSortItem& First = Run[0];
  size_t Common = First.KeyLength;
  for (const TSortItem& Item : Run) {
    Common = std::min<size_t>(Common, Item.KeyLength);
    size_t Same = Depth;
    while (Same < Common && KeyByte(Item, Same) == KeyByte(First, Same))
      ++Same;
    Common = Same;
  }
  Depth = Common;
  for (TSortItem& Item : Run) {
    const size_t Rest = Item.KeyLength - Depth;
    Item.Head = 0;
    for (size_t i = 0; i < 8; ++i)
      Item.Head = Item.Head << 8 | (i < Rest ? KeyByte(Item, Depth + i) : 0u);
    Item.Rest = static_cast<uint8_t>(std::min<size_t>(Rest, 9));
  }
  SortByHead(Run, Descending);
  for (size_t Start = 0; Start < Run.size();) {
    size_t End = Start + 1;
    while (End < Run.size() && Run[End].Head == Run[Start].Head && Run[End].Rest == Run[Start].Rest)
      ++End;
    if (End - Start > 1 && Run[Start].Rest > 8)
      SortTextRun(Run.subspan(Start, End - Start), Depth + 8, Descending);
    Start = End;
  }
}

void PointAt(TSortItem& Item, std::string_view Text) {
  Item.Key = Text.data();
  Item.KeyLength = static_cast<uint32_t>(Text.size());
}

// The whole order of two items as the rounds above make it, for merging sorted runs: numbers
// by Head, texts byte by byte (a prefix first); then the catalogue index.
bool ItemBefore(const TSortItem& A, const TSortItem& B, bool ByText) {
  if (!ByText) {
    if (A.Head != B.Head)
      return A.Head < B.Head;
  } else {
    const size_t Common = std::min(A.KeyLength, B.KeyLength);
    for (size_t i = 0; i < Common; ++i)
      if (KeyByte(A, i) != KeyByte(B, i))
        return KeyByte(A, i) < KeyByte(B, i);
    if (A.KeyLength != B.KeyLength)
      return A.KeyLength < B.KeyLength;
  }
  return A.EntryIndex < B.EntryIndex;
}

void SortItems(std::span<TSortItem> Items, bool ByText, bool Descending) {
  if (ByText && !Items.empty())
    SortTextRun(Items, 0, Descending);
  else
    SortByHead(Items, Descending); // numbers in Head; no column: all equal, catalogue order
}

} // namespace

bool SortChunkRows(std::vector<TChunkRow>& Rows, const TCatalogue& Catalogue,
                   const TFileNameTable& Names, TSortKey SortKey,
                   const std::function<bool()>& KeepGoing, size_t StepItems) {
  // Equal keys fall back on the catalogue index (reversed with the order), which makes the
  // ordering total: the result does not depend on the order the rows were in before, and a
  // descending sort is exactly the ascending one turned around. CompareChunkRows gives the
  // same order; the keys are only made beforehand here.
  const int Column = SortKey.NamesColumn() ? SortKey.Column : -1;
  const bool Descending = Column >= 0 && SortKey.Descending;
  const bool ByText = Column >= 0 && !kChunkColumns[static_cast<size_t>(Column)].SortsByNumber();
  std::string SkipDigits; // sized once: the items point into it
  if (Column == ccSkip)
    SkipDigits.reserve(Rows.size() * 10);
  std::vector<TSortItem> Items(Rows.size());
  for (size_t i = 0; i < Rows.size(); ++i) {
    TSortItem& Item = Items[i];
    const TChunkEntry& Entry = EntryOf(Rows[i], Catalogue);
    Item.EntryIndex = Rows[i].EntryIndex;
    switch (Column) {
    case ccExt:
      PointAt(Item, FourCharText(Entry.Extension));
      break;
    case ccHdr:
      PointAt(Item, FourCharText(Entry.Signature));
      break;
    case ccSkip: {
      const size_t Start = SkipDigits.size();
      AppendDecimal(SkipDigits, SkipOf(Entry));
      PointAt(Item, std::string_view(SkipDigits).substr(Start));
      break;
    }
    case ccFilename:
      PointAt(Item, Names.LookupFileNameView(Entry.Ident, Entry.Id));
      ++Item.KeyLength; // the space the text ends in
      Item.SpaceAfter = true;
      break;
    default:
      Item.Head = ChunkColumnNumber(Entry, Column); // no column at all: 0 for every row
      break;
    }
  }
  if (!KeepGoing) {
    SortItems(Items, ByText, Descending);
  } else {
    // In steps: runs sorted by the rounds, then merged by the same order.
    auto Less = [ByText, Descending](const TSortItem& A, const TSortItem& B) {
      return Descending ? ItemBefore(B, A, ByText) : ItemBefore(A, B, ByText);
    };
    auto SortRun = [ByText, Descending](auto First, auto Last) {
      SortItems(std::span<TSortItem>(First, Last), ByText, Descending);
    };
    if (!SortInSteps(Items.begin(), Items.end(), Less, KeepGoing, SortRun, StepItems))
      return false; // the rows are as they were
  }
  // A row is its catalogue index: the sorted items are the rows.
  for (size_t i = 0; i < Items.size(); ++i)
    Rows[i].EntryIndex = Items[i].EntryIndex;
  return true;
}
