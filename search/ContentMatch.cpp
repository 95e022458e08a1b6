#include "search/ContentMatch.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TOLVANE_SSE2 1
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define TOLVANE_AVX2 1
#endif

namespace {

constexpr size_t kNone = std::string::npos;

bool IsLowerLetter(unsigned char Byte) {
  return Byte >= 'a' && Byte <= 'z';
}

// How often a byte turns up in the archive's chunks, roughly: zeros and 0xFF fill binary
// data, lower-case letters and spaces its texts. Lower is rarer.
int Commonness(unsigned char Byte) {
  if (Byte == 0)
    return 255;
  if (Byte == 0xFF)
    return 200;
  if (Byte == ' ' || Byte == 'e' || Byte == 't' || Byte == 'a' || Byte == 'o')
    return 170;
  if (IsLowerLetter(Byte))
    return 140;
  if (Byte == '\n' || Byte == '\r' || Byte == '.' || Byte == '/' || Byte == '_')
    return 130;
  if (Byte >= '0' && Byte <= '9')
    return 110;
  if (Byte >= 'A' && Byte <= 'Z')
    return 90;
  if (Byte < 0x20)
    return 80;
  if (Byte < 0x80)
    return 70;
  return 50;
}

#ifdef TOLVANE_AVX2
// Asked in a static initialiser, which may run before the one that fills in what the
// processor has.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

} // namespace

std::unique_ptr<const re2::RE2> CompileContentPattern(const std::string& Pattern) {
  RE2::Options Options;
  Options.set_encoding(RE2::Options::EncodingLatin1); // a byte is a character
  Options.set_dot_nl(true);                           // bytes have no lines
  Options.set_log_errors(false);
  return std::make_unique<const RE2>(Pattern, Options);
}

TLiteralFinder::TLiteralFinder(std::string NeedleBytes, std::string FoldBytes)
    : Needle(std::move(NeedleBytes)), Fold(std::move(FoldBytes)) {
  Fold.resize(Needle.size(), '\0');
  Folds = std::any_of(Fold.begin(), Fold.end(), [](char C) { return C != 0; });
  auto Rank = [this](size_t i) {
    const auto Byte = static_cast<unsigned char>(Needle[i]);
    // A folded letter stands for two bytes.
    return Fold[i] != 0 ? Commonness(Byte) + Commonness(static_cast<unsigned char>(Byte - 0x20))
                        : Commonness(Byte);
  };
  for (size_t i = 1; i < Needle.size(); ++i)
    if (Rank(i) < Rank(First))
      First = i;
  Second = First == 0 && Needle.size() > 1 ? 1 : 0;
  for (size_t i = 0; i < Needle.size(); ++i)
    if (i != First && Rank(i) < Rank(Second))
      Second = i;
}

bool TLiteralFinder::MatchesAt(const unsigned char* At) const {
  if (!Folds)
    return std::memcmp(At, Needle.data(), Needle.size()) == 0;
  for (size_t i = 0; i < Needle.size(); ++i)
    if ((At[i] | static_cast<unsigned char>(Fold[i])) != static_cast<unsigned char>(Needle[i]))
      return false;
  return true;
}

