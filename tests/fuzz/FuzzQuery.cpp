// The search language over any text, run on a small fixed catalogue. Properties:
// - a query that parses runs to its end, and finds a subset of the valid entries in catalogue
//   order;
// - the same text twice over (every part repeated) parses too and finds the same rows;
// - kept to one ident, it finds exactly its rows of that ident;
// - read as typed (UTF-8), it parses when every character is one of Windows-1252's exactly
//   when the converted text parses, and then finds what that finds, with the same content
//   parts; a character the code page lacks is refused, but in has16: (UTF-16 holds it);
// - each content part finds in the input's own bytes the first match a plain loop finds (a
//   literal) or a search of every byte by RE2 (a pattern), and the same in every copy of the
//   matcher.

#include "tests/fuzz/FuzzSupport.h"

#include "search/ChunkQuery.h"
#include "ident/FileNameTable.h"
#include "support/Windows1252.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TFixture {
  TCatalogue Catalogue;
  TFileNameTable Names;
};

TChunkEntry Entry(uint32_t Ident, uint32_t Id, uint32_t Size, uint8_t File, const char* Sig,
                  const char* Ext) {
  TChunkEntry Made{};
  Made.Ident = Ident;
  Made.Id = Id;
  Made.Size = Size;
  Made.ContentSize = Size;
  Made.FileNumber = File;
  if (Sig) {
    std::memcpy(Made.Signature, Sig, std::min<size_t>(std::strlen(Sig), 4));
    std::memcpy(Made.Extension, Ext, std::min<size_t>(std::strlen(Ext), 4));
  }
  return Made;
}

// Named and unnamed, probed and not, two idents and files, names outside ASCII; the last
// entry lies past the valid count and must never be found.
const TFixture& Fixture() {
  static const TFixture Made = [] {
    TFixture F;
    F.Catalogue.ChunkEntries = {
        Entry(100, 1, 2048, 0, "DDS ", "dds"),     Entry(100, 2, 500, 0, nullptr, nullptr),
        Entry(200, 41, 3 << 20, 3, "OggS", "ogg"), Entry(200, 42, 1024, 0, "....", ""),
        Entry(100, 3, 0, 1, "\x89PNG", "png"),     Entry(300, 7, 65536, 2, nullptr, nullptr),
        Entry(100, 1, 2048, 0, "DDS ", "dds")};
    F.Catalogue.ChunkCount = 6;
    auto Group = [](uint32_t Ident, std::vector<std::pair<uint32_t, std::string_view>> Named) {
      TFileNames Names;
      Names.Ident = Ident;
      for (const auto& [Id, Text] : Named) {
        TFileNameEntry Item;
        Item.Id = Id;
        std::memcpy(Item.Name, Text.data(), std::min(Text.size(), sizeof Item.Name));
        Names.Entries.push_back(Item);
      }
      return Names;
    };
    F.Names.FileNameTable = {Group(100, {{1, "textures/Stone_Wall.dds"},
                                         {2, "textures/stone_floor_0012.dds"},
                                         {3, "ui/caf\xE9 \x80 [x].png"}}),
                             Group(200, {{41, "sound/Wall_hit.ogg"}}),
                             Group(300, {{7, std::string_view("a\tb\nc\0d", 7)}})};
    F.Names.Reindex();
    return F;
  }();
  return Made;
}

std::vector<int32_t> Rows(const TChunkQuery& Query) {
  const TFixture& F = Fixture();
  std::vector<TChunkRow> Found;
  FUZZ_CHECK(FindChunks(Query, F.Catalogue, F.Names, Found));
  std::vector<int32_t> Indices;
  for (const TChunkRow& Row : Found) {
    FUZZ_CHECK(Row.EntryIndex >= 0 &&
               static_cast<size_t>(Row.EntryIndex) < F.Catalogue.ValidCount());
    FUZZ_CHECK(Indices.empty() || Indices.back() < Row.EntryIndex);
    Indices.push_back(Row.EntryIndex);
  }
  return Indices;
}

