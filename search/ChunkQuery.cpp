/*
 * Turns a typed search query into lists of conditions and tests catalogue entries against them.
 * Both public parse functions end in one loop that cuts the text into name patterns, plain words
 * and filters, converts each piece to the bytes or numbers it is compared with, and stops at the
 * first mistake with a message. Values of one kind share a list, and an entry must satisfy each
 * value in it, so two different idents match nothing. A search walks the catalogue in order,
 * testing numbers, then signature and extension, then the name, and change flags last. Content
 * parts are parsed and stored here but not tested.
 */
#include "search/ChunkQuery.h"

#include "catalogue/CatalogueDiff.h"
#include "ident/FileNameTable.h"
#include "support/Windows1252.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace {

// Shown to the user when a filter is unknown. The accepted keys are spelled out again in
// ParseText, so a new filter has to be added in both places.
constexpr char kFilterList[] = "ext: sig: ident: id: file: size: has: has16: hex: content: change:";
constexpr size_t kCancelCheckEvery = 4096;

// Only the 26 ASCII capitals change. Bytes from 128 up map to themselves, so an accented capital
// and its small letter stay different in words and extensions.
constexpr std::array<unsigned char, 256> MakeLowerTable() {
  std::array<unsigned char, 256> Table{};
  for (int i = 0; i < 256; ++i)
    Table[static_cast<size_t>(i)] =
        static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
  return Table;
}
constexpr std::array<unsigned char, 256> kLower = MakeLowerTable();

std::string Folded(std::string_view Text) {
  std::string Out(Text);
  // The cast to unsigned char matters: where char is signed, a byte above 127 would otherwise
  // become a huge index outside the table.
  for (char& Char : Out)
    Char = static_cast<char>(kLower[static_cast<unsigned char>(Char)]);
  return Out;
}

// Text equals LowerWord (already lower case) with A to Z taken as a to z.
bool EqualsFolded(std::string_view Text, std::string_view LowerWord) {
  // The sizes are compared first because std::equal, given only the start of the second range,
  // would read past the end of a shorter LowerWord.
  return Text.size() == LowerWord.size() &&
         std::equal(Text.begin(), Text.end(), LowerWord.begin(), [](char A, char B) {
           return kLower[static_cast<unsigned char>(A)] == static_cast<unsigned char>(B);
         });
}

// change:any is any difference at all: moved and renamed count too, not only other bytes.
constexpr uint8_t kAnyChange = dfAdded | dfRemoved | dfChanged | dfMoved | dfRenamed;

std::optional<TChangeFilter> ParseChange(std::string_view Text) {
  const std::string Lower = Folded(Text);
  if (Lower == "added")
    return TChangeFilter::Added;
  if (Lower == "changed")
    return TChangeFilter::Changed;
  if (Lower == "removed")
    return TChangeFilter::Removed;
  if (Lower == "any")
    return TChangeFilter::Any;
  return std::nullopt;
}

// These four characters separate the parts of a query. They are listed here rather than taken from
// the C library, so the locale has no say.
bool IsSpace(char Char) {
  return Char == ' ' || Char == '\t' || Char == '\r' || Char == '\n';
}

// A whole number, decimal or "$" hexadecimal, that fits in 64 bits.
std::optional<uint64_t> ParseNumber(std::string_view Text) {
  int Base = 10;
  // A lone "$" leaves an empty text, which is refused below like an empty number.
  if (!Text.empty() && Text.front() == '$') {
    Base = 16;
    Text.remove_prefix(1);
  }
  uint64_t Value = 0;
  // from_chars takes no leading space or plus sign, and reports a value beyond 64 bits as a
  // failure. It stops quietly at the first foreign character, so End is compared with the end of
  // the text to refuse "12x".
  const auto [End, Failure] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  if (Text.empty() || Failure != std::errc() || End != Text.data() + Text.size())
    return std::nullopt;
  return Value;
}

