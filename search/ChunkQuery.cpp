#include "search/ChunkQuery.h"

#include "ident/FileNameTable.h"
#include "support/Windows1252.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace {

constexpr char kFilterList[] = "ext: sig: ident: id: file: size:";
constexpr size_t kCancelCheckEvery = 4096;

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
  for (char& Char : Out)
    Char = static_cast<char>(kLower[static_cast<unsigned char>(Char)]);
  return Out;
}

// Text equals LowerWord (already lower case) with A to Z taken as a to z.
bool EqualsFolded(std::string_view Text, std::string_view LowerWord) {
  return Text.size() == LowerWord.size() &&
         std::equal(Text.begin(), Text.end(), LowerWord.begin(), [](char A, char B) {
           return kLower[static_cast<unsigned char>(A)] == static_cast<unsigned char>(B);
         });
}

bool IsSpace(char Char) {
  return Char == ' ' || Char == '\t' || Char == '\r' || Char == '\n';
}

// A whole number, decimal or "$" hexadecimal, that fits in 64 bits.
std::optional<uint64_t> ParseNumber(std::string_view Text) {
  int Base = 10;
  if (!Text.empty() && Text.front() == '$') {
    Base = 16;
    Text.remove_prefix(1);
  }
  uint64_t Value = 0;
  const auto [End, Failure] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  if (Text.empty() || Failure != std::errc() || End != Text.data() + Text.size())
    return std::nullopt;
  return Value;
}

std::optional<TSizeBound> ParseSize(std::string_view Text) {
  TSizeBound Bound;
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
  if (!Text.empty() && (Text.back() == 'k' || Text.back() == 'K'))
    Unit = 1024;
  else if (!Text.empty() && (Text.back() == 'm' || Text.back() == 'M'))
    Unit = 1024 * 1024;
  if (Unit != 1)
    Text.remove_suffix(1);
  const std::optional<uint64_t> Count = ParseNumber(Text);
  if (!Count || *Count > std::numeric_limits<uint64_t>::max() / Unit)
    return std::nullopt;
  Bound.Bytes = *Count * Unit;
  return Bound;
}

// Where the pattern that opens at Text[0] ('/') closes: the next '/' that is not escaped and is
// followed by a space or the end. npos when there is none.
size_t PatternEnd(std::string_view Text) {
  for (size_t i = 1; i < Text.size(); ++i) {
    if (Text[i] == '\\') {
      ++i;
      continue;
    }
    if (Text[i] == '/' && (i + 1 == Text.size() || IsSpace(Text[i + 1])))
      return i;
  }
  return std::string_view::npos;
}

bool Fail(std::string* Error, std::string Text) {
  if (Error)
    *Error = std::move(Text);
  return false;
}

// Text folded to lower case into Buffer (kFileNameLength bytes), or into Heap when it is longer.
std::string_view FoldInto(std::string_view Text, std::array<char, kFileNameLength>& Buffer,
                          std::string& Heap) {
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
    if (std::find(Parts.begin(), Parts.end(), Value) != Parts.end())
      return true;
    if (!Room())
      return false;
    Parts.push_back(std::move(Value));
    return true;
  }
  // Counts one more part; false, with Error set, when it is one too many.
  bool Room() {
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
  if (LowerWord.size() > Text.size())
    return false;
  // A name (at most 128 bytes) folds on the stack; only a longer text needs the heap.
  std::array<char, kFileNameLength> Local;
  std::string Heap;
  return FoldInto(Text, Local, Heap).find(LowerWord) != std::string_view::npos;
}

void TChunkQuery::RestrictToIdent(uint32_t Ident) {
  if (std::find(Idents.begin(), Idents.end(), Ident) == Idents.end())
    Idents.push_back(Ident);
}

std::optional<TChunkQuery> TChunkQuery::ParseUtf8(std::string_view Text, std::string* Error) {
  if (const std::string_view Lacking = FirstCharacterNotInWindows1252(Text); !Lacking.empty()) {
    Fail(Error, "No name holds " + std::string(Lacking) +
                    ": the game's names are Windows-1252, which lacks it");
    return std::nullopt;
  }
  std::optional<TChunkQuery> Query = Parse(Windows1252FromUtf8(Text), Error);
  if (!Query && Error)
    *Error = Utf8FromWindows1252(*Error);
  return Query;
}

