#include "session/NameTableExport.h"

#include "support/Windows1252.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

// Output is gathered in a buffer of this size and handed to the stream in one write.
constexpr size_t kFlushSize = 1 << 20;

uint64_t KeyOf(uint32_t Ident, uint32_t Id) {
  return (static_cast<uint64_t>(Ident) << 32) | Id;
}

// For every entry of the table (by its position), whether the catalogue holds a chunk of its
// ident and id. The catalogue is walked once against the table's own index. An entry that index
// does not lead to (a repeated ident's later group) is looked up among the catalogue's keys
// instead; a real table has none.
std::vector<uint8_t> HeldEntries(const TFileNameTable& Names, const TCatalogue& Catalogue) {
  std::vector<uint8_t> Found(Names.EntryTotal(), 0);
  const size_t Valid = Catalogue.ValidCount();
  // A catalogue lists an ident's chunks together: its entries are found once per run.
  std::optional<uint32_t> LastIdent;
  TFileNameTable::TIdentEntries Entries;
  for (size_t i = 0; i < Valid; ++i) {
    const uint32_t Ident = Catalogue.ChunkEntries[i].Ident;
    if (Ident != LastIdent) {
      Entries = Names.EntriesOf(Ident);
      LastIdent = Ident;
    }
    const size_t Position = Entries.Find(Catalogue.ChunkEntries[i].Id);
    if (Position != TFileNameTable::kNoEntry)
      Found[Position] = true;
  }

  std::vector<uint8_t> Held(Names.EntryTotal(), 0);
  std::vector<uint64_t> Unindexed; // keys of entries the index does not lead to, in table order
  for (size_t Group = 0; Group < Names.GroupCount(); ++Group) {
    const uint32_t Ident = Names.GroupIdent(Group);
    const TFileNameTable::TIdentEntries Entries = Names.EntriesOf(Ident);
    for (size_t Entry = 0; Entry < Names.EntryCount(Group); ++Entry) {
      const uint32_t Id = Names.EntryId(Group, Entry);
      const size_t Position = Entries.Find(Id);
      if (Position != TFileNameTable::kNoEntry)
        Held[Names.EntryPosition(Group, Entry)] = Found[Position];
      else
        Unindexed.push_back(KeyOf(Ident, Id));
    }
  }
  if (Unindexed.empty())
    return Held;

  std::vector<uint64_t> Sorted = Unindexed;
  std::sort(Sorted.begin(), Sorted.end());
  std::vector<uint8_t> SortedHeld(Sorted.size(), 0);
  for (size_t i = 0; i < Valid; ++i) {
    const uint64_t Key = KeyOf(Catalogue.ChunkEntries[i].Ident, Catalogue.ChunkEntries[i].Id);
    const auto At = std::lower_bound(Sorted.begin(), Sorted.end(), Key);
    if (At != Sorted.end() && *At == Key)
      SortedHeld[static_cast<size_t>(At - Sorted.begin())] = true;
  }
  size_t Next = 0; // into Unindexed
  for (size_t Group = 0; Group < Names.GroupCount(); ++Group) {
    const TFileNameTable::TIdentEntries Entries = Names.EntriesOf(Names.GroupIdent(Group));
    for (size_t Entry = 0; Entry < Names.EntryCount(Group); ++Entry) {
      if (Entries.Find(Names.EntryId(Group, Entry)) != TFileNameTable::kNoEntry)
        continue;
      const auto At = std::lower_bound(Sorted.begin(), Sorted.end(), Unindexed[Next++]);
      Held[Names.EntryPosition(Group, Entry)] =
          SortedHeld[static_cast<size_t>(At - Sorted.begin())];
    }
  }
  return Held;
}

