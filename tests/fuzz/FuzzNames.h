#pragma once
// The file-name table the probing harnesses look names up in: ident 1, ids 1 to 4, with a
// name of each kind the probe takes an extension from.

#include "ident/FileNameTable.h"

#include <cstring>

inline const TFileNameTable& FuzzNameTable() {
  static const TFileNameTable Table = [] {
    TFileNameTable Made;
    TFileNames Group{1, {}};
    const char* Names[] = {"a.png", "noext", "b.", "long.extension"};
    for (uint32_t Id = 1; Id <= 4; ++Id) {
      TFileNameEntry Entry;
      Entry.Id = Id;
      std::strncpy(Entry.Name, Names[Id - 1], sizeof Entry.Name);
      Group.Entries.push_back(Entry);
    }
    Made.FileNameTable.push_back(Group);
    Made.Reindex();
    return Made;
  }();
  return Table;
}