std::optional<TChunkQuery> TChunkQuery::Parse(std::string_view Text, std::string* Error) {
  TChunkQuery Query;
  TPartCount Parts(Error);
  std::vector<std::string_view> PatternTexts; // of Patterns, to compile each pattern once
  size_t At = 0;
  while (At < Text.size()) {
    if (IsSpace(Text[At])) {
      ++At;
      continue;
    }
    if (Text[At] == '/') {
      const size_t End = PatternEnd(Text.substr(At));
      if (End == std::string_view::npos) {
        Fail(Error, "The pattern " + std::string(Text.substr(At)) + " has no closing /");
        return std::nullopt;
      }
      const std::string_view Pattern = Text.substr(At + 1, End - 1);
      if (Pattern.empty()) {
        Fail(Error, "The pattern // is empty");
        return std::nullopt;
      }
      At += End + 1;
      if (std::find(PatternTexts.begin(), PatternTexts.end(), Pattern) != PatternTexts.end())
        continue;
      if (!Parts.Room())
        return std::nullopt;
      RE2::Options Options;
      Options.set_encoding(RE2::Options::EncodingLatin1); // names are single bytes
      Options.set_case_sensitive(false);
      Options.set_log_errors(false);
      auto Compiled =
          std::make_shared<const RE2>(re2::StringPiece(Pattern.data(), Pattern.size()), Options);
      if (!Compiled->ok()) {
        Fail(Error, "Bad pattern /" + std::string(Pattern) + "/: " + Compiled->error());
        return std::nullopt;
      }
      Query.Patterns.push_back(std::move(Compiled));
      PatternTexts.push_back(Pattern);
      continue;
    }
    size_t End = At;
    while (End < Text.size() && !IsSpace(Text[End]))
      ++End;
    const std::string_view Token = Text.substr(At, End - At);
    At = End;
    const size_t Colon = Token.find(':');
    if (Colon == std::string_view::npos) {
      if (!Parts.Add(Query.Words, Folded(Token)))
        return std::nullopt;
      continue;
    }
    const std::string Key = Folded(Token.substr(0, Colon));
    const std::string_view Value = Token.substr(Colon + 1);
    const std::string Shown = std::string(Token.substr(0, Colon + 1));
    if (Key != "ext" && Key != "sig" && Key != "ident" && Key != "id" && Key != "file" &&
        Key != "size") {
      Fail(Error, "Unknown filter " + Shown + " (the filters are " + kFilterList + ")");
      return std::nullopt;
    }
    if (Value.empty()) {
      Fail(Error, Shown + " needs a value");
      return std::nullopt;
    }
    bool Added = true;
    if (Key == "ext") {
      Added = Parts.Add(Query.Extensions, Folded(Value));
    } else if (Key == "sig") {
      if (Value.size() > 4) {
        Fail(Error, "sig: takes at most four characters, not " + std::string(Value));
        return std::nullopt;
      }
      Added = Parts.Add(Query.SignaturePrefixes, std::string(Value));
    } else if (Key == "size") {
      const std::optional<TSizeBound> Bound = ParseSize(Value);
      if (!Bound) {
        Fail(Error, "Bad size " + std::string(Value) + " (for example size:>1M, size:<=100k)");
        return std::nullopt;
      }
      Added = Parts.Add(Query.Sizes, *Bound);
    } else {
      const std::optional<uint64_t> Number = ParseNumber(Value);
      if (!Number || *Number > std::numeric_limits<uint32_t>::max()) {
        Fail(Error, "Bad number " + std::string(Value) + " for " + Shown +
                        " (decimal, or hexadecimal after $)");
        return std::nullopt;
      }
      const auto Whole = static_cast<uint32_t>(*Number);
      Added = Parts.Add(Key == "ident" ? Query.Idents
                        : Key == "id"  ? Query.Ids
                                       : Query.FileNumbers,
                        Whole);
    }
    if (!Added)
      return std::nullopt;
  }
  return Query;
}

bool TChunkQuery::MatchesName(std::string_view Name) const {
  if (!Words.empty()) {
    // The name is folded once for all the words.
    std::array<char, kFileNameLength> Local;
    std::string Heap;
    const std::string_view Lower = FoldInto(Name, Local, Heap);
    for (const std::string& Word : Words)
      if (Lower.find(Word) == std::string_view::npos)
        return false;
  }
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
  if (!Extensions.empty() || !SignaturePrefixes.empty()) {
    if (!IsProbed(Entry))
      return false;
    const std::string_view Extension = FourCharText(Entry.Extension);
    for (const std::string& Wanted : Extensions)
      if (!EqualsFolded(Extension, Wanted))
        return false;
    const std::string_view Signature = FourCharText(Entry.Signature);
    for (const std::string& Prefix : SignaturePrefixes)
      if (!Signature.starts_with(Prefix))
        return false;
  }
  if (Words.empty() && Patterns.empty())
    return true;
  const std::string_view Name = Names.LookupFileNameView(Entry.Ident, Entry.Id);
  return !Name.empty() && MatchesName(Name);
}

bool FindChunks(const TChunkQuery& Query, const TCatalogue& Catalogue, const TFileNameTable& Names,
                std::vector<TChunkRow>& Found, const std::function<bool()>& Cancelled) {
  const size_t Count = Catalogue.ValidCount();
  for (size_t i = 0; i < Count; ++i) {
    if (Cancelled && i % kCancelCheckEvery == 0 && Cancelled())
      return false;
    if (Query.Matches(Catalogue.ChunkEntries[i], Names))
      Found.push_back(TChunkRow{static_cast<int32_t>(i)});
  }
  return true;
}
