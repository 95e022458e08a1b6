// The content filters' matcher: the first match of each kind of part, against a plain
// byte-by-byte search, at every place a block of 16 can put it.

#include "search/ContentMatch.h"

#include "search/ChunkQuery.h"
#include "tests/builder/SeededRandom.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr size_t kNone = std::string::npos;

// The first place Needle stands in Data, a to z matching A to Z where Fold says: the plain loop.
size_t PlainFind(const std::string& Data, const std::string& Needle, const std::string& Fold) {
  for (size_t At = 0; At + Needle.size() <= Data.size(); ++At) {
    bool Same = true;
    for (size_t i = 0; i < Needle.size() && Same; ++i) {
      const auto Byte = static_cast<unsigned char>(Data[At + i]);
      const bool Folds = i < Fold.size() && Fold[i] != 0;
      Same = (Folds ? (Byte | 0x20) : Byte) == static_cast<unsigned char>(Needle[i]);
    }
    if (Same)
      return At;
  }
  return kNone;
}

const unsigned char* Bytes(const std::string& Text) {
  return reinterpret_cast<const unsigned char*>(Text.data());
}

TContentPart OnlyPart(const char* Query) {
  std::string Error;
  const auto Parsed = TChunkQuery::Parse(Query, &Error);
  EXPECT_TRUE(Parsed.has_value()) << Error;
  EXPECT_EQ(Parsed->ContentParts().size(), 1u);
  return Parsed->ContentParts().front();
}

} // namespace

TEST(ContentMatch, EachFilterFindsItsFirstMatch) {
  const std::string Data("xx OGGs\0\xFFoggs S\0t\0O\0N\0e\0 \x89PNG A\0b\0", 34);
  const struct {
    const char* Query;
    size_t First;
  } Cases[] = {
      {"has:oggs", 3},
      {"has:OGGS", 3},
      {"has:\"s S\"", 12},
      {"hex:6F676773", 9},
      {"hex:4F", 3},
      {"hex:\"00 FF\"", 7},
      {"has16:stone", 14},
      {"has16:STONE", 14},
      {"has16:ab", 30},
      {"has:\x89png", 25},
      {"content:/[A-Z]{3}s/", 3},
      {"content:/o.g/", 9},
      {"content:/\\x00\\xFF/", 7},
      {"content:/(?i)png/", 26},
      {"content:/PNG$/", kNone},
      {"content:/b\\x00$/", 32},
      {"content:/^xx/", 0},
      {"has:oggz", kNone},
      {"hex:4F01", kNone},
      {"has16:stoned", kNone},
      {"content:/png/", kNone}, // case counts in a pattern unless it says (?i)
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Query);
    const TContentMatcher Matcher({OnlyPart(Case.Query)});
    EXPECT_EQ(Matcher.FindFirst(0, Bytes(Data), Data.size()), Case.First);
  }
}

// Only the letters fold, in has16: only in the low byte: "A\0" matches "a\0", and nothing else
// that differs by bit 0x20.
TEST(ContentMatch, FoldingTakesOnlyTheAsciiLetters) {
  const TContentPart Text = TextPart("a@[1\xC9");
  EXPECT_EQ(Text.Needle, "a@[1\xC9");
  EXPECT_EQ(Text.Fold, std::string("\x20\0\0\0\0", 5));
  TLiteralFinder Finder(Text.Needle, Text.Fold);
  for (const char* Other : {"A`[1\xC9", "a@{1\xC9", "a@[\x11\xC9", "a@[1\xE9"})
    EXPECT_EQ(Finder.Find(Bytes(Other), 5), kNone) << Other;
  EXPECT_EQ(Finder.Find(Bytes("A@[1\xC9"), 5), 0u);

  const TContentPart Wide = Text16Part(u"\u4141b");
  EXPECT_EQ(Wide.Needle, std::string("\x41\x41\x62\x00", 4));
  TLiteralFinder WideFinder(Wide.Needle, Wide.Fold);
  EXPECT_EQ(WideFinder.Find(Bytes(std::string("\x41\x61\x42\x00", 4)), 4), kNone);
  EXPECT_EQ(WideFinder.Find(Bytes(std::string("\x41\x41\x42\x00", 4)), 4), 0u);
}