// An optional comparison, a number and an optional unit, in that order. ">1M" gives Greater with 1
// x 1048576 = 1048576 bytes; "100" alone keeps the default Equal with 100 bytes.
std::optional<TSizeBound> ParseSize(std::string_view Text) {
  TSizeBound Bound;
  // The two-character signs must be tried before the single ones: otherwise ">=5" would be read as
  // ">" and leave "=5", which is no number.
  if (Text.starts_with(">=")) {
    Bound.Compare = TSizeCompare::GreaterOrEqual;
    Text.remove_prefix(2);
  } else if (Text.starts_with("<=")) {
    Bound.Compare = TSizeCompare::LessOrEqual;
    Text.remove_prefix(2);
  } else if (Text.starts_with('>')) {
    Bound.Compare = TSizeCompare::Greater;
    Text.remove_prefix(1);
  } else if (Text.starts_with('<')) {
    Bound.Compare = TSizeCompare::Less;
    Text.remove_prefix(1);
  } else if (Text.starts_with('=')) {
    Text.remove_prefix(1);
  }
  uint64_t Unit = 1;
  // Neither k nor m is a hexadecimal digit, so the unit is unambiguous after a "$" number too:
  // "$10k" is 16 x 1024 = 16384 bytes.
  if (!Text.empty() && (Text.back() == 'k' || Text.back() == 'K'))
    Unit = 1024;
  else if (!Text.empty() && (Text.back() == 'm' || Text.back() == 'M'))
    Unit = 1024 * 1024;
  if (Unit != 1)
    Text.remove_suffix(1);
  const std::optional<uint64_t> Count = ParseNumber(Text);
  // The limit is divided instead of multiplying first, because an overflowing product would wrap
  // round to a small size and pass as valid.
  if (!Count || *Count > std::numeric_limits<uint64_t>::max() / Unit)
    return std::nullopt;
  Bound.Bytes = *Count * Unit;
  return Bound;
}

// Where the pattern that opens at Text[0] ('/') closes: the next '/' that is not escaped and is
// followed by a space or the end. npos when there is none.
size_t PatternEnd(std::string_view Text) {
  // In "/a/b/" the slash at index 2 is followed by a letter and belongs to the pattern; the one at
  // index 4 ends the text and closes it. So a pattern may hold slashes and spaces without escapes,
  // unless a slash comes right before a space.
  for (size_t i = 1; i < Text.size(); ++i) {
    if (Text[i] == '\\') {
      // Steps over the escaped character. The backslash itself stays in the pattern, where the
      // regex compiler reads it.
      ++i;
      continue;
    }
    if (Text[i] == '/' && (i + 1 == Text.size() || IsSpace(Text[i + 1])))
      return i;
  }
  return std::string_view::npos;
}

// The constant false lets a function or lambda that returns bool report and give up in one
// statement. Error may be null, and the text is then dropped.
bool Fail(std::string* Error, std::string Text) {
  if (Error)
    *Error = std::move(Text);
  return false;
}

// Text folded to lower case into Buffer (kFileNameLength bytes), or into Heap when it is longer.
std::string_view FoldInto(std::string_view Text, std::array<char, kFileNameLength>& Buffer,
                          std::string& Heap) {
  // The returned view points into Buffer or Heap, so both must outlive it and stay unchanged while
  // it is used.
  char* Out = Buffer.data();
  if (Text.size() > Buffer.size()) {
    Heap.resize(Text.size());
    Out = Heap.data();
  }
  for (size_t i = 0; i < Text.size(); ++i)
    Out[i] = static_cast<char>(kLower[static_cast<unsigned char>(Text[i])]);
  return std::string_view(Out, Text.size());
}

// The distinct parts of a query being read, against kMaxQueryParts.
class TPartCount {
public:
  explicit TPartCount(std::string* Error) : Error(Error) {}
  // Puts Value into Parts unless it is there already; false, with Error set, when one more
  // part would be too many.
  template <typename T> bool Add(std::vector<T>& Parts, T Value) {
    // Duplicates are looked for before counting, so repeating a part costs nothing. The linear
    // search stays short because the total is capped.
    if (std::find(Parts.begin(), Parts.end(), Value) != Parts.end())
      return true;
    if (!Room())
      return false;
    Parts.push_back(std::move(Value));
    return true;
  }
  // Counts one more part; false, with Error set, when it is one too many.
  bool Room() {
    // The count is shared by all kinds of part in one query: the 64th is accepted and the 65th
    // refused.
    if (++Count <= kMaxQueryParts)
      return true;
    return Fail(Error,
                "More than " + std::to_string(kMaxQueryParts) + " different parts in one query");
  }

private:
  std::string* Error;
  size_t Count = 0;
};

} // namespace