// The first place Part's needle stands in Data, byte by byte.
size_t PlainFind(const unsigned char* Data, size_t Size, const TContentPart& Part) {
  const std::string& Needle = Part.Needle;
  for (size_t At = 0; At + Needle.size() <= Size; ++At) {
    size_t i = 0;
    for (; i < Needle.size(); ++i) {
      const unsigned char Fold =
          i < Part.Fold.size() ? static_cast<unsigned char>(Part.Fold[i]) : 0;
      if ((Data[At + i] | Fold) != static_cast<unsigned char>(Needle[i]))
        break;
    }
    if (i == Needle.size())
      return At;
  }
  return std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  std::string Error;
  const std::optional<TChunkQuery> Query = TChunkQuery::Parse(Text, &Error);

  std::string TypedError;
  const std::optional<TChunkQuery> Typed = TChunkQuery::ParseUtf8(Text, &TypedError);
  const auto Converted = TChunkQuery::Parse(Windows1252FromUtf8(Text));
  if (!Typed)
    FUZZ_CHECK(!TypedError.empty());
  if (FirstCharacterNotInWindows1252(Text).empty()) {
    FUZZ_CHECK(Typed.has_value() == Converted.has_value());
    if (Typed)
      FUZZ_CHECK(Rows(*Typed) == Rows(*Converted) &&
                 Typed->ContentParts() == Converted->ContentParts());
  } else if (Typed) {
    // Only has16: takes what the code page lacks, so the lacking character was in one.
    const auto& Parts = Typed->ContentParts();
    FUZZ_CHECK(std::any_of(Parts.begin(), Parts.end(), [](const TContentPart& Part) {
      return Part.Kind == TContentKind::Text16;
    }));
    FUZZ_CHECK(Converted.has_value() && Rows(*Typed) == Rows(*Converted));
  }

  if (!Query) {
    FUZZ_CHECK(!Error.empty());
    return 0;
  }
  const std::vector<int32_t> Found = Rows(*Query);

  const auto* Bytes = reinterpret_cast<const unsigned char*>(Data);
  const TContentMatcher Matcher(Query->ContentParts());
  const TContentMatcher Copy(Query->ContentParts());
  for (size_t Part = 0; Part < Matcher.PartCount(); ++Part) {
    const TContentPart& Source = Query->ContentParts()[Part];
    const size_t At = Matcher.FindFirst(Part, Bytes, Size);
    FUZZ_CHECK(At == Copy.FindFirst(Part, Bytes, Size));
    if (Source.Kind == TContentKind::Pattern) {
      // Looked for from its literal start on, the pattern finds what a search of every byte finds.
      const auto Plain = CompileContentPattern(Source.Pattern);
      const re2::StringPiece Text(reinterpret_cast<const char*>(Data), Size);
      re2::StringPiece Match;
      const bool Found = Plain->Match(Text, 0, Size, RE2::UNANCHORED, &Match, 1);
      FUZZ_CHECK(At == (Found ? static_cast<size_t>(Match.data() - Text.data()) : std::string::npos));
      continue;
    }
    FUZZ_CHECK(!Source.Needle.empty() && Source.Fold.size() <= Source.Needle.size());
    FUZZ_CHECK(At == PlainFind(Bytes, Size, Source));
  }

  const std::string Twice = std::string(Text) + ' ' + std::string(Text);
  const std::optional<TChunkQuery> Repeated = TChunkQuery::Parse(Twice, &Error);
  FUZZ_CHECK(Repeated.has_value());
  FUZZ_CHECK(Rows(*Repeated) == Found);

  const TFixture& F = Fixture();
  for (uint32_t Ident : {100u, 200u, 999u}) {
    TChunkQuery InIdent = *Query;
    InIdent.RestrictToIdent(Ident);
    std::vector<int32_t> Expected;
    for (int32_t Index : Found)
      if (F.Catalogue.ChunkEntries[static_cast<size_t>(Index)].Ident == Ident)
        Expected.push_back(Index);
    FUZZ_CHECK(Rows(InIdent) == Expected);
  }
  return 0;
}