// One record's text put together in place, then appended to the output in one piece. Room
// for the longest record: two numbers, a name of kFileNameLength bytes decoded to at most three
// bytes each and, quoted, every byte doubled, its quotes and a leading '.
class TRecordText {
public:
  void Clear() { At = Text; }
  void Put(std::string_view Part) {
    std::memcpy(At, Part.data(), Part.size());
    At += Part.size();
  }
  void Put(uint32_t Value) { At = std::to_chars(At, At + 10, Value).ptr; }
  // A CSV field: quoted, with its quotes doubled, only when it holds a comma, a quote or a
  // line break. A spreadsheet runs a field that begins with =, +, - or @ (or tab or CR before
  // one) as a formula: such a field gets a ' in front, inside quotes, as OWASP advises.
  void PutCsvField(std::string_view Field) {
    const bool Formula = !Field.empty() &&
                         std::string_view("=+-@\t\r").find(Field.front()) != std::string_view::npos;
    const bool Quoted = Formula || std::any_of(Field.begin(), Field.end(), [](char Char) {
                          return Char == ',' || Char == '"' || Char == '\r' || Char == '\n';
                        });
    if (!Quoted)
      return Put(Field);
    *At++ = '"';
    if (Formula)
      *At++ = '\'';
    for (char Char : Field) {
      if (Char == '"')
        *At++ = '"';
      *At++ = Char;
    }
    *At++ = '"';
  }
  void AppendTo(std::string& Out) const { Out.append(Text, static_cast<size_t>(At - Text)); }

private:
  char Text[64 + kFileNameLength * 3 * 2];
  char* At = Text;
};

// Writes JSON strings through nlohmann's serializer, reusing one string value, so a record
// costs no allocation once the value has grown to the longest name.
class TJsonStrings {
public:
  explicit TJsonStrings(std::string& Out)
      : Serializer(nlohmann::detail::output_adapter<char>(Out), ' ') {}
  void Append(std::string_view Text) {
    Value.get_ref<std::string&>().assign(Text);
    Serializer.dump(Value, false, false, 0);
  }

private:
  nlohmann::json Value = std::string();
  nlohmann::detail::serializer<nlohmann::json> Serializer;
};

} // namespace

void WriteNameTable(std::ostream& Out, const TFileNameTable& Names, const TCatalogue& Catalogue,
                    TNameTableFormat Format) {
  const std::vector<uint8_t> Held = HeldEntries(Names, Catalogue);
  std::string Buffer;
  Buffer.reserve(kFlushSize + 1024);
  TJsonStrings JsonStrings(Buffer);
  char Decoded[kFileNameLength * 3]; // a kept name is at most kFileNameLength bytes
  TRecordText Text;
  auto Flush = [&] {
    Out.write(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
    Buffer.clear();
  };

  Buffer += Format == TNameTableFormat::Csv ? "ident,id,name,in_catalogue\r\n" : "[";
  size_t Record = 0;
  for (size_t Group = 0; Group < Names.GroupCount(); ++Group) {
    const uint32_t Ident = Names.GroupIdent(Group);
    for (size_t Entry = 0; Entry < Names.EntryCount(Group); ++Entry, ++Record) {
      std::string_view Kept = Names.EntryName(Group, Entry);
      Kept = Kept.substr(0, std::min(Kept.size(), kFileNameLength));
      Kept = Kept.substr(0, Kept.find('\0')); // the name ends at its first zero byte
      const std::string_view Name(
          Decoded, static_cast<size_t>(Utf8FromWindows1252(Kept, Decoded) - Decoded));
      const bool InCatalogue = Held[Names.EntryPosition(Group, Entry)];
      Text.Clear();
      if (Format == TNameTableFormat::Csv) {
        Text.Put(Ident);
        Text.Put(",");
        Text.Put(Names.EntryId(Group, Entry));
        Text.Put(",");
        Text.PutCsvField(Name);
        Text.Put(InCatalogue ? ",true\r\n" : ",false\r\n");
        Text.AppendTo(Buffer);
      } else {
        Text.Put(Record == 0 ? "\n  {\"ident\":" : ",\n  {\"ident\":");
        Text.Put(Ident);
        Text.Put(",\"id\":");
        Text.Put(Names.EntryId(Group, Entry));
        Text.Put(",\"name\":");
        Text.AppendTo(Buffer);
        JsonStrings.Append(Name);
        Buffer += InCatalogue ? ",\"in_catalogue\":true}" : ",\"in_catalogue\":false}";
      }
      if (Buffer.size() >= kFlushSize)
        Flush();
    }
  }
  if (Format == TNameTableFormat::Json)
    Buffer += Record == 0 ? "]\n" : "\n]\n";
  Flush();
}