// The chunk's size stands on the left of the sign: with "<=100k" the bound is 102400, so a size of
// 102400 holds and 102401 does not.
bool TSizeBound::Holds(uint64_t Size) const {
  switch (Compare) {
  case TSizeCompare::Less:
    return Size < Bytes;
  case TSizeCompare::LessOrEqual:
    return Size <= Bytes;
  case TSizeCompare::Equal:
    return Size == Bytes;
  case TSizeCompare::GreaterOrEqual:
    return Size >= Bytes;
  case TSizeCompare::Greater:
    return Size > Bytes;
  }
  return false;
}

bool ContainsFolded(std::string_view Text, std::string_view LowerWord) {
  // A word longer than the text cannot be in it, so the folding is skipped. An empty word is found
  // in any text.
  if (LowerWord.size() > Text.size())
    return false;
  // A name (at most 128 bytes) folds on the stack; only a longer text needs the heap.
  std::array<char, kFileNameLength> Local;
  std::string Heap;
  return FoldInto(Text, Local, Heap).find(LowerWord) != std::string_view::npos;
}

// Added outside the part count, so it cannot fail. If the query already asks for a different
// ident, both must hold and nothing matches.
void TChunkQuery::RestrictToIdent(uint32_t Ident) {
  if (std::find(Idents.begin(), Idents.end(), Ident) == Idents.end())
    Idents.push_back(Ident);
}

std::optional<TChunkQuery> TChunkQuery::ParseUtf8(std::string_view Text, std::string* Error) {
  // Each piece is converted on its own (has16: keeps what the code page lacks), so the pieces
  // must be cut where the converted text would be cut: a long spelling of an ASCII character
  // (a tab in two bytes, say) is that character here as it is there.
  std::string Plain;
  Plain.reserve(Text.size());
  for (size_t At = 0; At < Text.size();) {
    const TUtf8Step Step = DecodeUtf8(Text, At);
    // Only such long spellings are rewritten: the bytes C0 89 become the single byte 09 and then
    // separate parts like any tab. Other bytes, including those of real multi-byte characters, are
    // copied one at a time unchanged.
    if (Step.Length > 1 && Step.Code < 0x80) {
      Plain += static_cast<char>(Step.Code);
      At += Step.Length;
    } else {
      Plain += Text[At++];
    }
  }
  return ParseText(Plain, true, Error);
}

std::optional<TChunkQuery> TChunkQuery::Parse(std::string_view Text, std::string* Error) {
  return ParseText(Text, false, Error);
}

namespace {

// A value in quotes, from Text[0] ('"') to the next '"' not after a backslash; a backslash
// takes the character after it as it is. The length taken, or npos when nothing closes it.
size_t QuotedEnd(std::string_view Text, std::string& Value) {
  // The length returned counts both quotes, while Value gets the text without quotes and escapes:
  // "a\"b" takes 6 characters and yields a"b. Value is appended to, so it must come in empty.
  for (size_t i = 1; i < Text.size(); ++i) {
    if (Text[i] == '\\' && i + 1 < Text.size()) {
      Value += Text[++i];
      continue;
    }
    if (Text[i] == '"')
      return i + 1;
    Value += Text[i];
  }
  return std::string_view::npos;
}

int HexDigit(char Char) {
  if (Char >= '0' && Char <= '9')
    return Char - '0';
  // Setting bit 0x20 turns A to F into a to f, so one range test serves both cases: 'F' gives 5 +
  // 10 = 15.
  if ((Char | 0x20) >= 'a' && (Char | 0x20) <= 'f')
    return (Char | 0x20) - 'a' + 10;
  return -1;
}

// Pairs of hex digits, spaces between the pairs; nothing when Text is not that.
std::optional<std::string> ParseHex(std::string_view Text) {
  std::string Bytes;
  int High = -1;
  for (char Char : Text) {
    // A space is skipped only while no first digit is waiting. Inside a pair, as in "4 F", it
    // falls through to HexDigit and the text is refused.
    if (IsSpace(Char) && High < 0)
      continue;
    const int Digit = HexDigit(Char);
    if (Digit < 0)
      return std::nullopt;
    if (High < 0) {
      High = Digit;
      continue;
    }
    // For "4F" this is 4 x 16 + 15 = 79, one byte.
    Bytes += static_cast<char>(High * 16 + Digit);
    High = -1;
  }
  // A waiting first digit means an odd number of digits. Text with no digits at all is refused
  // too, so the result is never empty.
  if (High >= 0 || Bytes.empty())
    return std::nullopt;
  return Bytes;
}

// The code units of Text in UTF-16: Text as typed (UTF-8, a byte that is no UTF-8 read as
// Windows-1252) or as the archive's single bytes.
std::u16string Utf16Units(std::string_view Text, bool Utf8) {
  std::u16string Units;
  for (size_t At = 0; At < Text.size();) {
    // The single-byte reading is the default, and stands when the text is not UTF-8 or when no
    // character can be decoded at this position. Length stays 1 then, so the loop moves on.
    char32_t Code = Windows1252CodePoint(static_cast<unsigned char>(Text[At]));
    size_t Length = 1;
    if (Utf8) {
      if (const TUtf8Step Step = DecodeUtf8(Text, At); Step.Length > 0) {
        Code = Step.Code;
        Length = Step.Length;
      }
    }
    At += Length;
    // A code point beyond 16 bits becomes a surrogate pair. For U+1F600 the rest is F600: its
    // upper bits 3D give D83D, its lower ten bits 200 give DE00.
    if (Code >= 0x10000) {
      Units += static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
      Units += static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
    } else {
      Units += static_cast<char16_t>(Code);
    }
  }
  return Units;
}

} // namespace

