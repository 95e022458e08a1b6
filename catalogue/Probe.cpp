#include "catalogue/Probe.h"

#include "catalogue/ChunkReader.h"
#include "support/ByteReader.h"
#include "ident/FileNameTable.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr uint32_t kEmbeddedHeaderSize = 12;
constexpr size_t kProbeBytes = 8;

// Reads up to Count bytes of the chunk from Start (relative to its Offset) into Buffer, which
// the caller has zeroed, and returns how many arrived. Bytes past the chunk's Size are never
// read: a short chunk must not pick up the next chunk's header.
uint64_t ReadChunkBytes(const TChunkEntry& Entry, TQeFile& File, uint32_t Start,
                        unsigned char* Buffer, size_t Count) {
  if (Start >= Entry.Size)
    return 0;
  uint64_t Available = std::min<uint64_t>(Count, Entry.Size - Start);
  int64_t Got = File.ReadAt(uint64_t{Entry.Offset} + Start, Buffer, Available);
  return Got > 0 ? static_cast<uint64_t>(Got) : 0;
}

bool Is(const char (&Signature)[4], const char (&Tag)[4]) {
  return std::memcmp(Signature, Tag, 4) == 0;
}

// Whether the signature begins with Start's bytes.
template <size_t N> bool StartsWith(const char (&Signature)[4], const unsigned char (&Start)[N]) {
  static_assert(N <= 4);
  return std::memcmp(Signature, Start, N) == 0;
}

bool IsXmlNameChar(char C) {
  return C == '?' || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

// Extension for content the tests do not know: from the game's own name of the chunk, the
// text after its last '.' (empty when the name ends in one) or, without a '.', the name's
// start; at most four characters either way. Only a chunk without a name gets "dat". Most
// chunks of an archive end here, so nothing is copied.
std::string_view ExtensionFromFileName(std::string_view Name) {
  if (Name.empty())
    return "dat";
  const size_t Dot = Name.rfind('.');
  return Dot == std::string_view::npos ? Name.substr(0, 4) : Name.substr(Dot + 1, 4);
}

} // namespace

void SetContentInfo(TChunkEntry& Entry, uint32_t Skip, std::string_view Extension) {
  // Unsigned 32-bit arithmetic, as stored: a skip beyond Size wraps, and readers of
  // ContentSize guard against it.
  Entry.ContentOffset = Entry.Offset + Entry.HeaderSize + Skip;
  Entry.ContentSize = Entry.Size - Entry.HeaderSize - Skip;
  // Bytes after the copied characters stay as they are (zero on an unprobed entry). An empty
  // extension may come without any characters behind it: copy_n then reads nothing.
  std::copy_n(Extension.data(), std::min<size_t>(Extension.size(), 4), Entry.Extension);
}

