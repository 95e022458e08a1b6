#include "ident/FileNameTable.h"

#include "support/ByteReader.h"
#include "support/QeFile.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr size_t kGroupsAt = 12; // 12 leading bytes not interpreted, then the group count
constexpr size_t kGroupHeaderSize = 8;
constexpr size_t kEntryHeaderSize = 8;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

uint64_t IdKey(uint32_t Ident, uint32_t Id) {
  return (uint64_t{Ident} << 32) | Id;
}

// Drawn once per run and mixed into every slot: a file cannot know where its keys will land,
// so it cannot pile them into one run of slots and make every insert and lookup walk it.
uint64_t DrawSeed() {
  try {
    std::random_device Device;
    return (uint64_t{Device()} << 32) ^ Device();
  } catch (...) {
    // No entropy source: the clock and where the stack lies still differ from run to run.
    int OnStack = 0;
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<uintptr_t>(&OnStack);
  }
}

uint64_t RunSeed() {
  static const uint64_t Seed = DrawSeed();
  return Seed;
}

// One multiply of the seeded key, its two halves folded: every key bit reaches every slot
// bit, and where a key lands depends on the seed in a way a file cannot work out. The 128-bit
// product is one instruction on 64-bit processors, so a lookup costs hardly more than with the
// unseeded multiply it replaces.
size_t HashSlot(uint64_t Key, uint64_t Seed, size_t Mask) {
  __extension__ using TWide = unsigned __int128;
  const TWide Product = TWide{Key ^ Seed} * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(static_cast<uint64_t>(Product >> 64) ^
                             static_cast<uint64_t>(Product)) &
         Mask;
}

// A power of two with room for Count items at most half full.
size_t SlotCount(size_t Count) {
  return std::bit_ceil(std::max<size_t>(Count * 2, 8));
}

// Whether the ids seen so far of a group still count up from its first: kept while the group
// is read, so the index needs no second pass over the entries.
class TDenseCheck {
public:
  void See(uint32_t Id) {
    if (Seen == 0)
      Base = Id;
    else
      Dense = Dense && uint64_t{Base} + Seen == Id; // 64-bit: a run that wraps is not dense
    ++Seen;
  }
  bool IsDense() const { return Dense; }

private:
  uint32_t Base = 0;
  uint64_t Seen = 0;
  bool Dense = true;
};

} // namespace

std::string_view TFileNameTable::Text(const TNameRef& Name) const {
  const char* Start = reinterpret_cast<const char*>(Pool.get()) + Name.At;
  const void* Zero = std::memchr(Start, 0, Name.Length);
  return std::string_view(Start, Zero ? static_cast<size_t>(static_cast<const char*>(Zero) - Start)
                                      : Name.Length);
}

std::string_view TFileNameTable::EntryName(size_t Group, size_t Entry) const {
  const TNameRef& Name = Ref(Group, Entry);
  return std::string_view(reinterpret_cast<const char*>(Pool.get()) + Name.At, Name.Length);
}

void TFileNameTable::BuildIndex() {
  Seed = RunSeed();
  IdentSlots.assign(SlotCount(Groups.size()), TIdentSlot{0, kNone, 0, 0, 0, false});
  const size_t IdentMask = IdentSlots.size() - 1;
  std::vector<uint32_t> Hashed; // first groups whose ids do not simply count up
  size_t HashedEntries = 0;
  for (uint32_t g = 0; g < Groups.size(); ++g) {
    const TGroupRef& Group = Groups[g];
    size_t h = HashSlot(Group.Ident, Seed, IdentMask);
    while (IdentSlots[h].Group != kNone && IdentSlots[h].Ident != Group.Ident)
      h = (h + 1) & IdentMask;
    if (IdentSlots[h].Group != kNone)
      continue; // a later group of the same ident is never searched
    const uint32_t Base = Group.Count ? Names[Group.First].Id : 0;
    const bool Dense = Group.Dense;
    IdentSlots[h] = TIdentSlot{Group.Ident, g, Base, Group.First, Group.Count, Dense};
    if (!Dense) {
      Hashed.push_back(g);
      HashedEntries += Group.Count;
    }
  }
  IdSlots.clear();
  if (Hashed.empty())
    return;
  IdSlots.assign(SlotCount(HashedEntries), TIdSlot{0, kNone});
  const size_t IdMask = IdSlots.size() - 1;
  for (uint32_t g : Hashed) {
    const TGroupRef& Group = Groups[g];
    for (uint32_t e = Group.First; e < Group.First + Group.Count; ++e) {
      const uint64_t Key = IdKey(Group.Ident, Names[e].Id);
      size_t h = HashSlot(Key, Seed, IdMask);
      while (IdSlots[h].Entry != kNone && IdSlots[h].Key != Key)
        h = (h + 1) & IdMask;
      if (IdSlots[h].Entry == kNone) // the first entry with that id wins
        IdSlots[h] = TIdSlot{Key, e};
    }
  }
}

std::string TFileNameTable::LookupFileName(uint32_t Ident, uint32_t Id) const {
  return std::string(LookupFileNameView(Ident, Id));
}

std::string_view TFileNameTable::LookupFileNameView(uint32_t Ident, uint32_t Id) const {
  const std::optional<size_t> Found = FindEntry(Ident, Id);
  return Found ? Text(Names[*Found]) : std::string_view();
}