std::optional<TChunkQuery> TChunkQuery::ParseText(std::string_view Text, bool Utf8,
                                                  std::string* Error) {
  TChunkQuery Query;
  TPartCount Parts(Error);
  // These views point into Text, which outlives the call, so no copies are needed.
  std::vector<std::string_view> PatternTexts; // of Patterns, to compile each pattern once
  // A piece of the query as the archive's bytes: typed text converted, a character that
  // Windows-1252 lacks refused.
  auto Archived = [&](std::string_view Piece, std::string& Out, bool Content = false) {
    if (!Utf8) {
      Out = std::string(Piece);
      return true;
    }
    if (const std::string_view Lacking = FirstCharacterNotInWindows1252(Piece); !Lacking.empty())
      return Fail(Error, Content ? "has: and content: read Windows-1252, which lacks " +
                                       std::string(Lacking) + " (has16: finds it in UTF-16)"
                                 : "No name holds " + std::string(Lacking) +
                                       ": the game's names are Windows-1252, which lacks it");
    Out = Windows1252FromUtf8(Piece);
    return true;
  };
  // What a message quotes of the archive's bytes, in the text's own encoding.
  auto Shown = [&](std::string_view Bytes) {
    return Utf8 ? Utf8FromWindows1252(Bytes) : std::string(Bytes);
  };
  size_t At = 0;
  while (At < Text.size()) {
    if (IsSpace(Text[At])) {
      ++At;
      continue;
    }
    if (Text[At] == '/') {
      // End counts from At, not from the start of Text. For "/ab/" it is 3: the pattern is the End
      // - 1 = 2 characters after the slash, and At moves on by 4.
      const size_t End = PatternEnd(Text.substr(At));
      if (End == std::string_view::npos) {
        Fail(Error, "The pattern " + std::string(Text.substr(At)) + " has no closing /");
        return std::nullopt;
      }
      const std::string_view Typed = Text.substr(At + 1, End - 1);
      if (Typed.empty()) {
        Fail(Error, "The pattern // is empty");
        return std::nullopt;
      }
      At += End + 1;
      std::string Pattern;
      if (!Archived(Typed, Pattern))
        return std::nullopt;
      // Checked before Room, so a repeated pattern neither counts nor compiles again. The
      // comparison is of the typed text: patterns that differ only in case are two parts.
      if (std::find(PatternTexts.begin(), PatternTexts.end(), Typed) != PatternTexts.end())
        continue;
      if (!Parts.Room())
        return std::nullopt;
      RE2::Options Options;
      // RE2 reads UTF-8 by default, which would misread names with bytes above 127.
      Options.set_encoding(RE2::Options::EncodingLatin1); // names are single bytes
      Options.set_case_sensitive(false);
      // RE2 would otherwise write a bad pattern to its log; the message goes to the caller through
      // Error instead.
      Options.set_log_errors(false);
      // Held by shared pointer because an RE2 object cannot be copied, while a query can; copies
      // then share the compiled pattern.
      auto Compiled = std::make_shared<const RE2>(Pattern, Options);
      if (!Compiled->ok()) {
        Fail(Error, "Bad pattern /" + std::string(Typed) + "/: " + Shown(Compiled->error()));
        return std::nullopt;
      }
      Query.Patterns.push_back(std::move(Compiled));
      PatternTexts.push_back(Typed);
      continue;
    }
    size_t End = At;
    // A colon ends the piece as well as a space, so a word holding a colon is always read as a
    // filter. Slashes and quotes inside a word are ordinary characters.
    while (End < Text.size() && !IsSpace(Text[End]) && Text[End] != ':')
      ++End;
    if (End == Text.size() || Text[End] != ':') {
      std::string Word;
      if (!Archived(Text.substr(At, End - At), Word) || !Parts.Add(Query.Words, Folded(Word)))
        return std::nullopt;
      At = End;
      continue;
    }
    // Key is folded, so "EXT:dds" works like "ext:dds". Filter keeps the user's spelling and the
    // colon, for messages.
    const std::string Key = Folded(Text.substr(At, End - At));
    const std::string Filter = std::string(Text.substr(At, End - At + 1));
    // The value: quoted, a content pattern between slashes, or up to the next space.
    const size_t ValueAt = End + 1;
    std::string Typed;
    bool IsPattern = false;
    if (ValueAt < Text.size() && Text[ValueAt] == '"') {
      const size_t Length = QuotedEnd(Text.substr(ValueAt), Typed);
      if (Length == std::string_view::npos) {
        Fail(Error, "The text " + std::string(Text.substr(ValueAt)) + " has no closing \"");
        return std::nullopt;
      }
      End = ValueAt + Length;
      // Without this, has:"a"b would silently become a filter and a separate word b.
      if (End < Text.size() && !IsSpace(Text[End])) {
        Fail(Error,
             "Put a space after the closing \" of " + std::string(Text.substr(At, End - At)));
        return std::nullopt;
      }
    } else if (Key == "content" && ValueAt < Text.size() && Text[ValueAt] == '/') {
      const size_t Close = PatternEnd(Text.substr(ValueAt));
      if (Close == std::string_view::npos) {
        Fail(Error, "The pattern " + std::string(Text.substr(ValueAt)) + " has no closing /");
        return std::nullopt;
      }
      Typed = std::string(Text.substr(ValueAt + 1, Close - 1));
      if (Typed.empty()) {
        Fail(Error, "The pattern // is empty");
        return std::nullopt;
      }
      // Remembers that slashes were used, since Typed no longer holds them. content: needs it to
      // refuse a plain or quoted value.
      IsPattern = true;
      End = ValueAt + Close + 1;
    } else {
      End = ValueAt;
      while (End < Text.size() && !IsSpace(Text[End]))
        ++End;
      Typed = std::string(Text.substr(ValueAt, End - ValueAt));
    }
    // At moves past the whole value before it is examined, so each branch below is free of
    // positions.
    At = End;
    if (Key != "ext" && Key != "sig" && Key != "ident" && Key != "id" && Key != "file" &&
        Key != "size" && Key != "has" && Key != "has16" && Key != "hex" && Key != "content" &&
        Key != "change") {
      Fail(Error, "Unknown filter " + Filter + " (the filters are " + kFilterList + ")");
      return std::nullopt;
    }
    // This also catches a quoted empty value such as has:"". An empty text would be found
    // everywhere and filter nothing.
    if (Typed.empty()) {
      Fail(Error, Filter + " needs a value");
      return std::nullopt;
    }
    bool Added = true;
    if (Key == "change") {
      const std::optional<TChangeFilter> Change = ParseChange(Typed);
      if (!Change) {
        Fail(Error, "Bad change " + Typed + " for change: (added, changed, removed or any)");
        return std::nullopt;
      }
      Added = Parts.Add(Query.Changes, *Change);
    } else if (Key == "has16") {
      // Built from the typed text, not through Archived, because UTF-16 can hold characters that
      // Windows-1252 lacks. The limit is in bytes, two for each code unit, so the message halves
      // it: 2048.
      const TContentPart Part = Text16Part(Utf16Units(Typed, Utf8));
      if (Part.Needle.size() > kMaxContentBytes) {
        Fail(Error,
             Filter + " takes at most " + std::to_string(kMaxContentBytes / 2) + " characters");
        return std::nullopt;
      }
      Added = Parts.Add(Query.Contents, Part);
    } else if (Key == "content") {
      if (!IsPattern) {
        Fail(Error, "content: takes a pattern between slashes, as content:/OggS/");
        return std::nullopt;
      }
      std::string Pattern;
      if (!Archived(Typed, Pattern, true))
        return std::nullopt;
      // Compiled here to report a bad pattern while the query is read; the part added below is
      // made from the pattern's text.
      const auto Compiled = CompileContentPattern(Pattern);
      if (!Compiled->ok()) {
        Fail(Error, "Bad pattern /" + Typed + "/: " + Shown(Compiled->error()));
        return std::nullopt;
      }
      Added = Parts.Add(Query.Contents, PatternPart(std::move(Pattern)));
    } else if (Key == "hex") {
      const std::optional<std::string> Bytes = ParseHex(Typed);
      if (!Bytes) {
        Fail(Error, "Bad hex " + Typed + " for hex: (pairs of digits 0-9, A-F, as hex:4F676753)");
        return std::nullopt;
      }
      if (Bytes->size() > kMaxContentBytes) {
        Fail(Error, "hex: takes at most " + std::to_string(kMaxContentBytes) + " bytes");
        return std::nullopt;
      }
      Added = Parts.Add(Query.Contents, BytesPart(*Bytes));
    } else {
      // The remaining filters are compared with bytes or parsed as ASCII, so they share one
      // conversion. Only has: asks for the message that points to has16:.
      std::string Value;
      if (!Archived(Typed, Value, Key == "has"))
        return std::nullopt;
      if (Key == "has") {
        if (Value.size() > kMaxContentBytes) {
          Fail(Error, "has: takes at most " + std::to_string(kMaxContentBytes) + " characters");
          return std::nullopt;
        }
        Added = Parts.Add(Query.Contents, TextPart(Value));
      } else if (Key == "ext") {
        Added = Parts.Add(Query.Extensions, Folded(Value));
      } else if (Key == "sig") {
        // Measured after conversion, so an accented letter, two bytes when typed in UTF-8, counts
        // as one character.
        if (Value.size() > 4) {
          Fail(Error, "sig: takes at most four characters, not " + Typed);
          return std::nullopt;
        }
        Added = Parts.Add(Query.SignaturePrefixes, Value);
      } else if (Key == "size") {
        const std::optional<TSizeBound> Bound = ParseSize(Value);
        if (!Bound) {
          Fail(Error, "Bad size " + Typed + " (for example size:>1M, size:<=100k)");
          return std::nullopt;
        }
        Added = Parts.Add(Query.Sizes, *Bound);
      } else {
        const std::optional<uint64_t> Number = ParseNumber(Value);
        // Idents, ids and file numbers are 32 bits wide. A larger number is refused, since the
        // cast below would cut it down to a different valid one.
        if (!Number || *Number > std::numeric_limits<uint32_t>::max()) {
          Fail(Error,
               "Bad number " + Typed + " for " + Filter + " (decimal, or hexadecimal after $)");
          return std::nullopt;
        }
        const auto Whole = static_cast<uint32_t>(*Number);
        Added = Parts.Add(Key == "ident" ? Query.Idents
                          : Key == "id"  ? Query.Ids
                                         : Query.FileNumbers,
                          Whole);
      }
    }
    // Added is false only when the part count was exceeded, and Add has set Error by then.
    if (!Added)
      return std::nullopt;
  }
  return Query;
}

