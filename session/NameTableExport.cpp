#include "NameTableExport.h"

#include "Windows1252.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace {

uint64_t KeyOf(uint32_t Ident, uint32_t Id) {
  return (static_cast<uint64_t>(Ident) << 32) | Id;
}

// A CSV field: quoted, with its quotes doubled, only when it holds a comma, a quote or a line
// break.
void AppendCsvField(std::string& Out, const std::string& Field) {
  if (Field.find_first_of(",\"\r\n") == std::string::npos) {
    Out += Field;
    return;
  }
  Out += '"';
  for (char Char : Field) {
    if (Char == '"')
      Out += '"';
    Out += Char;
  }
  Out += '"';
}

} // namespace

void WriteNameTable(std::ostream& Out, const TFileNameTable& Names, const TCatalogue& Catalogue,
                    TNameTableFormat Format) {
  std::unordered_set<uint64_t> InCatalogue;
  InCatalogue.reserve(Catalogue.ValidCount());
  for (size_t i = 0; i < Catalogue.ValidCount(); ++i) {
    const TChunkEntry& Entry = Catalogue.ChunkEntries[i];
    InCatalogue.insert(KeyOf(Entry.Ident, Entry.Id));
  }
  std::string Line;
  if (Format == TNameTableFormat::Csv)
    Out << "ident,id,name,in_catalogue\r\n";
  else
    Out << '[';
  bool First = true;
  for (size_t Group = 0; Group < Names.GroupCount(); ++Group) {
    const uint32_t Ident = Names.GroupIdent(Group);
    for (size_t Entry = 0; Entry < Names.EntryCount(Group); ++Entry) {
      const uint32_t Id = Names.EntryId(Group, Entry);
      std::string_view Kept = Names.EntryName(Group, Entry);
      Kept = Kept.substr(0, Kept.find('\0')); // the name ends at its first zero byte
      const std::string Name = Utf8FromWindows1252(Kept);
      const bool Held = InCatalogue.count(KeyOf(Ident, Id)) != 0;
      Line.clear();
      if (Format == TNameTableFormat::Csv) {
        Line += std::to_string(Ident) + ',' + std::to_string(Id) + ',';
        AppendCsvField(Line, Name);
        Line += Held ? ",true\r\n" : ",false\r\n";
      } else {
        const nlohmann::ordered_json Record = {
            {"ident", Ident}, {"id", Id}, {"name", Name}, {"in_catalogue", Held}};
        Line += First ? "\n  " : ",\n  ";
        Line += Record.dump();
      }
      Out << Line;
      First = false;
    }
  }
  if (Format == TNameTableFormat::Json)
    Out << (First ? "]\n" : "\n]\n");
}
