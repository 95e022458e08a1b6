#pragma once
// The search language of the window's search field and of "tolvane-cli find": words that the
// game's file name must hold, and filters on what the catalogue knows of a chunk.
//   words      each one a substring of the file-table name, case-insensitive; an entry
//              without a name matches no word
//   ext:dds    the recognised extension, whole, case-insensitive
//   sig:OggS   a prefix of the four signature characters, case-sensitive
//   ident:N  id:N  file:N    whole numbers, decimal or $hex
//   size:>1M   the stored size compared with >, >=, <, <= or =; k = 1024, M = 1024 x 1024
//   /regex/    searched in the name (not a full match), case-insensitive; named entries only
//   has:text  has16:text  hex:4F676753  content:/regex/
//              in the chunk's stored bytes (see ContentMatch.h); a value with spaces goes in
//              quotes (has:"stone wall", hex:"4F 67"), where a backslash takes the character
//              after it as it is
//   change:added  change:changed  change:removed  change:any
//              what a comparison with a snapshot found for the entry (see CatalogueDiff.h):
//              added, other bytes, only in the snapshot, or any difference at all (moved and
//              renamed included); only a query given the comparison's changes
//              (SetEntryChanges) finds anything with them
// Every part must hold; an empty query matches every entry. A part given twice counts once, and
// a query of more than kMaxQueryParts different parts is refused. Finding never probes: ext:
// and sig: see an entry only once it has been probed.

#include "catalogue/ChunkEntry.h"
#include "catalogue/ChunkList.h"
#include "search/ContentMatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}
class TFileNameTable;

enum class TChangeFilter : uint8_t { Added, Changed, Removed, Any };

enum class TSizeCompare { Less, LessOrEqual, Equal, GreaterOrEqual, Greater };

struct TSizeBound {
  TSizeCompare Compare = TSizeCompare::Equal;
  uint64_t Bytes = 0;
  bool Holds(uint64_t Size) const;
  bool operator==(const TSizeBound&) const = default;
};

// Each part costs a test of every entry; a query is a handful of them.
inline constexpr size_t kMaxQueryParts = 64;
// The longest byte string a content filter looks for: a chunk read in pieces repeats this many
// bytes between them.
inline constexpr size_t kMaxContentBytes = 4096;

class TChunkQuery {
public:
  // The query Text says (single bytes, as the game's names are), or nothing, with Error set to
  // one line saying what is wrong.
  static std::optional<TChunkQuery> Parse(std::string_view Text, std::string* Error = nullptr);
  // The same for Text as the user typed it, in UTF-8; Error is UTF-8 too. A character that
  // Windows-1252 lacks is in no name: such a query is refused, naming the character.
  static std::optional<TChunkQuery> ParseUtf8(std::string_view Text, std::string* Error = nullptr);

  // Keeps the query to one ident, as if "ident:N" were part of it.
  void RestrictToIdent(uint32_t Ident);
  // Whether the entry holds every part but the content filters, which only a read of the
  // chunk can tell (see ContentSearch.h).
  bool Matches(const TChunkEntry& Entry, const TFileNameTable& Names) const;
  const std::vector<TContentPart>& ContentParts() const { return Contents; }
  bool HasContentParts() const { return !Contents.empty(); }

  bool HasChangeParts() const { return !Changes.empty(); }
  // The comparison's changes by current catalogue index (TDiffFlags, 0: unchanged), which the
  // change: filters test; kept with the query, so that a search on another thread may outlive
  // the comparison.
  void SetEntryChanges(std::shared_ptr<const std::vector<uint8_t>> Changes);
  // Whether an entry with these TDiffFlags holds every change: part. A removed entry, which
  // only the snapshot has, has dfRemoved.
  bool MatchesChange(uint8_t Flags) const;
  // The change: parts of current catalogue entry Index, as SetEntryChanges gave them.
  bool MatchesChangeOf(size_t Index) const;

private:
  static std::optional<TChunkQuery> ParseText(std::string_view Text, bool Utf8, std::string* Error);
  bool MatchesName(std::string_view Name) const;

  std::vector<std::string> Words;      // folded to lower case
  std::vector<std::string> Extensions; // folded to lower case
  std::vector<std::string> SignaturePrefixes;
  std::vector<uint32_t> Idents;
  std::vector<uint32_t> Ids;
  std::vector<uint32_t> FileNumbers;
  std::vector<TSizeBound> Sizes;
  std::vector<std::shared_ptr<const re2::RE2>> Patterns;
  std::vector<TContentPart> Contents;
  std::vector<TChangeFilter> Changes;
  std::shared_ptr<const std::vector<uint8_t>> EntryChanges;
};

// Appends to Found a row for each valid catalogue entry that Query matches (its content
// filters aside, its change filters tested), in catalogue order. Cancelled, asked every few
// thousand entries, ends the search early: false then.
bool FindChunks(const TChunkQuery& Query, const TCatalogue& Catalogue, const TFileNameTable& Names,
                std::vector<TChunkRow>& Found, const std::function<bool()>& Cancelled = {});

// Case-insensitive (a to z as A to Z) substring test; Word is already lower case.
bool ContainsFolded(std::string_view Text, std::string_view LowerWord);