void TChunkQuery::SetEntryChanges(std::shared_ptr<const std::vector<uint8_t>> Changes) {
  EntryChanges = std::move(Changes);
}

bool TChunkQuery::MatchesChange(uint8_t Flags) const {
  // Several change: parts must all hold: added and changed together need both bits in Flags. An
  // entry with only the moved bit passes "any" and fails the other three.
  for (TChangeFilter Change : Changes) {
    uint8_t Wanted = kAnyChange;
    if (Change == TChangeFilter::Added)
      Wanted = dfAdded;
    else if (Change == TChangeFilter::Changed)
      Wanted = dfChanged;
    else if (Change == TChangeFilter::Removed)
      Wanted = dfRemoved;
    if ((Flags & Wanted) == 0)
      return false;
  }
  return true;
}

bool TChunkQuery::MatchesChangeOf(size_t Index) const {
  if (Changes.empty())
    return true;
  // Without the comparison's changes nothing is known to have changed.
  const bool Known = EntryChanges && Index < EntryChanges->size();
  // An index beyond the list counts as unchanged. As there is at least one change: part here,
  // flags of 0 make the answer false.
  return MatchesChange(Known ? (*EntryChanges)[Index] : 0);
}

bool TChunkQuery::MatchesName(std::string_view Name) const {
  if (!Words.empty()) {
    // The name is folded once for all the words.
    std::array<char, kFileNameLength> Local;
    std::string Heap;
    // Lower points into Local or Heap, so both are declared in this scope, outside the loop over
    // the words.
    const std::string_view Lower = FoldInto(Name, Local, Heap);
    for (const std::string& Word : Words)
      if (Lower.find(Word) == std::string_view::npos)
        return false;
  }
  // Patterns get the name unfolded: they ignore case through their own option, and folding could
  // upset a class such as [^a].
  for (const auto& Pattern : Patterns)
    if (!RE2::PartialMatch(re2::StringPiece(Name.data(), Name.size()), *Pattern))
      return false;
  return true;
}

