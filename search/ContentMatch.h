#pragma once
// What the content filters of a query look for in a chunk's stored bytes, and the search for
// the first place each one matches.
//   has:text    the text's Windows-1252 bytes, A to Z matching a to z
//   has16:text  the text as UTF-16LE, the same rule for the ASCII letters
//   hex:4F67    the bytes exactly
//   content:/re/  an RE2 pattern over the bytes (Latin-1: one byte one character, "." any
//                 byte, case counts unless the pattern says (?i)); linear in the bytes whatever
//                 the pattern

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

enum class TContentKind { Text, Text16, Bytes, Pattern };

struct TContentPart {
  TContentKind Kind = TContentKind::Bytes;
  // The bytes to find (not Pattern), lower case where Fold has 0x20. Fold is empty or one byte
  // per byte of Needle: 0x20 where that byte is a letter a to z that matches A to Z too.
  std::string Needle;
  std::string Fold;
  std::string Pattern; // Pattern's text, as RE2 reads it
  bool operator==(const TContentPart&) const = default;
};

// The RE2 options of a content pattern; also what the query's check compiles with.
std::unique_ptr<const re2::RE2> CompileContentPattern(const std::string& Pattern);

// The first place a byte string matches in a block: the two rarest bytes of the needle are
// compared 16 places at a time, a to z folded by setting bit 0x20, so nothing is copied; only
// where both agree is the whole needle compared.
class TLiteralFinder {
public:
  TLiteralFinder(std::string Needle, std::string Fold);
  // The offset of the first match inside [Data, Data + Size), or npos.
  size_t Find(const unsigned char* Data, size_t Size) const;
  size_t Length() const { return Needle.size(); }

private:
  bool MatchesAt(const unsigned char* At) const;
  size_t FindWide(const unsigned char* Data, size_t Size, size_t& At) const;
  std::string Needle;
  std::string Fold; // one byte per needle byte, zeros when nothing folds
  bool Folds = false;
  size_t First = 0, Second = 0; // the positions of the two rarest bytes
};

// Every content part of a query, ready to search. Not for use by two threads at once (a
// pattern's matcher keeps its cache, shared by threads only under a lock): each thread makes
// its own copy.
class TContentMatcher {
public:
  explicit TContentMatcher(const std::vector<TContentPart>& Parts);
  ~TContentMatcher();
  TContentMatcher(TContentMatcher&&) noexcept;

  size_t PartCount() const { return Parts.size(); }
  const std::vector<TContentPart>& Sources() const { return Parts; }
  bool HasPattern() const;
  size_t LongestLiteral() const; // the longest needle of a literal part, 0 for none
  // The offset of the first match of part Part in [Data, Data + Size), or npos.
  size_t FindFirst(size_t Part, const unsigned char* Data, size_t Size) const;

private:
  std::vector<TContentPart> Parts;
  std::vector<TLiteralFinder> Literals;                  // by part; unused for patterns
  std::vector<std::unique_ptr<const re2::RE2>> Patterns; // by part; null for literals
};

// The bytes every match of Pattern (as CompileContentPattern reads it) begins with, as far as
// the plain characters and escaped signs at its start tell; empty when there are none or an
// alternative (|) could begin with others.
std::string PatternPrefix(std::string_view Pattern);

// Text's bytes in Windows-1252 as a has: part (A to Z folded to a to z).
TContentPart TextPart(const std::string& Windows1252Text);
// Code units as a has16: part: UTF-16LE, ASCII letters folded in their low byte.
TContentPart Text16Part(const std::u16string& Units);
TContentPart BytesPart(std::string Bytes);
TContentPart PatternPart(std::string Pattern);
