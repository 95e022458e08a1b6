#include "ChunkList.h"

#include "FileNameTable.h"
#include "QeFuncLib.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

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

// The column a key sorts by, or -1 when it names none.
int SortColumn(int32_t SortKey) {
  int64_t Magnitude = std::abs(static_cast<int64_t>(SortKey)); // INT32_MIN has no int32 abs
  return Magnitude >= 1 && Magnitude <= kChunkColumnCount ? static_cast<int>(Magnitude - 1) : -1;
}

std::string SkipText(const TChunkEntry& Entry) {
  return std::to_string(static_cast<uint32_t>(Entry.ContentOffset - Entry.Offset));
}

} // namespace

std::string GroupThousands(uint64_t Value, const std::string& Separator) {
  std::string Digits = std::to_string(Value);
  if (Separator.empty() || Digits.size() <= 3)
    return Digits;
  std::string Text;
  Text.reserve(Digits.size() + (Digits.size() - 1) / 3 * Separator.size());
  size_t Lead = Digits.size() % 3 == 0 ? 3 : Digits.size() % 3;
  Text.append(Digits, 0, Lead);
  for (size_t i = Lead; i < Digits.size(); i += 3) {
    Text += Separator;
    Text.append(Digits, i, 3);
  }
  return Text;
}

std::array<std::string, kChunkColumnCount> ChunkRowTexts(const TChunkEntry& Entry,
                                                         const TFileNameTable& Names,
                                                         const std::string& ThousandsSeparator) {
  std::array<std::string, kChunkColumnCount> Texts;
  Texts[ccRdb] = IntToStrPad(2, '0', Entry.FileNumber);
  Texts[ccOffset] = "$" + IntToHex(Entry.Offset, 8);
  Texts[ccIndex] = std::to_string(Entry.Id);
  Texts[ccSize] = GroupThousands(Entry.Size, ThousandsSeparator);
  Texts[ccExt] = ExtensionText(Entry);
  Texts[ccHdr] = SignatureText(Entry);
  Texts[ccSkip] = SkipText(Entry);
  Texts[ccFilename] = Names.LookupFileName(Entry.Ident, Entry.Id);
  Texts[ccFilename] += ' '; // a row without a name shows a single space
  return Texts;
}

void RefreshChunkRow(TChunkRow& Row, const TChunkEntry& Entry) {
  Row.Texts[ccExt] = ExtensionText(Entry);
  Row.Texts[ccHdr] = SignatureText(Entry);
  Row.Texts[ccSkip] = SkipText(Entry);
}

bool FillChunkList(TChunkList& List, const TCatalogue& Catalogue, const TFileNameTable& Names,
                   uint32_t Ident, int32_t Count, const std::string& ThousandsSeparator,
                   TBusyHost& Host) {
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
    TChunkRow& Row = List.Rows.emplace_back();
    Row.EntryIndex = static_cast<int32_t>(i);
    Row.Texts = ChunkRowTexts(Entry, Names, ThousandsSeparator);
    if (Host.TimerTicked()) {
      const auto Added = static_cast<int32_t>(List.Rows.size());
      Host.SetProgress(Added, "Adding Chunk Entries...  (" + std::to_string(Added) + " of " +
                                  std::to_string(Total) + ")");
      Host.Pump();
    }
  }
  SortChunkRows(List.Rows, Catalogue, List.SortKey);
  return Completed;
}

int CompareTextNoCase(const std::string& A, const std::string& B) {
  const size_t Common = std::min(A.size(), B.size());
  for (size_t i = 0; i < Common; ++i) {
    int Difference =
        kUpper[static_cast<unsigned char>(A[i])] - kUpper[static_cast<unsigned char>(B[i])];
    if (Difference != 0)
      return Difference;
  }
  return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

int CompareChunkRows(const TChunkRow& A, const TChunkRow& B, const TCatalogue& Catalogue,
                     int32_t SortKey) {
  const int Column = SortColumn(SortKey);
  int Result = 0;
  switch (Column) {
  case ccRdb:
    Result = EntryOf(A, Catalogue).FileNumber - EntryOf(B, Catalogue).FileNumber;
    break;
  case ccOffset:
    Result = CompareUnsigned(EntryOf(A, Catalogue).Offset, EntryOf(B, Catalogue).Offset);
    break;
  case ccIndex:
    Result = CompareUnsigned(EntryOf(A, Catalogue).Id, EntryOf(B, Catalogue).Id);
    break;
  case ccSize:
    Result = CompareUnsigned(EntryOf(A, Catalogue).Size, EntryOf(B, Catalogue).Size);
    break;
  case ccExt:
  case ccHdr:
  case ccSkip:
  case ccFilename:
    Result = CompareTextNoCase(A.Texts[Column], B.Texts[Column]);
    break;
  default:
    return 0;
  }
  return SortKey < 0 ? -Result : Result;
}

void SortChunkRows(std::vector<TChunkRow>& Rows, const TCatalogue& Catalogue, int32_t SortKey) {
  // Equal keys fall back on the catalogue index (reversed with the order), which makes the
  // ordering total: the result does not depend on the order the rows were in before.
  const bool Descending = SortKey < 0 && SortColumn(SortKey) >= 0;
  std::vector<uint32_t> Order(Rows.size());
  std::iota(Order.begin(), Order.end(), 0u);
  std::stable_sort(Order.begin(), Order.end(), [&](uint32_t a, uint32_t b) {
    const TChunkRow& A = Rows[a];
    const TChunkRow& B = Rows[b];
    int Result = CompareChunkRows(A, B, Catalogue, SortKey);
    if (Result != 0)
      return Result < 0;
    return Descending ? A.EntryIndex > B.EntryIndex : A.EntryIndex < B.EntryIndex;
  });
  // Rows are moved once, into their final places, rather than swapped about by the sort.
  std::vector<TChunkRow> Sorted;
  Sorted.reserve(Rows.size());
  for (uint32_t i : Order)
    Sorted.push_back(std::move(Rows[i]));
  Rows = std::move(Sorted);
}

int32_t ColumnClickSortKey(int32_t SortKey, int Column) {
  return SortKey == Column + 1 ? -SortKey : Column + 1;
}