#ifdef TOLVANE_AVX2
// The same as the 16-byte steps below, 32 places at a time, on a processor that has AVX2 (most
// since 2013); the program is built for the x86-64 that every one of them runs. At ends where
// the steps ended, or no match is left.
__attribute__((target("avx2"))) size_t TLiteralFinder::FindWide(const unsigned char* Data,
                                                                size_t Size, size_t& At) const {
  const size_t Last = Size - Needle.size();
  const size_t Reach = std::max(First, Second) + 32;
  const __m256i V1 = _mm256_set1_epi8(static_cast<char>(Needle[First]));
  const __m256i V2 = _mm256_set1_epi8(static_cast<char>(Needle[Second]));
  const __m256i M1 = _mm256_set1_epi8(static_cast<char>(Fold[First]));
  const __m256i M2 = _mm256_set1_epi8(static_cast<char>(Fold[Second]));
  // Where both bytes agree, 32 places from From on (a macro: a lambda would not be built for
  // AVX2).
#define TOLVANE_AGREE(From)                                                                        \
  _mm256_and_si256(                                                                                \
      _mm256_cmpeq_epi8(                                                                           \
          _mm256_or_si256(                                                                         \
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + (From) + First)), M1),    \
          V1),                                                                                     \
      _mm256_cmpeq_epi8(                                                                           \
          _mm256_or_si256(                                                                         \
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + (From) + Second)), M2),   \
          V2))
  // Two steps at a time while nothing agrees, which is nearly everywhere.
  while (At + Reach + 32 <= Size) {
    const __m256i Low = TOLVANE_AGREE(At);
    const __m256i High = TOLVANE_AGREE(At + 32);
    const __m256i Any = _mm256_or_si256(Low, High);
    if (!_mm256_testz_si256(Any, Any))
      break;
    At += 64;
  }
  for (; At + Reach <= Size; At += 32) {
    auto Mask = static_cast<uint32_t>(_mm256_movemask_epi8(TOLVANE_AGREE(At)));
    while (Mask != 0) {
      const size_t Candidate = At + static_cast<size_t>(__builtin_ctz(Mask));
      if (Candidate > Last) {
        At = Last + 1;
        return kNone;
      }
      if (MatchesAt(Data + Candidate))
        return Candidate;
      Mask &= Mask - 1;
    }
  }
  return kNone;
#undef TOLVANE_AGREE
}
#endif

size_t TLiteralFinder::Find(const unsigned char* Data, size_t Size) const {
  const size_t Length = Needle.size();
  if (Length == 0)
    return 0;
  if (Size < Length)
    return kNone;
  const size_t Last = Size - Length; // the last place a match may start
  const auto B1 = static_cast<unsigned char>(Needle[First]);
  const auto B2 = static_cast<unsigned char>(Needle[Second]);
  const auto O1 = static_cast<unsigned char>(Fold[First]);
  const auto O2 = static_cast<unsigned char>(Fold[Second]);
  size_t At = 0;
#ifdef TOLVANE_AVX2
  if (kHasAvx2) {
    const size_t Found = FindWide(Data, Size, At);
    if (Found != kNone || At > Last)
      return Found;
  }
#endif
#ifdef TOLVANE_SSE2
  const size_t Reach = std::max(First, Second) + 16; // bytes a step reads from At
  if (Size >= Reach) {
    const __m128i V1 = _mm_set1_epi8(static_cast<char>(B1));
    const __m128i V2 = _mm_set1_epi8(static_cast<char>(B2));
    const __m128i M1 = _mm_set1_epi8(static_cast<char>(O1));
    const __m128i M2 = _mm_set1_epi8(static_cast<char>(O2));
    for (; At + Reach <= Size; At += 16) {
      const __m128i A =
          _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + At + First)), M1);
      const __m128i B =
          _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + At + Second)), M2);
      unsigned Mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(A, V1), _mm_cmpeq_epi8(B, V2))));
      while (Mask != 0) {
        const size_t Candidate = At + static_cast<size_t>(__builtin_ctz(Mask));
        if (Candidate > Last)
          return kNone;
        if (MatchesAt(Data + Candidate))
          return Candidate;
        Mask &= Mask - 1;
      }
    }
  }
#endif
  for (; At <= Last; ++At)
    if ((Data[At + First] | O1) == B1 && (Data[At + Second] | O2) == B2 && MatchesAt(Data + At))
      return At;
  return kNone;
}

std::string PatternPrefix(std::string_view Pattern) {
  if (Pattern.find('|') != std::string_view::npos)
    return {}; // an alternative may begin otherwise
  auto IsPlain = [](unsigned char Char) {
    return Char < 0x80 && Char >= ' ' && std::strchr(".^$*+?()[]{}|\\", Char) == nullptr;
  };
  std::string Prefix;
  size_t At = 0;
  while (At < Pattern.size()) {
    const auto Char = static_cast<unsigned char>(Pattern[At]);
    if (Char == '\\' && At + 1 < Pattern.size()) {
      const auto Next = static_cast<unsigned char>(Pattern[At + 1]);
      if (Next == 'x' && At + 3 < Pattern.size() && std::isxdigit(Pattern[At + 2]) &&
          std::isxdigit(Pattern[At + 3])) {
        Prefix += static_cast<char>(std::stoi(std::string(Pattern.substr(At + 2, 2)), nullptr, 16));
        At += 4;
        continue;
      }
      if (Next < 0x80 && std::ispunct(Next)) { // an escaped sign stands for itself
        Prefix += static_cast<char>(Next);
        At += 2;
        continue;
      }
      break; // a class (\d), an assertion (\b), a quote (\Q)...
    }
    if (!IsPlain(Char))
      break;
    Prefix += static_cast<char>(Char);
    ++At;
  }
  // A repeat that may take none of the last character leaves it out ("ab*", "ab?", "ab{0,2}").
  if (At < Pattern.size() && !Prefix.empty() && Pattern[At] != '\0' &&
      std::strchr("*?{", Pattern[At]) != nullptr)
    Prefix.pop_back();
  return Prefix;
}

