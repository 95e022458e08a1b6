#include "QeIni.h"

#include "QeFile.h"
#include "QeFuncLib.h"

#include <algorithm>
#include <unordered_set>

namespace {

bool IsBlank(char C) {
  return C == ' ' || C == '\t';
}

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front()))
    Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back()))
    Text.remove_suffix(1);
  return Text;
}

char LowerAscii(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

bool SameName(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return LowerAscii(X) == LowerAscii(Y);
         });
}

std::string LowerName(std::string_view Name) {
  std::string Lower(Name);
  std::transform(Lower.begin(), Lower.end(), Lower.begin(), LowerAscii);
  return Lower;
}

std::string CutToBuffer(std::string_view Text, size_t BufferSize) {
  if (BufferSize == 0)
    return {};
  return std::string(Text.substr(0, BufferSize - 1));
}

bool HasAny(std::string_view Text, std::string_view Chars) {
  return Text.find_first_of(Chars) != std::string_view::npos;
}

constexpr std::string_view kLineBreaks("\r\n\0", 3);

} // namespace

TIniDocument::TLine TIniDocument::ParseLine(std::string Raw, std::string Ending) {
  TLine Line;
  Line.Raw = std::move(Raw);
  Line.Ending = std::move(Ending);
  // The profile functions see a line as a C string.
  std::string_view Text(Line.Raw.data(), std::min(Line.Raw.find('\0'), Line.Raw.size()));
  Text = TrimBlanks(Text);
  if (Text.empty() || Text.front() == ';')
    return Line;
  if (Text.front() == '[') {
    size_t Close = Text.find(']');
    if (Close != std::string_view::npos) {
      Line.Kind = 1;
      Line.Name = std::string(TrimBlanks(Text.substr(1, Close - 1)));
      return Line;
    }
  }
  size_t Equals = Text.find('=');
  if (Equals == std::string_view::npos)
    return Line;
  std::string_view Key = TrimBlanks(Text.substr(0, Equals));
  if (Key.empty())
    return Line;
  std::string_view Value = TrimBlanks(Text.substr(Equals + 1));
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
      Value.back() == Value.front())
    Value = Value.substr(1, Value.size() - 2);
  Line.Kind = 2;
  Line.Name = std::string(Key);
  Line.Value = std::string(Value);
  return Line;
}

TIniDocument::TIniDocument(std::string_view Text) {
  if (Text.find("\r\n") != std::string_view::npos)
    NewLine = "\r\n";
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t Break = Text.find('\n', Start);
    if (Break == std::string_view::npos) {
      Lines.push_back(ParseLine(std::string(Text.substr(Start)), ""));
      break;
    }
    size_t End = Break;
    std::string Ending = "\n";
    if (End > Start && Text[End - 1] == '\r') {
      --End;
      Ending = "\r\n";
    }
    Lines.push_back(ParseLine(std::string(Text.substr(Start, End - Start)), std::move(Ending)));
    Start = Break + 1;
  }
}

template <typename F> void TIniDocument::ForEachKeyLine(std::string_view Section, F&& Visit) const {
  bool Inside = false;
  for (const TLine& Line : Lines) {
    if (Line.Kind == 1) {
      // A later section of the same name adds nothing.
      if (Inside)
        return;
      Inside = SameName(Line.Name, Section);
    } else if (Inside && Line.Kind == 2 && !Visit(Line)) {
      return;
    }
  }
}

std::optional<std::string> TIniDocument::FindValue(std::string_view Section, std::string_view Key,
                                                   size_t BufferSize) const {
  std::optional<std::string> Found;
  ForEachKeyLine(Section, [&](const TLine& Line) {
    if (!SameName(Line.Name, Key))
      return true;
    Found = CutToBuffer(Line.Value, BufferSize);
    return false;
  });
  return Found;
}

std::vector<std::string> TIniDocument::KeyNames(std::string_view Section, size_t BufferSize) const {
  std::vector<std::string> Names;
  std::unordered_set<std::string> Seen;
  size_t Used = 1; // the NUL that ends the list
  ForEachKeyLine(Section, [&](const TLine& Line) {
    if (!Seen.insert(LowerName(Line.Name)).second)
      return true;
    // A name that does not fit whole is left out with all that follow: a cut name would
    // stand for another key.
    if (Used + Line.Name.size() + 1 > BufferSize)
      return false;
    Used += Line.Name.size() + 1;
    Names.push_back(Line.Name);
    return true;
  });
  return Names;
}

