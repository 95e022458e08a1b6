/*
 * Lays out chunk rows as tab-separated lines, along with the column numbers and captions that go
 * with them. PrintedChunkColumns makes a list that AppendChunkRowLine can take as Columns for row
 * after row, each added to the same caller's string.
 */
#include "catalogue/ChunkRowsText.h"

#include "catalogue/ChunkList.h"
#include "support/PrintableText.h"

std::vector<int> PrintedChunkColumns(bool WithIdent) {
  std::vector<int> Columns;
  if (WithIdent)
    Columns.push_back(ccIdent);
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    Columns.push_back(Column);
  return Columns;
}

std::string ChunkColumnCaptions() {
  std::string Captions;
  for (int Column = 0; Column < kChunkColumnCount; ++Column) {
    if (Column > 0)
      Captions += ", ";
    Captions += kChunkColumns[static_cast<size_t>(Column)].Caption;
  }
  return Captions;
}

void AppendChunkRowLine(std::string& Out, const TCatalogue& Catalogue, int32_t EntryIndex,
                        std::span<const int> Columns, const TFileNameTable& Names,
                        const std::string& ThousandsSeparator) {
  // The sign is tested first, since a negative index cast to size_t would become a huge number.
  const bool Exists =
      EntryIndex >= 0 && static_cast<size_t>(EntryIndex) < Catalogue.ChunkEntries.size();
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (i > 0)
      Out += '\t';
    // Skips only the text: the tab is already written, so three columns still give two tabs and
    // the line keeps its shape.
    if (!Exists)
      continue;
    const TChunkEntry& Entry = Catalogue.ChunkEntries[static_cast<size_t>(EntryIndex)];
    const std::string Text = ChunkColumnText(Entry, Columns[i], Names, ThousandsSeparator);
    // The size's separator is the locale's own UTF-8 already; the rest is the archive's.
    Out += Columns[i] == ccSize ? PrintableUtf8(Text) : Utf8ForOutput(Text, TOutputKind::Field);
  }
  Out += '\n';
}
