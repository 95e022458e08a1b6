#include "support/QeIni.h"

#include "support/QeFile.h"
#include "support/QeFuncLib.h"

#include <algorithm>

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

std::string CutToBuffer(std::string_view Text, size_t BufferSize) {
  if (BufferSize == 0)
    return {};
  return std::string(Text.substr(0, BufferSize - 1));
}

bool HasAny(std::string_view Text, std::string_view Chars) {
  return Text.find_first_of(Chars) != std::string_view::npos;
}

constexpr std::string_view kLineBreaks("\r\n\0", 3);
constexpr std::string_view kByteOrderMark("\xEF\xBB\xBF");
// Entries hold 32-bit offsets; text past this is kept but not read.
constexpr size_t kMaxIndexedSize = UINT32_MAX;

// One line of a text: [Begin, End) is the line without its break, Next where the next one
// starts. A break is "\n" or "\r\n"; only where no "\n" follows can a lone "\r" end a line,
// as the profile functions read the last line of a file.
struct TLineSpan {
  size_t Begin;
  size_t End;
  size_t Next;
};

TLineSpan LineAt(std::string_view Text, size_t Begin) {
  size_t Break = Text.find('\n', Begin);
  if (Break == std::string_view::npos) {
    size_t End = Text.size();
    if (End > Begin && Text[End - 1] == '\r')
      --End;
    return {Begin, End, Text.size()};
  }
  size_t End = (Break > Begin && Text[Break - 1] == '\r') ? Break - 1 : Break;
  return {Begin, End, Break + 1};
}

enum class TLineKind { Other, Header, Key };

struct TParsedLine {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;  // section name or key, blanks dropped
  std::string_view Value; // key lines: value, blanks and quotes dropped
};

TParsedLine ParseLine(std::string_view Line) {
  TParsedLine Parsed;
  // The profile functions see a line as a C string.
  std::string_view Text = TrimBlanks(Line.substr(0, Line.find('\0')));
  if (Text.empty() || Text.front() == ';')
    return Parsed;
  if (Text.front() == '[') {
    size_t Close = Text.find(']');
    if (Close != std::string_view::npos) {
      Parsed.Kind = TLineKind::Header;
      Parsed.Name = TrimBlanks(Text.substr(1, Close - 1));
      return Parsed;
    }
  }
  size_t Equals = Text.find('=');
  if (Equals == std::string_view::npos)
    return Parsed;
  std::string_view Key = TrimBlanks(Text.substr(0, Equals));
  if (Key.empty())
    return Parsed;
  std::string_view Value = TrimBlanks(Text.substr(Equals + 1));
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
      Value.back() == Value.front())
    Value = Value.substr(1, Value.size() - 2);
  Parsed.Kind = TLineKind::Key;
  Parsed.Name = Key;
  Parsed.Value = Value;
  return Parsed;
}

// FNV-1a over the folded name, begun from the section so that a key and the same name in
// another section (or a header) land apart. A low bit of FNV depends only on the bits of the
// characters at or below it, and the table is indexed by the low bits: the final mix
// (MurmurHash3's) brings the high bits down.
uint32_t HashName(uint32_t Section, std::string_view Name) {
  uint64_t Hash = 0xCBF29CE484222325ull ^ Section;
  for (char C : Name) {
    Hash ^= static_cast<unsigned char>(LowerAscii(C));
    Hash *= 0x100000001B3ull;
  }
  Hash ^= Hash >> 33;
  Hash *= 0xFF51AFD7ED558CCDull;
  Hash ^= Hash >> 33;
  Hash *= 0xC4CEB9FE1A85EC53ull;
  Hash ^= Hash >> 33;
  return static_cast<uint32_t>(Hash);
}

} // namespace

TIniDocument::TIniDocument(std::string Text) : Body(std::move(Text)) {
  if (Body.find("\r\n") != std::string::npos)
    NewLine = "\r\n";
  Parse();
}