bool TChunkQuery::Matches(const TChunkEntry& Entry, const TFileNameTable& Names) const {
  // The cheap tests first: numbers, then the probe's texts, then the name.
  for (uint32_t Ident : Idents)
    if (Entry.Ident != Ident)
      return false;
  for (uint32_t Id : Ids)
    if (Entry.Id != Id)
      return false;
  for (uint32_t File : FileNumbers)
    if (Entry.FileNumber != File)
      return false;
  for (const TSizeBound& Bound : Sizes)
    if (!Bound.Holds(Entry.Size))
      return false;
  // Before an entry is probed its type is unknown, so it fails such a query instead of being
  // compared with fields not yet filled in.
  if (!Extensions.empty() || !SignaturePrefixes.empty()) {
    if (!IsProbed(Entry))
      return false;
    const std::string_view Extension = FourCharText(Entry.Extension);
    for (const std::string& Wanted : Extensions)
      if (!EqualsFolded(Extension, Wanted))
        return false;
    const std::string_view Signature = FourCharText(Entry.Signature);
    // Compared as stored, without folding, so "oggs" does not find "OggS". A shorter prefix such
    // as "Og" does.
    for (const std::string& Prefix : SignaturePrefixes)
      if (!Signature.starts_with(Prefix))
        return false;
  }
  // Leaving here saves the name lookup, and lets entries without a name match a query that asks
  // nothing about names.
  if (Words.empty() && Patterns.empty())
    return true;
  const std::string_view Name = Names.LookupFileNameView(Entry.Ident, Entry.Id);
  return !Name.empty() && MatchesName(Name);
}

// Found is not cleared first, and rows added before a cancellation stay in it, so a caller that
// sees false holds a partial result.
bool FindChunks(const TChunkQuery& Query, const TCatalogue& Catalogue, const TFileNameTable& Names,
                std::vector<TChunkRow>& Found, const std::function<bool()>& Cancelled) {
  const size_t Count = Catalogue.ValidCount();
  for (size_t i = 0; i < Count; ++i) {
    // Cancelled may be an empty function, so it is tested before the call. Index 0 counts as a
    // multiple, so a search cancelled beforehand stops before testing any entry.
    if (Cancelled && i % kCancelCheckEvery == 0 && Cancelled())
      return false;
    // Matches leaves the change: parts out because they go by catalogue index, which an entry
    // alone does not give.
    if (Query.Matches(Catalogue.ChunkEntries[i], Names) && Query.MatchesChangeOf(i))
      Found.push_back(TChunkRow{static_cast<int32_t>(i)});
  }
  return true;
}