namespace {

// The probe over Head, with Beyond(Start, Buffer, Count) giving the chunk's bytes past it.
template <class TReadBeyond>
void ProbeHead(TChunkEntry& Entry, std::span<const unsigned char> Head, TReadBeyond Beyond,
               const TFileNameTable& Names) {
  Head = Head.first(std::min<size_t>(Head.size(), Entry.Size));
  // Bytes of the chunk from Start: from Head within the first kProbeHeadBytes (where a short
  // Head means the file ends), from the file beyond.
  const auto ChunkBytes = [&](uint32_t Start, unsigned char* Buffer, size_t Count) -> uint64_t {
    if (uint64_t{Start} + Count > kProbeHeadBytes)
      return Beyond(Start, Buffer, Count);
    if (Start >= Head.size())
      return 0;
    const size_t Taken = std::min(Count, Head.size() - Start);
    std::memcpy(Buffer, Head.data() + Start, Taken);
    return Taken;
  };
  unsigned char Buffer[kProbeBytes] = {};
  uint64_t Got = ChunkBytes(0, Buffer, kProbeBytes);
  uint32_t BufferAt = 0; // where in the chunk the buffer was read
  // Zeros that stand for missing bytes are no Ident and Id: a chunk of fewer than eight bytes
  // cannot begin with its own Ident and Id (for Id 0 they would otherwise match).
  TByteReader Embedded(Buffer);
  if (Got == kProbeBytes && Embedded.ReadU32LE() == Entry.Ident &&
      Embedded.ReadU32LE() == Entry.Id) {
    Entry.HeaderSize = kEmbeddedHeaderSize;
    std::memset(Buffer, 0, sizeof Buffer);
    ChunkBytes(kEmbeddedHeaderSize, Buffer, kProbeBytes);
    BufferAt = kEmbeddedHeaderSize;
  }

  for (size_t i = 0; i < 4; ++i)
    Entry.Signature[i] = static_cast<char>(Buffer[i] < 32 ? '.' : Buffer[i]);
  const char(&Sig)[4] = Entry.Signature;

  if (Is(Sig, kOggSignature))
    return SetContentInfo(Entry, 0, "ogg");
  if (Is(Sig, kPngSignature))
    return SetContentInfo(Entry, 0, "png");
  if (Is(Sig, kDdsSignature))
    return SetContentInfo(Entry, 0, "dds");
  if (Is(Sig, kLipSignature)) {
    // Tag, a u32 length n and n bytes precede the Ogg stream. The length usually sits in the
    // buffer already; it is read apart only when HeaderSize was set before this probe.
    uint32_t LengthAt = Entry.HeaderSize + 4;
    unsigned char Length[4] = {};
    if (LengthAt == BufferAt + 4)
      std::memcpy(Length, Buffer + 4, 4);
    else
      ChunkBytes(LengthAt, Length, 4);
    return SetContentInfo(Entry, TByteReader(Length).ReadU32LE() + kLipSkip, "ogg");
  }
  if (Sig[0] == '<' && IsXmlNameChar(Sig[1]) && IsXmlNameChar(Sig[2]))
    return SetContentInfo(Entry, 0, "xml");
  if (StartsWith(Sig, kUtf8Mark) && Sig[3] == '<')
    return SetContentInfo(Entry, 0, "xml");
  if (StartsWith(Sig, kJpegStart) && (static_cast<unsigned char>(Sig[3]) == kJpegApp0 ||
                                      static_cast<unsigned char>(Sig[3]) == kJpegApp1))
    return SetContentInfo(Entry, 0, "jpg");
  if (Is(Sig, kFctxSignature))
    return SetContentInfo(Entry, kFctxSkip, "dds");
  if (Is(Sig, kLmxbSignature))
    return SetContentInfo(Entry, kLmxbSkip, "bxml");
  if (Is(Sig, kRdbhSignature))
    return SetContentInfo(Entry, 0, "rdbh");
  SetContentInfo(Entry, 0, ExtensionFromFileName(Names.LookupFileNameView(Entry.Ident, Entry.Id)));
}

} // namespace

void ProbeChunkHeader(TChunkEntry& Entry, TQeFile& File, const TFileNameTable& Names) {
  // One read for everything the probe looks at.
  unsigned char Head[kProbeHeadBytes] = {};
  uint64_t Got = ReadChunkBytes(Entry, File, 0, Head, kProbeHeadBytes);
  ProbeChunkHead(Entry, std::span<const unsigned char>(Head, Got), File, Names);
}

void ProbeChunkHead(TChunkEntry& Entry, std::span<const unsigned char> Head, TQeFile& File,
                    const TFileNameTable& Names) {
  ProbeHead(
      Entry, Head,
      [&](uint32_t Start, unsigned char* Buffer, size_t Count) {
        return ReadChunkBytes(Entry, File, Start, Buffer, Count);
      },
      Names);
}

void ProbeChunkHeader(TChunkEntry& Entry, const TChunkReader& Chunk, const TFileNameTable& Names) {
  unsigned char Head[kProbeHeadBytes] = {};
  const size_t Got = Chunk.ReadAt(0, Head, kProbeHeadBytes);
  ProbeHead(
      Entry, std::span<const unsigned char>(Head, Got),
      [&](uint32_t Start, unsigned char* Buffer, size_t Count) -> uint64_t {
        return Chunk.ReadAt(Start, Buffer, Count);
      },
      Names);
}

bool ProbeIfUnprobed(TChunkEntry& Entry, TRdbFileSet& Files, const TFileNameTable& Names) {
  if (IsProbed(Entry))
    return false;
  const TQeFile* File = Files.FileFor(Entry.FileNumber);
  if (File == nullptr)
    return false;
  ProbeChunkHeader(Entry, StoredBytesReader(*File, Entry), Names);
  return true;
}
