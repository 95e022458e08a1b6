// The INI store over any text, and one write into it. The input is the file's text followed by
// "\0section\0key\0value" (the last three NULs part them; without three there is no write).
// Properties:
// - a document gives its text back byte for byte, and the file read through TQeIni gives the
//   same document;
// - a value read into a buffer of n bytes is the full value cut to n - 1 characters;
// - SetValue refuses exactly what cannot be one line (the rules in QeIni.h); after it, the
//   written key reads back as the value as a reader sees it (blanks and one pair of quotes
//   dropped), every other key reads as before, the section's key list only gained the key at
//   its end, and the new text parsed again answers the same;
// - WriteString on the file writes the text SetValue made, and ReadString reads the value back.

#include "tests/fuzz/FuzzSupport.h"

#include "support/QeIni.h"

#include <algorithm>
#include <optional>

namespace {

constexpr size_t kMaxQueries = 48;

std::string_view Trimmed(std::string_view Text) {
  const size_t First = Text.find_first_not_of(" \t");
  if (First == std::string_view::npos)
    return {};
  return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

bool SameName(std::string_view A, std::string_view B) {
  const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                            [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

std::string Upper(std::string_view Name) {
  std::string Text(Name);
  for (char& C : Text)
    C = C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C;
  return Text;
}

// What a reader gets for a written value: blanks dropped, then one pair of quotes, then the cut.
std::string ValueAsRead(std::string_view Value) {
  Value = Trimmed(Value);
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
      Value.back() == Value.front())
    Value = Value.substr(1, Value.size() - 2);
  return std::string(Value.substr(0, kIniValueBufferSize - 1));
}

bool Writable(std::string_view Section, std::string_view Key, std::string_view Value) {
  const std::string_view Breaks("\r\n\0", 3);
  const std::string_view Name = Trimmed(Key);
  return !Trimmed(Section).empty() && Section.find_first_of(Breaks) == Section.npos &&
         Section.find(']') == Section.npos && !Name.empty() && Name.front() != ';' &&
         Name.front() != '[' && Key.find_first_of(Breaks) == Key.npos &&
         Key.find('=') == Key.npos && Value.find_first_of(Breaks) == Value.npos;
}

// Section and key names to ask about: those the text seems to hold, looked for loosely (the
// answers are compared between two documents, so a wrong guess costs nothing).
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view Text) {
  std::vector<std::pair<std::string, std::string>> Names;
  std::string Section;
  for (size_t Start = 0; Start < Text.size() && Names.size() < kMaxQueries;) {
    size_t End = std::min(Text.find('\n', Start), Text.size());
    std::string_view Line = Trimmed(Text.substr(Start, End - Start));
    Start = End + 1;
    if (!Line.empty() && Line.front() == '[' && Line.find(']') != Line.npos)
      Section = Trimmed(Line.substr(1, Line.find(']') - 1));
    else if (Line.find('=') != Line.npos)
      Names.push_back({Section, std::string(Trimmed(Line.substr(0, Line.find('='))))});
    Names.push_back({Section, "no such key"});
  }
  return Names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  std::string_view Text = Input;
  std::optional<std::string_view> Section, Key, Value;
  if (std::count(Input.begin(), Input.end(), '\0') >= 3) {
    const size_t V = Input.rfind('\0'), K = Input.rfind('\0', V - 1), S = Input.rfind('\0', K - 1);
    Text = Input.substr(0, S);
    Section = Input.substr(S + 1, K - S - 1);
    Key = Input.substr(K + 1, V - K - 1);
    Value = Input.substr(V + 1);
  }

  const TIniDocument Before{std::string(Text)};
  FUZZ_CHECK(Before.Text() == Text);
  const std::string Path = FuzzFolder() + "config.ini";
  FuzzWriteFile(Path, Text);
  TQeIni Ini(Path);
  FUZZ_CHECK(Ini.Load().Text() == Text);

  auto Queries = NamesIn(Text);
  if (Section) {
    const std::string S(Trimmed(*Section)), K(Trimmed(*Key));
    Queries.insert(Queries.end(), {{S, K}, {Upper(S), Upper(K)}, {S, "no such key"}});
  }
  const size_t Buffer = Size > 0 ? 1 + Data[0] % 8 : 1;
  for (const auto& [S, K] : Queries) {
    const auto Full = Before.FindValue(S, K);
    const auto Cut = Before.FindValue(S, K, Buffer);
    FUZZ_CHECK(Full.has_value() == Cut.has_value());
    FUZZ_CHECK(!Full || *Cut == Full->substr(0, Buffer - 1));
  }
  if (!Section)
    return 0;

  TIniDocument After = Before;
  const bool Written = After.SetValue(*Section, *Key, *Value);
  FUZZ_CHECK(Written == Writable(*Section, *Key, *Value));
  FUZZ_CHECK(Ini.WriteString(std::string(*Section), std::string(*Key), std::string(*Value)) ==
             Written);
  if (!Written) {
    FUZZ_CHECK(After.Text() == Text);
    return 0;
  }
  const std::string S(Trimmed(*Section)), K(Trimmed(*Key));
  const std::string Expected = ValueAsRead(*Value);
  FUZZ_CHECK(After.FindValue(S, K) == Expected);
  FUZZ_CHECK(After.FindValue(Upper(S), Upper(K)) == Expected);
  FUZZ_CHECK(Ini.Load().Text() == After.Text());
  FUZZ_CHECK(Ini.ReadString(S, K, "default") == Expected);

  const TIniDocument Reread{After.Text()};
  for (const auto& [QS, QK] : Queries) {
    if (!(SameName(QS, S) && SameName(QK, K)))
      FUZZ_CHECK(After.FindValue(QS, QK) == Before.FindValue(QS, QK));
    FUZZ_CHECK(Reread.FindValue(QS, QK) == After.FindValue(QS, QK));
    const auto OldKeys = Before.KeyNames(QS), NewKeys = After.KeyNames(QS);
    FUZZ_CHECK(Reread.KeyNames(QS) == NewKeys);
    if (!SameName(QS, S)) {
      FUZZ_CHECK(NewKeys == OldKeys);
      continue;
    }
    // The section's list: the same names, and the written key at the end when it is new.
    const bool Known = std::any_of(OldKeys.begin(), OldKeys.end(),
                                   [&](const std::string& Name) { return SameName(Name, K); });
    FUZZ_CHECK(NewKeys.size() == OldKeys.size() + (Known ? 0 : 1));
    FUZZ_CHECK(std::equal(OldKeys.begin(), OldKeys.end(), NewKeys.begin()));
    FUZZ_CHECK(Known || SameName(NewKeys.back(), K));
  }
  return 0;
}
