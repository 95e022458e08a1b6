#include "FileNameTable.h"

#include "ByteReader.h"
#include "QeFile.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

constexpr size_t kGroupsAt = 12; // 12 leading bytes not interpreted, then the group count
constexpr size_t kGroupHeaderSize = 8;
constexpr size_t kEntryHeaderSize = 8;

uint64_t IndexKey(uint32_t Ident, uint32_t Id) {
  return (uint64_t{Ident} << 32) | Id;
}

// Parses as many whole groups and entries as lie inside Bytes. Counts come from the file,
// so nothing is reserved from them beyond what the remaining bytes could hold.
std::vector<TFileNames> ParseFileNameTable(std::span<const unsigned char> Bytes) {
  std::vector<TFileNames> Groups;
  TByteReader Reader(Bytes);
  Reader.Seek(kGroupsAt);
  uint32_t GroupCount = Reader.ReadU32LE();
  for (uint32_t g = 0; g < GroupCount && Reader.Has(kGroupHeaderSize); ++g) {
    TFileNames Group;
    Group.Ident = Reader.ReadU32LE();
    uint32_t EntryCount = Reader.ReadU32LE();
    Group.Entries.reserve(std::min<uint64_t>(EntryCount, Reader.Remaining() / kEntryHeaderSize));
    for (uint32_t e = 0; e < EntryCount; ++e) {
      if (!Reader.Has(kEntryHeaderSize))
        break;
      TFileNameEntry Entry;
      Entry.Id = Reader.ReadU32LE();
      uint32_t Length = Reader.ReadU32LE();
      auto Name = Reader.ReadBytes(Length);
      if (Reader.Overrun())
        break;
      std::memcpy(Entry.Name, Name.data(), std::min<size_t>(Name.size(), sizeof Entry.Name));
      Group.Entries.push_back(Entry);
    }
    Groups.push_back(std::move(Group));
    if (Reader.Overrun())
      break;
  }
  return Groups;
}

} // namespace

void TFileNameTable::Reindex() {
  Index.clear();
  std::unordered_map<uint32_t, uint32_t> FirstGroupOf;
  for (uint32_t g = 0; g < FileNameTable.size(); ++g)
    FirstGroupOf.try_emplace(FileNameTable[g].Ident, g);
  size_t Total = 0;
  for (const auto& [Ident, g] : FirstGroupOf)
    Total += FileNameTable[g].Entries.size();
  Index.reserve(Total);
  for (const auto& [Ident, g] : FirstGroupOf) {
    const auto& Entries = FileNameTable[g].Entries;
    for (uint32_t e = 0; e < Entries.size(); ++e)
      Index.try_emplace(IndexKey(Ident, Entries[e].Id), g, e); // first entry with that id wins
  }
}

namespace {

std::string_view NameText(const TFileNameEntry& Entry) {
  const char* End = std::find(Entry.Name, Entry.Name + sizeof Entry.Name, '\0');
  return std::string_view(Entry.Name, static_cast<size_t>(End - Entry.Name));
}

} // namespace

std::string TFileNameTable::LookupFileName(uint32_t Ident, uint32_t Id) const {
  return std::string(LookupFileNameView(Ident, Id));
}

std::string_view TFileNameTable::LookupFileNameView(uint32_t Ident, uint32_t Id) const {
  auto Found = Index.find(IndexKey(Ident, Id));
  if (Found == Index.end())
    return {};
  const auto [g, e] = Found->second;
  if (g < FileNameTable.size() && e < FileNameTable[g].Entries.size() &&
      FileNameTable[g].Ident == Ident && FileNameTable[g].Entries[e].Id == Id)
    return NameText(FileNameTable[g].Entries[e]);
  // The table was changed without a Reindex: answer from the table itself, never from
  // positions that may no longer exist.
  for (const auto& Group : FileNameTable) {
    if (Group.Ident != Ident)
      continue;
    for (const auto& Entry : Group.Entries)
      if (Entry.Id == Id)
        return NameText(Entry);
    break;
  }
  return {};
}

void LoadFileNameTable(TFileNameTable& Table, const std::string& HomeFolder) {
  TQeFile File;
  if (!OpenFileForRead(HomeFolder + kFileNameTableName, File, fmOpenRead | fmShareCompat))
    return;
  int64_t Size = File.Size();
  std::vector<unsigned char> Bytes(Size > 0 ? static_cast<size_t>(Size) : 0);
  Bytes.resize(
      static_cast<size_t>(ReadBlock(File, static_cast<int64_t>(Bytes.size()), Bytes.data())));
  File.Close();
  Table.FileNameTable = ParseFileNameTable(Bytes);
  Table.Reindex();
}