TContentMatcher::TContentMatcher(const std::vector<TContentPart>& Sources) : Parts(Sources) {
  for (const TContentPart& Part : Parts) {
    // A pattern's literal start is looked for first, as a has: would be: only from where it
    // stands can the pattern match.
    Literals.emplace_back(Part.Kind == TContentKind::Pattern ? PatternPrefix(Part.Pattern)
                                                             : Part.Needle,
                          Part.Kind == TContentKind::Pattern ? std::string() : Part.Fold);
    Patterns.push_back(Part.Kind == TContentKind::Pattern ? CompileContentPattern(Part.Pattern)
                                                          : nullptr);
  }
}

TContentMatcher::~TContentMatcher() = default;
TContentMatcher::TContentMatcher(TContentMatcher&&) noexcept = default;

bool TContentMatcher::HasPattern() const {
  return std::any_of(Patterns.begin(), Patterns.end(), [](const auto& P) { return P != nullptr; });
}

size_t TContentMatcher::LongestLiteral() const {
  size_t Longest = 0;
  for (size_t i = 0; i < Parts.size(); ++i)
    if (!Patterns[i])
      Longest = std::max(Longest, Literals[i].Length());
  return Longest;
}

size_t TContentMatcher::FindFirst(size_t Part, const unsigned char* Data, size_t Size) const {
  const RE2* Pattern = Patterns[Part].get();
  if (!Pattern)
    return Literals[Part].Find(Data, Size);
  if (!Pattern->ok())
    return kNone;
  size_t From = 0;
  if (Literals[Part].Length() > 0 && (From = Literals[Part].Find(Data, Size)) == kNone)
    return kNone;
  // One search from the first place the start stands: linear, whatever follows.
  const re2::StringPiece Text(reinterpret_cast<const char*>(Data), Size);
  re2::StringPiece Match;
  if (!Pattern->Match(Text, From, Size, RE2::UNANCHORED, &Match, 1))
    return kNone;
  return static_cast<size_t>(Match.data() - Text.data());
}

TContentPart TextPart(const std::string& Windows1252Text) {
  TContentPart Part;
  Part.Kind = TContentKind::Text;
  for (char Char : Windows1252Text) {
    const auto Byte = static_cast<unsigned char>(Char);
    const bool Letter = (Byte | 0x20) >= 'a' && (Byte | 0x20) <= 'z';
    Part.Needle += static_cast<char>(Letter ? Byte | 0x20 : Byte);
    Part.Fold += static_cast<char>(Letter ? 0x20 : 0);
  }
  return Part;
}

TContentPart Text16Part(const std::u16string& Units) {
  TContentPart Part;
  Part.Kind = TContentKind::Text16;
  for (char16_t Unit : Units) {
    const bool Letter = (Unit | 0x20) >= u'a' && (Unit | 0x20) <= u'z';
    const auto Low = static_cast<unsigned char>(Unit & 0xFF);
    Part.Needle += static_cast<char>(Letter ? Low | 0x20 : Low);
    Part.Needle += static_cast<char>(Unit >> 8);
    Part.Fold += static_cast<char>(Letter ? 0x20 : 0);
    Part.Fold += '\0';
  }
  return Part;
}

TContentPart BytesPart(std::string Bytes) {
  TContentPart Part;
  Part.Kind = TContentKind::Bytes;
  Part.Needle = std::move(Bytes);
  return Part;
}

TContentPart PatternPart(std::string Pattern) {
  TContentPart Part;
  Part.Kind = TContentKind::Pattern;
  Part.Pattern = std::move(Pattern);
  return Part;
}