bool TIniDocument::SetValue(std::string_view Section, std::string_view Key,
                            std::string_view Value) {
  std::string_view TrimmedSection = TrimBlanks(Section);
  std::string_view TrimmedKey = TrimBlanks(Key);
  if (TrimmedSection.empty() || HasAny(Section, kLineBreaks) || HasAny(Section, "]"))
    return false;
  if (TrimmedKey.empty() || HasAny(Key, kLineBreaks) || HasAny(Key, "=") ||
      TrimmedKey.front() == ';' || TrimmedKey.front() == '[')
    return false;
  if (HasAny(Value, kLineBreaks))
    return false;

  // The first matching key of the first matching section is the one a read finds.
  bool Inside = false;
  size_t SectionEnd = 0; // header of the first matching section
  bool SectionFound = false;
  for (size_t i = 0; i < Lines.size(); ++i) {
    TLine& Line = Lines[i];
    if (Line.Kind == 1) {
      if (Inside)
        break;
      Inside = !SectionFound && SameName(Line.Name, TrimmedSection);
      if (Inside) {
        SectionFound = true;
        SectionEnd = i;
      }
      continue;
    }
    if (Inside && Line.Kind == 2 && SameName(Line.Name, TrimmedKey)) {
      std::string Name = Line.Name;
      Line = ParseLine(Name + "=" + std::string(Value), Line.Ending);
      return true;
    }
  }
  if (SectionFound) {
    // Extend the first matching section after its last non-blank line.
    size_t Last = SectionEnd;
    for (size_t i = SectionEnd + 1; i < Lines.size() && Lines[i].Kind != 1; ++i)
      if (!TrimBlanks(Lines[i].Raw).empty())
        Last = i;
    if (Lines[Last].Ending.empty())
      Lines[Last].Ending = NewLine;
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(Last) + 1,
                 ParseLine(std::string(TrimmedKey) + "=" + std::string(Value), NewLine));
    return true;
  }
  if (!Lines.empty() && Lines.back().Ending.empty())
    Lines.back().Ending = NewLine;
  Lines.push_back(ParseLine("[" + std::string(TrimmedSection) + "]", NewLine));
  Lines.push_back(ParseLine(std::string(TrimmedKey) + "=" + std::string(Value), NewLine));
  return true;
}

std::string TIniDocument::Text() const {
  std::string Result;
  for (const TLine& Line : Lines) {
    Result += Line.Raw;
    Result += Line.Ending;
  }
  return Result;
}

bool ReadIniFile(const std::string& Path, std::string& Text) {
  Text.clear();
  TQeFile File;
  if (!OpenFileForRead(Path, File, fmOpenRead | fmShareDenyWrite))
    return false;
  int64_t Size = File.Size();
  if (Size < 0 || static_cast<uint64_t>(Size) > kMaxIniFileSize)
    return false;
  Text.resize(static_cast<size_t>(Size));
  int64_t Got = ReadBlock(File, Size, Text.data());
  if (Got != Size) {
    Text.clear();
    return false;
  }
  return true;
}

TQeIni::TQeIni(std::string FileName) : FileName(std::move(FileName)) {}

TQeIni::~TQeIni() {
  Flush();
}

void TQeIni::Flush() {}

TIniDocument TQeIni::Load() const {
  std::string Text;
  if (!ReadIniFile(FileName, Text))
    return TIniDocument();
  return TIniDocument(Text);
}

std::string TQeIni::ReadString(const std::string& Section, const std::string& Key,
                               const std::string& Default) const {
  if (Section.empty() || Key.empty())
    return {};
  std::optional<std::string> Value = Load().FindValue(Section, Key, kIniValueBufferSize);
  return Value ? *Value : CutToBuffer(Default, kIniValueBufferSize);
}

bool TQeIni::WriteString(const std::string& Section, const std::string& Key,
                         const std::string& Value) {
  std::string Text;
  // An existing file that cannot be read whole is left alone rather than replaced.
  if (!ReadIniFile(FileName, Text) && PathExists(FileName))
    return false;
  TIniDocument Document(Text);
  if (!Document.SetValue(Section, Key, Value))
    return false;
  std::string Updated = Document.Text();
  return SaveFileAtomically(FileName, Updated.data(), Updated.size());
}

int32_t TQeIni::ReadInteger(const std::string& Section, const std::string& Key,
                            int32_t Default) const {
  return TextToIntDef(ReadString(Section, Key, ""), Default);
}

bool TQeIni::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value,
                          bool Hex) {
  std::string Text = Hex ? "$" + IntToHex(static_cast<uint32_t>(Value), 1) : std::to_string(Value);
  return WriteString(Section, Key, Text);
}

bool TQeIni::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
  int32_t Value = ReadInteger(Section, Key, Default ? 1 : 0);
  return (Value & 0xFF) != 0;
}

bool TQeIni::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  return WriteInteger(Section, Key, Value ? 1 : 0, false);
}
