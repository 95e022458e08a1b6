#pragma once
// The game's own file-name table, exported from chunk 1000010:1 to 1000010.dat.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr char kFileNameTableName[] = "1000010.dat";
// The ident of the game's file-name chunk (1000010:1 is exported to kFileNameTableName).
constexpr uint32_t kFileNameTableIdent = 1000010;
constexpr size_t kFileNameLength = 128; // a name keeps at most its first 128 bytes

// A table built by hand (tests, tools) is given as groups of these; Reindex makes it the table.
struct TFileNameEntry {
  uint32_t Id = 0;
  char Name[kFileNameLength] = {}; // the name's first 128 bytes, zero-filled; no terminator at 128
};

struct TFileNames {
  uint32_t Ident = 0;
  std::vector<TFileNameEntry> Entries; // file order
};

// The names are kept as they lie in the file: one block of bytes, and per entry its id and
// where its name starts. A load of 100,000 names is then one read and one pass, with no copy of
// any name.
class TFileNameTable {
  struct TIdentSlot;

public:
  // Groups built by hand. Reindex() replaces the table with them; LoadFileNameTable replaces it
  // with the file's and empties this.
  std::vector<TFileNames> FileNameTable;
  void Reindex();

  // The name of (Ident, Id): first group of that ident only, first entry with that id, the name
  // up to its first zero byte.
  std::string LookupFileName(uint32_t Ident, uint32_t Id) const;
  // The same name without a copy, valid until the table changes: for callers that look up
  // every row of a list.
  std::string_view LookupFileNameView(uint32_t Ident, uint32_t Id) const;
  // The position in table order (see EntryPosition) of the entry those lookups find, if any.
  std::optional<size_t> FindEntry(uint32_t Ident, uint32_t Id) const;

  static constexpr size_t kNoEntry = SIZE_MAX;
  // One ident's entries as those lookups see them, found once for the many ids of a walk over
  // that ident. Valid until the table changes.
  class TIdentEntries {
  public:
    // The entry's position, or kNoEntry.
    size_t Find(uint32_t Id) const {
      if (!Slot)
        return kNoEntry;
      if (!Slot->Dense)
        return FindHashed(Id);
      const uint32_t Index = Id - Slot->Base;
      return Index < Slot->Count ? Slot->First + Index : kNoEntry;
    }

  private:
    size_t FindHashed(uint32_t Id) const;

    friend class TFileNameTable;
    const TFileNameTable* Table = nullptr;
    const TIdentSlot* Slot = nullptr; // none: the table has no such ident
  };
  TIdentEntries EntriesOf(uint32_t Ident) const;

  // The table in file order. EntryName gives the name's kept bytes (at most 128, zero bytes
  // included).
  size_t GroupCount() const { return Groups.size(); }
  uint32_t GroupIdent(size_t Group) const { return Groups[Group].Ident; }
  size_t EntryCount(size_t Group) const { return Groups[Group].Count; }
  uint32_t EntryId(size_t Group, size_t Entry) const { return Ref(Group, Entry).Id; }
  std::string_view EntryName(size_t Group, size_t Entry) const;
  // Entries numbered 0 .. EntryTotal()-1 across the groups, in file order.
  size_t EntryTotal() const { return Names.size(); }
  size_t EntryPosition(size_t Group, size_t Entry) const { return Groups[Group].First + Entry; }

private:
  friend void LoadFileNameTable(TFileNameTable& Table, const std::string& HomeFolder);

  struct TNameRef {
    uint32_t Id;
    uint32_t At;     // position of the name in Pool
    uint32_t Length; // bytes kept, at most 128
  };
  struct TGroupRef {
    uint32_t Ident;
    uint32_t First; // index of the group's first entry in Names
    uint32_t Count;
    bool Dense; // ids run Base, Base+1, ... in file order, Base being the first entry's id
  };
  // How a lookup finds an ident's first group, and in it an id. Groups whose ids run Base,
  // Base+1, ... in file order (as the game's do) are indexed by the id itself; any other group
  // goes through the hash of (ident, id). Both hashes are seeded afresh each run, so that no
  // file can choose keys that all land in the same slots.
  struct TIdentSlot {
    uint32_t Ident;
    uint32_t Group; // UINT32_MAX: empty slot
    uint32_t Base;  // ids Base .. Base+Count-1 are entries First .. First+Count-1, when Dense
    uint32_t First;
    uint32_t Count;
    bool Dense;
  };
  struct TIdSlot {
    uint64_t Key;
    uint32_t Entry; // UINT32_MAX: empty slot
  };

  const TNameRef& Ref(size_t Group, size_t Entry) const {
    return Names[Groups[Group].First + Entry];
  }
  std::string_view Text(const TNameRef& Name) const;
  void BuildIndex();

  std::shared_ptr<const unsigned char[]> Pool; // shared by copies, never changed in place
  size_t PoolSize = 0;
  std::vector<TGroupRef> Groups;
  std::vector<TNameRef> Names;
  std::vector<TIdentSlot> IdentSlots; // open addressing, size a power of two
  std::vector<TIdSlot> IdSlots;       // open addressing, size a power of two (or empty)
  uint64_t Seed = 0;                  // the hash seed the slots were filled with
};

// HomeFolder ends in the native separator. A missing file leaves the table as it was; a file
// whose counts or lengths reach past its end gives the groups and entries wholly inside it.
void LoadFileNameTable(TFileNameTable& Table, const std::string& HomeFolder);