// Every length of needle up to past a block, at every place in blocks of every length around
// the 16-byte steps, over bytes drawn from a few values so that near misses abound.
TEST(ContentMatch, TheLiteralSearchAgreesWithAPlainLoop) {
  TSeededRandom Random(7);
  const char Alphabet[] = {'a', 'A', 'b', '\0', '\xFF', 'B'};
  for (size_t Round = 0; Round < 3000; ++Round) {
    std::string Data(Random.Below(100), '\0');
    for (char& Byte : Data)
      Byte = Alphabet[Random.Below(sizeof Alphabet)];
    std::string Needle(1 + Random.Below(20), '\0');
    for (char& Byte : Needle)
      Byte = Alphabet[Random.Below(sizeof Alphabet)];
    if (Random.Below(2) == 0 && Needle.size() <= Data.size()) // a match somewhere, often
      Data.replace(Random.Below(static_cast<uint32_t>(Data.size() - Needle.size() + 1)),
                   Needle.size(), Needle);
    const TContentPart Part = Random.Below(2) == 0 ? TextPart(Needle) : BytesPart(Needle);
    SCOPED_TRACE(testing::PrintToString(Data) + " / " + testing::PrintToString(Needle));
    const TLiteralFinder Finder(Part.Needle, Part.Fold);
    ASSERT_EQ(Finder.Find(Bytes(Data), Data.size()), PlainFind(Data, Part.Needle, Part.Fold));
  }
}

// A pattern is looked for from where its literal start stands, so that start must be one every
// match has.
TEST(ContentMatch, APatternsLiteralStartIsOnlyWhatEveryMatchBeginsWith) {
  const struct {
    const char* Pattern;
    std::string Prefix;
  } Cases[] = {
      {"OggS", "OggS"},
      {"Og+S", "Og"},  // at least one g
      {"Ogg*S", "Og"}, // maybe none of the last g
      {"Ogg?S", "Og"},
      {"Ogg{0,2}S", "Og"},
      {"Og.S", "Og"},
      {"a b\\.c\\/d", "a b.c/d"},
      {"\\x4F\\xffx", "O\xFFx"},
      {"\\x4Fg\\d", "Og"},
      {"ab\\x{41}", "ab"}, // a form of escape not taken
      {"Ogg|Vorbis", ""},
      {"(Ogg)S", ""},
      {"(?i)ogg", ""},
      {"^OggS", ""},
      {"[O]gg", ""},
      {"\\bOgg", ""},
      {"caf\xE9", "caf"}, // a byte past ASCII is not taken
      {"caf\\xE9*", "caf"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(PatternPrefix(Case.Pattern), Case.Prefix) << Case.Pattern;
  // Found from the first place its start stands, the pattern still gives its leftmost match.
  const std::string Data = "Og Ogx OgggS OgS";
  const TContentMatcher Matcher({OnlyPart("content:/Og+S/")});
  EXPECT_EQ(Matcher.FindFirst(0, Bytes(Data), Data.size()), 7u);
}

TEST(ContentMatch, TheMatcherTellsWhatAPieceMustRepeat) {
  std::string Error;
  const auto Query = TChunkQuery::Parse("has:abc hex:0102030405 ident:7", &Error);
  ASSERT_TRUE(Query.has_value()) << Error;
  const TContentMatcher Literals(Query->ContentParts());
  EXPECT_EQ(Literals.PartCount(), 2u);
  EXPECT_EQ(Literals.LongestLiteral(), 5u);
  EXPECT_FALSE(Literals.HasPattern());
  const TContentMatcher WithPattern({OnlyPart("content:/a+/")});
  EXPECT_TRUE(WithPattern.HasPattern());
  EXPECT_EQ(WithPattern.LongestLiteral(), 0u);
}
