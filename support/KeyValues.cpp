/*
 * Turns KeyValues text into a tree of TKeyValue and back. Reading is recursive descent over one
 * position, At, which only moves forward: Pair reads a key, then a value or a block of further
 * pairs, and the first failure travels up through every level so that no partial tree comes out.
 * Writing walks the tree the same way and escapes the characters that the reader unescapes.
 */
#include "support/KeyValues.h"

namespace {

bool SameLetters(std::string_view A, std::string_view B) {
  if (A.size() != B.size())
    return false;
  for (size_t i = 0; i < A.size(); ++i) {
    // Folds ASCII only, 'P' (80) to 'p' (112); bytes of UTF-8 sequences must match exactly.
    auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
    if (Lower(A[i]) != Lower(B[i]))
      return false;
  }
  return true;
}

// Control bytes other than the blanks: binary junk, never part of a text Steam wrote.
bool IsControl(unsigned char C) {
  return (C < 0x20 && C != '\t' && C != '\n' && C != '\r') || C == 0x7F;
}

class TReader {
public:
  // Keeps a view, so the text must outlive the reader. A UTF-8 byte order mark is stepped over,
  // since it would otherwise become part of a bare root key.
  explicit TReader(std::string_view TheText) : Text(TheText) {
    if (Text.starts_with("\xEF\xBB\xBF"))
      At = 3;
  }

  std::optional<TKeyValue> Root() {
    TKeyValue Root;
    // After the root only blanks and comments may follow; a second key leaves At short of the end
    // and fails the whole text.
    if (!Pair(Root, 0) || !SkipBlanks() || At != Text.size())
      return std::nullopt;
    return Root;
  }

private:
  std::string_view Text;
  size_t At = 0;

  // Blanks and comments up to the next token; false on a control byte.
  bool SkipBlanks() {
    while (At < Text.size()) {
      const unsigned char C = static_cast<unsigned char>(Text[At]);
      if (C == ' ' || C == '\t' || C == '\n' || C == '\r') {
        ++At;
      } else if (Text.substr(At).starts_with("//")) {
        // Stops at the line feed, which the outer loop then takes as a blank. Control bytes are
        // refused in comments too.
        while (At < Text.size() && Text[At] != '\n')
          if (IsControl(static_cast<unsigned char>(Text[At++])))
            return false;
      } else {
        return !IsControl(C);
      }
    }
    return true;
  }

  // Appends the unescaped string to Out; At must be on the opening quote and ends just past the
  // closing one. A raw line break fails, which catches a missing closing quote on its own line,
  // while a raw tab is kept.
  bool Quoted(std::string& Out) {
    ++At; // the opening quote
    while (At < Text.size()) {
      const unsigned char C = static_cast<unsigned char>(Text[At++]);
      if (C == '"')
        return true;
      if (C == '\n' || C == '\r' || IsControl(C))
        return false;
      if (C != '\\') {
        Out += static_cast<char>(C);
        continue;
      }
      // A backslash as the last byte has nothing to escape; without this check the next read would
      // run past the text.
      if (At == Text.size())
        return false;
      switch (Text[At++]) {
      case '\\':
        Out += '\\';
        break;
      case '"':
        Out += '"';
        break;
      case 'n':
        Out += '\n';
        break;
      case 't':
        Out += '\t';
        break;
      case 'r':
        Out += '\r';
        break;
      default:
        return false;
      }
    }
    return false; // the text ended inside the string
  }

  bool Bare(std::string& Out) {
    while (At < Text.size()) {
      const unsigned char C = static_cast<unsigned char>(Text[At]);
      // The ending character stays unread for the caller: in name{ the key is name and the brace
      // opens its block. Slashes do not end a word, so a//b is one word and only a // at the start
      // of a token is a comment.
      if (C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '{' || C == '}')
        break;
      if (C == '"' || C == '[' || C == ']' || C == '\\' || IsControl(C))
        return false;
      Out += static_cast<char>(C);
      ++At;
    }
    return !Out.empty();
  }

  // A key or value string at the next token.
  bool String(std::string& Out) {
    if (!SkipBlanks() || At == Text.size())
      return false;
    const char C = Text[At];
    if (C == '{' || C == '}')
      return false;
    return C == '"' ? Quoted(Out) : Bare(Out);
  }

  // A key and its value or block, the block Depth levels down.
  bool Pair(TKeyValue& Out, size_t Depth) {
    if (!String(Out.Key) || !SkipBlanks() || At == Text.size())
      return false;
    // A closing brace here, where a value is due, is refused by String.
    if (Text[At] != '{')
      return String(Out.Value);
    // Bounds the recursion as well as the tree: the root's block opens at Depth 0, so blocks open
    // at Depth 0 to 31 and the 33rd nested one, at Depth 32, fails.
    if (Depth + 1 > kMaxKeyValuesDepth)
      return false;
    ++At;
    Out.IsBlock = true;
    for (;;) {
      if (!SkipBlanks() || At == Text.size())
        return false;
      if (Text[At] == '}') {
        ++At;
        return true;
      }
      TKeyValue Child;
      if (!Pair(Child, Depth + 1))
        return false;
      Out.Children.push_back(std::move(Child));
    }
  }
};

// The five escapes here are the ones Quoted undoes; other bytes go out unchanged.
void WriteString(std::string& Out, const std::string& Text) {
  Out += '"';
  for (char C : Text) {
    switch (C) {
    case '\\':
      Out += "\\\\";
      break;
    case '"':
      Out += "\\\"";
      break;
    case '\n':
      Out += "\\n";
      break;
    case '\t':
      Out += "\\t";
      break;
    case '\r':
      Out += "\\r";
      break;
    default:
      Out += C;
    }
  }
  Out += '"';
}

// Depth is the number of tabs before the key and both braces; children get one more. A block
// without children still gets its braces, which is what tells it from an empty value when read
// back.
void WritePair(std::string& Out, const TKeyValue& Pair, size_t Depth) {
  Out.append(Depth, '\t');
  WriteString(Out, Pair.Key);
  if (!Pair.IsBlock) {
    Out += "\t\t";
    WriteString(Out, Pair.Value);
    Out += '\n';
    return;
  }
  Out += '\n';
  Out.append(Depth, '\t');
  Out += "{\n";
  for (const TKeyValue& Child : Pair.Children)
    WritePair(Out, Child, Depth + 1);
  Out.append(Depth, '\t');
  Out += "}\n";
}

} // namespace

// The parser keeps duplicate keys, and the first one wins here. The result points into Children,
// so it is good only until that vector changes or goes away; a plain value has no children and
// gives null.
const TKeyValue* TKeyValue::Find(std::string_view Name) const {
  for (const TKeyValue& Child : Children)
    if (SameLetters(Child.Key, Name))
      return &Child;
  return nullptr;
}

std::optional<TKeyValue> ParseKeyValues(std::string_view Text) {
  return TReader(Text).Root();
}

std::string WriteKeyValues(const TKeyValue& Root) {
  std::string Out;
  WritePair(Out, Root, 0);
  return Out;
}