std::optional<size_t> TFileNameTable::FindEntry(uint32_t Ident, uint32_t Id) const {
  const size_t Position = EntriesOf(Ident).Find(Id);
  return Position == kNoEntry ? std::nullopt : std::optional<size_t>(Position);
}

TFileNameTable::TIdentEntries TFileNameTable::EntriesOf(uint32_t Ident) const {
  TIdentEntries Entries;
  Entries.Table = this;
  if (IdentSlots.empty())
    return Entries;
  const size_t IdentMask = IdentSlots.size() - 1;
  size_t h = HashSlot(Ident, Seed, IdentMask);
  while (IdentSlots[h].Ident != Ident || IdentSlots[h].Group == kNone) {
    if (IdentSlots[h].Group == kNone)
      return Entries;
    h = (h + 1) & IdentMask;
  }
  Entries.Slot = &IdentSlots[h];
  return Entries;
}

size_t TFileNameTable::TIdentEntries::FindHashed(uint32_t Id) const {
  const TIdentSlot& Ident = *Slot;
  const uint64_t Key = IdKey(Ident.Ident, Id);
  const size_t IdMask = Table->IdSlots.size() - 1;
  for (size_t k = HashSlot(Key, Table->Seed, IdMask); Table->IdSlots[k].Entry != kNone;
       k = (k + 1) & IdMask)
    if (Table->IdSlots[k].Key == Key)
      return Table->IdSlots[k].Entry;
  return kNoEntry;
}

void TFileNameTable::Reindex() {
  size_t Bytes = 0, Entries = 0;
  for (const auto& Group : FileNameTable) {
    Entries += Group.Entries.size();
    for (const auto& Entry : Group.Entries)
      Bytes += ::strnlen(Entry.Name, kFileNameLength);
  }
  auto NewPool = std::make_shared_for_overwrite<unsigned char[]>(std::max<size_t>(Bytes, 1));
  Groups.clear();
  Names.clear();
  Names.reserve(Entries);
  uint32_t At = 0;
  for (const auto& Group : FileNameTable) {
    const auto First = static_cast<uint32_t>(Names.size());
    TDenseCheck Ids;
    for (const auto& Entry : Group.Entries) {
      const uint32_t Length = static_cast<uint32_t>(::strnlen(Entry.Name, kFileNameLength));
      std::memcpy(NewPool.get() + At, Entry.Name, Length);
      Names.push_back({Entry.Id, At, Length});
      Ids.See(Entry.Id);
      At += Length;
    }
    Groups.push_back(
        {Group.Ident, First, static_cast<uint32_t>(Group.Entries.size()), Ids.IsDense()});
  }
  Pool = std::move(NewPool);
  PoolSize = Bytes;
  BuildIndex();
}

void LoadFileNameTable(TFileNameTable& Table, const std::string& HomeFolder) {
  TQeFile File;
  if (!OpenFileForRead(HomeFolder + kFileNameTableName, File, fmOpenRead))
    return;
  // Positions in the file are 32-bit; nothing past 4 GiB could be reached by its counts.
  const uint64_t Size = static_cast<uint64_t>(
      std::clamp<int64_t>(File.Size(), 0, std::numeric_limits<uint32_t>::max()));
  auto Pool = std::make_shared_for_overwrite<unsigned char[]>(std::max<uint64_t>(Size, 1));
  // New memory of megabytes at start-up: large pages spare a fault per 4 kB.
  AdviseLargeBlock(Pool.get(), Size);
  const int64_t Got = ReadBlock(File, static_cast<int64_t>(Size), Pool.get());
  File.Close();

  // Parse whatever arrived: whole groups and entries only; counts from the file size nothing
  // beyond what its bytes could hold. Every field is checked against the end before it is read.
  TByteReader Reader(std::span<const unsigned char>(Pool.get(), static_cast<size_t>(Got)));
  Reader.Seek(kGroupsAt);
  std::vector<TFileNameTable::TGroupRef> Groups;
  std::vector<TFileNameTable::TNameRef> Names;
  Names.reserve(static_cast<size_t>(Got) / kEntryHeaderSize);
  const uint32_t GroupCount = Reader.ReadU32LE(); // 0 when the file ends before it
  bool Cut = false;
  for (uint32_t g = 0; g < GroupCount && !Cut && Reader.Has(kGroupHeaderSize); ++g) {
    const uint32_t Ident = Reader.ReadU32LE();
    const uint32_t EntryCount = Reader.ReadU32LE();
    const uint32_t First = static_cast<uint32_t>(Names.size());
    TDenseCheck Ids;
    for (uint32_t e = 0; e < EntryCount; ++e) {
      if (!Reader.Has(kEntryHeaderSize)) {
        Cut = true;
        break;
      }
      const uint32_t Id = Reader.ReadU32LE();
      const uint32_t Length = Reader.ReadU32LE();
      const auto At = static_cast<uint32_t>(Reader.Position());
      if (Reader.ReadBytes(Length).size() != Length) {
        Cut = true;
        break;
      }
      Names.push_back({Id, At, std::min<uint32_t>(Length, kFileNameLength)});
      Ids.See(Id);
    }
    Groups.push_back({Ident, First, static_cast<uint32_t>(Names.size()) - First, Ids.IsDense()});
  }

  Table.FileNameTable.clear();
  Table.Groups = std::move(Groups);
  Table.Names = std::move(Names);
  Table.Pool = std::move(Pool);
  Table.PoolSize = static_cast<size_t>(Got);
  Table.BuildIndex();
}
