#pragma once
// What a catalogue was built from, kept beside chunks.dat in chunks.ini (chunks.dat itself keeps
// its layout): the RDB folder, each data file's and le.idx's size and modification time, and
// whether the scan ran to its end, and which chunks.dat it describes. A catalogue whose files
// have changed since (a game update, another RDB folder) would show and dump bytes from the
// wrong places; this tells so.

#include "catalogue/ChunkCache.h"
#include "catalogue/RdbFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr char kCatalogueSourceName[] = "chunks.ini";

struct TFileStamp {
  uint64_t Size = 0;
  int64_t Modified = 0; // the file system's clock, in its own ticks
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

struct TCatalogueSource {
  std::string RdbFolder;
  bool Complete = false;             // the scan ran to its end
  std::vector<TFileStamp> DataFiles; // 00.rdbdata, 01.rdbdata, ...
  std::optional<TFileStamp> Index;   // le.idx, when there was one
  // The chunks.dat this record was written beside; none in a record of an older version.
  std::optional<TCacheStamp> Catalogue;
};

// The data files and le.idx of Files as they are now: one stat each.
TCatalogueSource DescribeRdbFiles(const TRdbFileSet& Files, bool Complete);

// The record in HomeFolder; nothing when there is none (a catalogue from an older version) or
// it cannot be read whole.
std::optional<TCatalogueSource> LoadCatalogueSource(const std::string& HomeFolder);
// The same record when it describes the catalogue Loaded (the stamp of the chunks.dat read, none
// when there was none); nothing when it names another one: a save that died between chunks.dat
// and chunks.ini, or another run's. A record of an older version names none and is taken.
std::optional<TCatalogueSource> LoadCatalogueSource(const std::string& HomeFolder,
                                                    const std::optional<TCacheStamp>& Loaded);
// Removes the record in HomeFolder, so that none stands beside a catalogue it does not describe.
// True when there is none now.
bool RemoveCatalogueSource(const std::string& HomeFolder, std::string* Reason = nullptr);
// Replaces the record in HomeFolder; false with Reason when it could not be written.
bool SaveCatalogueSource(const TCatalogueSource& Source, const std::string& HomeFolder,
                         std::string* Reason = nullptr);

enum class TFreshness { Unknown, Fresh, Stale };
struct TCatalogueState {
  TFreshness Freshness = TFreshness::Unknown;
  std::string Reason; // for a stale one: why, as a clause ("01.rdbdata has changed")
};

// Whether the catalogue Recorded describes still matches Files. No record: unknown.
TCatalogueState CheckCatalogue(const std::optional<TCatalogueSource>& Recorded,
                               const TRdbFileSet& Files);

// The status line's text for a stale catalogue, naming the scans that rebuild it.
std::string StaleCatalogueText(const TCatalogueState& State);
// tolvane-cli's line for any state: "Catalogue: up to date", "... out of date: ...", "unknown ...".
std::string CatalogueStateLine(const TCatalogueState& State);
