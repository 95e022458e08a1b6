#pragma once
// Valve's KeyValues text, as Steam writes libraryfolders.vdf:
//
//   "libraryfolders"
//   {
//     "0" { "path" "/home/me/.local/share/Steam" "apps" { "228980" "123" } }
//   }
//
// A key is followed by a value (a string) or by a block of keys in braces. Keys and strings are
// quoted (with \\ \" \n \t \r escapes) or bare words; // starts a comment to the line's end.
// The reader is strict: anything it does not know (conditions in brackets, unknown escapes,
// control bytes, unbalanced braces, text after the root) makes the whole text unreadable, so a
// damaged file yields nothing rather than a guess. Its work is bounded by the text's size and
// by kMaxKeyValuesDepth, never by a count read from the text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Deeper blocks make the text unreadable: libraryfolders.vdf needs three levels.
constexpr size_t kMaxKeyValuesDepth = 32;

struct TKeyValue {
  std::string Key;
  std::string Value;               // for a value
  std::vector<TKeyValue> Children; // for a block
  bool IsBlock = false;

  // The first child of this block whose key matches (ASCII letter case ignored), as Steam
  // looks keys up; nothing when there is none.
  const TKeyValue* Find(std::string_view Name) const;

  // The same tree: keys, values and children alike, in order.
  bool operator==(const TKeyValue&) const = default;
};

// The root key with its block or value; nothing when the text is not strictly KeyValues.
std::optional<TKeyValue> ParseKeyValues(std::string_view Text);

// The text of a key and its value or block, every string quoted and escaped, that
// ParseKeyValues reads back as the same tree.
std::string WriteKeyValues(const TKeyValue& Root);
