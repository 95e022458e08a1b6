/*
 * Turns the valid entries of the catalogue into CSV or JSON text. WriteManifest walks a list of
 * indices from ManifestOrder rather than sorted entries, so the catalogue stays untouched and an
 * index still leads to its entry's hash. Text collects in one buffer, which is handed to the
 * stream whenever it has grown large enough and once more at the end.
 */
#include "session/Manifest.h"

#include "support/Windows1252.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

// Tested after a whole record is added, so the buffer may run past it by one record; the extra
// 1024 bytes reserved leave room for that.
constexpr size_t kFlushSize = 1 << 20;

// Starts from 0, 1, 2 and so on, which already is catalogue order. The sorts are stable, so
// entries with equal keys keep that order and the output is repeatable.
std::vector<uint32_t> ManifestOrder(const TCatalogue& Catalogue, TManifestOrder Order) {
  std::vector<uint32_t> Indices(Catalogue.ValidCount());
  std::iota(Indices.begin(), Indices.end(), 0u);
  const TChunkEntry* E = Catalogue.ChunkEntries.data();
  if (Order == TManifestOrder::Key)
    std::stable_sort(Indices.begin(), Indices.end(), [E](uint32_t A, uint32_t B) {
      // By ident first, then id: (5, 2), (5, 9), (7, 1).
      return E[A].Ident != E[B].Ident ? E[A].Ident < E[B].Ident : E[A].Id < E[B].Id;
    });
  else if (Order == TManifestOrder::File)
    std::stable_sort(Indices.begin(), Indices.end(), [E](uint32_t A, uint32_t B) {
      return E[A].FileNumber != E[B].FileNumber ? E[A].FileNumber < E[B].FileNumber
                                                : E[A].Offset < E[B].Offset;
    });
  return Indices;
}

} // namespace

// The match is exact and case counts, so "Key" gives nothing.
std::optional<TManifestOrder> ParseManifestOrder(const std::string& Text) {
  if (Text == "key")
    return TManifestOrder::Key;
  if (Text == "catalogue")
    return TManifestOrder::Catalogue;
  if (Text == "file")
    return TManifestOrder::File;
  return std::nullopt;
}

std::string HashText(uint64_t Hash) {
  // Sixteen digits and the closing zero; 255 becomes 00000000000000ff.
  char Text[17];
  std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(Hash));
  return Text;
}

std::string CsvField(std::string_view Field) {
  // Only the first character makes a formula: "=A1" is written as "'=A1" with its quotes, while
  // a=b stays bare.
  const bool Formula =
      !Field.empty() && std::string_view("=+-@\t\r").find(Field.front()) != std::string_view::npos;
  const bool Quoted = Formula || Field.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!Quoted)
    return std::string(Field);
  std::string Out = Formula ? "\"'" : "\"";
  for (char Char : Field) {
    // A quote inside the field is doubled, so a"b comes out as "a""b".
    if (Char == '"')
      Out += '"';
    Out += Char;
  }
  return Out + '"';
}

void WriteManifest(std::ostream& Out, const TCatalogue& Catalogue, const TChunkHashes* Hashes,
                   const TFileNameTable& Names, TManifestFormat Format, TManifestOrder Order) {
  std::string Buffer;
  Buffer.reserve(kFlushSize + 1024);
  auto Flush = [&] {
    Out.write(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
    Buffer.clear();
  };
  const bool Csv = Format == TManifestFormat::Csv;
  Buffer += Csv ? "ident,id,rdb,offset,size,ext,signature,name,hash\n" : "[";
  bool First = true;
  for (uint32_t Index : ManifestOrder(Catalogue, Order)) {
    const TChunkEntry& Entry = Catalogue.ChunkEntries[Index];
    // Decoded before use because the JSON library's dump throws on text that is not valid UTF-8.
    const std::string Ext = Utf8FromWindows1252(FourCharText(Entry.Extension));
    const std::string Signature = Utf8FromWindows1252(FourCharText(Entry.Signature));
    const std::string Name = Utf8FromWindows1252(Names.LookupFileNameView(Entry.Ident, Entry.Id));
    const bool Known = Hashes && Hashes->Has(Index);
    if (Csv) {
      Buffer += std::to_string(Entry.Ident) + ',' + std::to_string(Entry.Id) + ',' +
                std::to_string(Entry.FileNumber) + ',' + std::to_string(Entry.Offset) + ',' +
                std::to_string(Entry.Size) + ',' + CsvField(Ext) + ',' + CsvField(Signature) + ',' +
                CsvField(Name) + ',' + (Known ? HashText(Hashes->Hashes[Index]) : "") + '\n';
    } else {
      // The record is packed: its fields are copied out, never bound to a reference.
      const uint32_t Ident = Entry.Ident, Id = Entry.Id, File = Entry.FileNumber,
                     Offset = Entry.Offset, Size = Entry.Size;
      // The ordered kind keeps the fields as listed here; plain json would sort them by name.
      nlohmann::ordered_json Object = {{"ident", Ident},         {"id", Id},     {"rdb", File},
                                       {"offset", Offset},       {"size", Size}, {"ext", Ext},
                                       {"signature", Signature}, {"name", Name}};
      // The key is present even without a hash, so the records all have the same fields.
      Object["hash"] = Known ? nlohmann::ordered_json(HashText(Hashes->Hashes[Index])) : nullptr;
      // The comma goes in front of a record, so none is left dangling after the last.
      Buffer += First ? "\n  " : ",\n  ";
      Buffer += Object.dump();
    }
    First = false;
    if (Buffer.size() >= kFlushSize)
      Flush();
  }
  // An empty catalogue gives "[]" on one line.
  if (!Csv)
    Buffer += First ? "]\n" : "\n]\n";
  // Sends what is left below the threshold, which for an empty catalogue is just the header or the
  // brackets.
  Flush();
}
