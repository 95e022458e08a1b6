#pragma once
// The settings store: one object stands for one INI file of '[section]' and 'key=value' lines.
//
// Profile rules the program relies on (those of the Windows profile functions):
// - section and key names match without regard to (ASCII) letter case;
// - blanks (spaces and tabs) around section names, keys and values are dropped, and one pair
//   of matching quotes ('...' or "...") around a value is removed;
// - only the first section of a name counts: a later section of the same name adds nothing,
//   neither keys nor values;
// - within it the first key of a name wins;
// - the key list of a section is in file order, each name once;
// - a value is cut to the buffer it is read into (Size - 1 characters).
// Lines starting with ';' are comments, lines without '=' outside a header are ignored, and
// a line is read as a C string (up to its first NUL byte). A line ends at "\n" or "\r\n"; the
// last line of a file may also end at a lone "\r". A UTF-8 byte-order mark at the start of
// the file is no part of the first line, and a write keeps it.
//
// Every read goes to the file and every write rewrites it at once, atomically (a temporary
// file renamed over the old one), so a crash never leaves half a file. Nothing is cached.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files larger than this are not read (they read as missing) and not rewritten.
constexpr uint64_t kMaxIniFileSize = 16u << 20;
// Buffer sizes of the profile calls the program makes.
constexpr size_t kIniValueBufferSize = 4096;
constexpr size_t kIniKeyListBufferSize = 16384;

// One INI text with an index of the lines a read can reach, and the profile queries over it.
// The text is kept as it was (a byte-order mark too), so a write changes only the line it
// concerns. Parsing is linear in the text and a query costs only the names and lines it looks
// at, so a file of millions of lines is read in one pass.
class TIniDocument {
public:
  TIniDocument() = default;
  explicit TIniDocument(std::string Text);

  // The value of the first matching key, cut to BufferSize - 1 characters; nothing when the
  // section or the key is missing.
  std::optional<std::string> FindValue(std::string_view Section, std::string_view Key,
                                       size_t BufferSize = kIniValueBufferSize) const;
  // The key names of a section in file order, each once (first spelling), as many whole
  // names as fit a buffer of BufferSize bytes holding each name with a NUL plus a final NUL.
  std::vector<std::string> KeyNames(std::string_view Section,
                                    size_t BufferSize = kIniKeyListBufferSize) const;
  // Sets the first matching key, or adds it at the end of the first matching section, or
  // adds the section at the end. False for names or values that cannot be written as one
  // line (empty names, line breaks, '=' in a key, ']' in a section), and for a text that
  // would grow past what the index can hold (4 GiB).
  bool SetValue(std::string_view Section, std::string_view Key, std::string_view Value);

  const std::string& Text() const { return Body; }

private:
  // A section header that is the first of its name, or a key line that is the first of its
  // name in such a section: the only lines a read can reach. Offsets are 32-bit to keep the
  // index small next to the text.
  struct TEntry {
    uint32_t NameStart; // in Body, blanks dropped
    uint32_t NameSize;
    uint32_t Section; // key lines: the entry of their header; kHeader for a header
  };
  static constexpr uint32_t kHeader = UINT32_MAX;
  // A slot of the hash table over Entries. The hash kept beside the index settles most probes
  // without reading the entry and its name, which lie elsewhere in memory; it also places the
  // entry when the table grows.
  struct TSlot {
    uint32_t Entry = 0; // entry index + 1, 0 for a free slot
    uint32_t Hash = 0;
  };

  std::string Body;            // the text as it stands
  std::string NewLine = "\n";  // the break the file uses, for the lines a write adds
  std::vector<TEntry> Entries; // in file order, so the keys of a section follow its header
  std::vector<TSlot> Slots;    // a power of two of them, at most half in use

  size_t FirstLineStart() const; // after a byte-order mark
  void Parse();
  std::string_view NameOf(const TEntry& Entry) const;
  size_t SlotFor(uint32_t Section, std::string_view Name, uint32_t Hash) const;
  std::optional<uint32_t> FindEntry(uint32_t Section, std::string_view Name) const;
  std::optional<uint32_t> AddFirst(uint32_t Section, std::string_view Name);
  void GrowSlots();
  size_t LineStartOf(size_t Position) const;
  std::string BreakBefore(size_t Position) const;
  void ReplaceLine(size_t LineStart, const std::string& Line);
  void AddToSection(uint32_t Header, const std::string& Line);
  void AddSection(std::string_view Section, const std::string& Line);
};

// Reads the file at Path into Text. False when it is missing, a folder, larger than
// kMaxIniFileSize or unreadable.
bool ReadIniFile(const std::string& Path, std::string& Text);

class TQeIni {
public:
  explicit TQeIni(std::string FileName); // touches no file
  ~TQeIni();                             // flushes
  TQeIni(const TQeIni&) = delete;
  TQeIni& operator=(const TQeIni&) = delete;

  const std::string FileName;

  // Writes are made at once, so there is nothing cached to write out.
  void Flush();

  // Empty section or key: the empty text, and the file is not read. Otherwise the value, or
  // Default when the file, the section or the key is missing; cut to 4095 characters.
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  bool WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
  // Decimal, or "$" and upper-case hexadecimal of the 32-bit pattern when Hex.
  bool WriteInteger(const std::string& Section, const std::string& Key, int32_t Value, bool Hex);
  // True when the low 8 bits of the stored integer are not all zero.
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;
  bool WriteBool(const std::string& Section, const std::string& Key, bool Value);

  // The whole file parsed once, for callers that make many reads (empty when unreadable).
  TIniDocument Load() const;
};

// The reads of TQeIni over one parse of the file, as it stood when the snapshot was taken: for a
// caller that reads many keys at once (the window's start-up), which would otherwise read and
// parse the whole file for every key.
class TIniSnapshot {
public:
  explicit TIniSnapshot(const TQeIni& Ini) : Document(Ini.Load()) {}

  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

private:
  TIniDocument Document;
};