size_t TIniDocument::FirstLineStart() const {
  return Body.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

// Indexes the first header of each name and, in its section, the first key line of each
// name; later sections of a name and later keys are passed over, as no read reaches them.
void TIniDocument::Parse() {
  Entries.clear();
  Slots.assign(64, TSlot());
  std::string_view Text(Body.data(), std::min(Body.size(), kMaxIndexedSize));
  std::optional<uint32_t> Section;
  for (size_t Begin = FirstLineStart(); Begin < Text.size();) {
    TLineSpan Span = LineAt(Text, Begin);
    TParsedLine Line = ParseLine(Text.substr(Span.Begin, Span.End - Span.Begin));
    if (Line.Kind == TLineKind::Header)
      Section = AddFirst(kHeader, Line.Name);
    else if (Line.Kind == TLineKind::Key && Section)
      AddFirst(*Section, Line.Name);
    Begin = Span.Next;
  }
}

std::string_view TIniDocument::NameOf(const TEntry& Entry) const {
  return std::string_view(Body).substr(Entry.NameStart, Entry.NameSize);
}

// The slot that holds Name's entry in Section, or the free slot where it would go.
size_t TIniDocument::SlotFor(uint32_t Section, std::string_view Name, uint32_t Hash) const {
  size_t Mask = Slots.size() - 1;
  for (size_t Slot = Hash & Mask;; Slot = (Slot + 1) & Mask) {
    const TSlot& Candidate = Slots[Slot];
    if (Candidate.Entry == 0)
      return Slot;
    if (Candidate.Hash != Hash)
      continue;
    const TEntry& Entry = Entries[Candidate.Entry - 1];
    if (Entry.Section == Section && SameName(NameOf(Entry), Name))
      return Slot;
  }
}

std::optional<uint32_t> TIniDocument::FindEntry(uint32_t Section, std::string_view Name) const {
  if (Slots.empty())
    return std::nullopt;
  uint32_t Stored = Slots[SlotFor(Section, Name, HashName(Section, Name))].Entry;
  if (Stored == 0)
    return std::nullopt;
  return Stored - 1;
}

// Indexes Name (a view into Body) unless the section already has it; the new entry, or
// nothing when an earlier line of the name wins.
std::optional<uint32_t> TIniDocument::AddFirst(uint32_t Section, std::string_view Name) {
  if ((Entries.size() + 1) * 2 > Slots.size())
    GrowSlots();
  uint32_t Hash = HashName(Section, Name);
  size_t Slot = SlotFor(Section, Name, Hash);
  if (Slots[Slot].Entry != 0)
    return std::nullopt;
  auto Start = static_cast<uint32_t>(Name.data() - Body.data());
  Entries.push_back(TEntry{Start, static_cast<uint32_t>(Name.size()), Section});
  Slots[Slot] = TSlot{static_cast<uint32_t>(Entries.size()), Hash};
  return static_cast<uint32_t>(Entries.size() - 1);
}

void TIniDocument::GrowSlots() {
  std::vector<TSlot> Bigger(Slots.size() * 2);
  size_t Mask = Bigger.size() - 1;
  for (const TSlot& Used : Slots) {
    if (Used.Entry == 0)
      continue;
    size_t Slot = Used.Hash & Mask;
    while (Bigger[Slot].Entry != 0)
      Slot = (Slot + 1) & Mask;
    Bigger[Slot] = Used;
  }
  Slots.swap(Bigger);
}

std::optional<std::string> TIniDocument::FindValue(std::string_view Section, std::string_view Key,
                                                   size_t BufferSize) const {
  std::optional<uint32_t> Header = FindEntry(kHeader, Section);
  if (!Header)
    return std::nullopt;
  std::optional<uint32_t> Found = FindEntry(*Header, Key);
  if (!Found)
    return std::nullopt;
  size_t Start = LineStartOf(Entries[*Found].NameStart);
  TLineSpan Span = LineAt(Body, Start);
  TParsedLine Line = ParseLine(std::string_view(Body).substr(Start, Span.End - Start));
  return CutToBuffer(Line.Value, BufferSize);
}

std::vector<std::string> TIniDocument::KeyNames(std::string_view Section, size_t BufferSize) const {
  std::vector<std::string> Names;
  std::optional<uint32_t> Header = FindEntry(kHeader, Section);
  if (!Header)
    return Names;
  size_t Used = 1; // the NUL that ends the list
  for (size_t i = *Header + 1; i < Entries.size() && Entries[i].Section == *Header; ++i) {
    // A name that does not fit whole is left out with all that follow: a cut name would
    // stand for another key.
    if (Used + Entries[i].NameSize + 1 > BufferSize)
      break;
    Used += Entries[i].NameSize + 1;
    Names.emplace_back(NameOf(Entries[i]));
  }
  return Names;
}

// Only blanks (and a header's '[') stand before a name on its line, so this walks back over
// few bytes.
size_t TIniDocument::LineStartOf(size_t Position) const {
  size_t First = FirstLineStart();
  while (Position > First && Body[Position - 1] != '\n')
    --Position;
  return Position;
}

// What text added at Position needs first: at the end of a file whose last line has no
// break, the file's own break, or "\n" after a lone "\r" (the two make a "\r\n", and the line
// keeps every byte and its value).
std::string TIniDocument::BreakBefore(size_t Position) const {
  if (Position < Body.size() || Body.size() == FirstLineStart() || Body.back() == '\n')
    return {};
  return Body.back() == '\r' ? "\n" : NewLine;
}

void TIniDocument::ReplaceLine(size_t LineStart, const std::string& Line) {
  TLineSpan Span = LineAt(Body, LineStart);
  Body.replace(Span.Begin, Span.End - Span.Begin, Line);
}

// Adds Line after the last non-blank line of the section Header starts.
void TIniDocument::AddToSection(uint32_t Header, const std::string& Line) {
  TLineSpan Span = LineAt(Body, LineStartOf(Entries[Header].NameStart));
  size_t After = Span.Next;
  for (size_t Begin = Span.Next; Begin < Body.size(); Begin = Span.Next) {
    Span = LineAt(Body, Begin);
    std::string_view Text = std::string_view(Body).substr(Begin, Span.End - Begin);
    if (ParseLine(Text).Kind == TLineKind::Header)
      break;
    if (!TrimBlanks(Text).empty())
      After = Span.Next;
  }
  Body.insert(After, BreakBefore(After) + Line + NewLine);
}

void TIniDocument::AddSection(std::string_view Section, const std::string& Line) {
  Body += BreakBefore(Body.size()) + "[" + std::string(Section) + "]" + NewLine + Line + NewLine;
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
  // Room for the longest text a write can add: a break, the header and the line.
  if (Body.size() + Section.size() + Key.size() + Value.size() + 16 > kMaxIndexedSize)
    return false;

  // The first matching key of the first matching section is the one a read finds.
  std::optional<uint32_t> Header = FindEntry(kHeader, TrimmedSection);
  std::optional<uint32_t> Found = Header ? FindEntry(*Header, TrimmedKey) : std::nullopt;
  if (Found) {
    // Keeps the spelling the file has.
    std::string Line = std::string(NameOf(Entries[*Found])) + "=" + std::string(Value);
    ReplaceLine(LineStartOf(Entries[*Found].NameStart), Line);
  } else if (Header) {
    AddToSection(*Header, std::string(TrimmedKey) + "=" + std::string(Value));
  } else {
    AddSection(TrimmedSection, std::string(TrimmedKey) + "=" + std::string(Value));
  }
  // A write is rare next to reads: the index is simply made again.
  Parse();
  return true;
}

bool ReadIniFile(const std::string& Path, std::string& Text) {
  Text.clear();
  TQeFile File;
  if (!OpenFileForRead(Path, File, fmOpenRead))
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
  return TIniDocument(std::move(Text));
}

std::string TQeIni::ReadString(const std::string& Section, const std::string& Key,
                               const std::string& Default) const {
  if (Section.empty() || Key.empty())
    return {}; // the file is not read
  return TIniSnapshot(*this).ReadString(Section, Key, Default);
}

bool TQeIni::WriteString(const std::string& Section, const std::string& Key,
                         const std::string& Value) {
  std::string Text;
  // An existing file that cannot be read whole is left alone rather than replaced.
  if (!ReadIniFile(FileName, Text) && PathExists(FileName))
    return false;
  TIniDocument Document(std::move(Text));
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

std::string TIniSnapshot::ReadString(const std::string& Section, const std::string& Key,
                                     const std::string& Default) const {
  if (Section.empty() || Key.empty())
    return {};
  std::optional<std::string> Value = Document.FindValue(Section, Key, kIniValueBufferSize);
  return Value ? *Value : CutToBuffer(Default, kIniValueBufferSize);
}

int32_t TIniSnapshot::ReadInteger(const std::string& Section, const std::string& Key,
                                  int32_t Default) const {
  return TextToIntDef(ReadString(Section, Key, ""), Default);
}

bool TIniSnapshot::ReadBool(const std::string& Section, const std::string& Key,
                            bool Default) const {
  return (ReadInteger(Section, Key, Default ? 1 : 0) & 0xFF) != 0;
}
