/*
 * Cuts a range of a data file to what the file holds, once, when a reader is constructed. ReadAt,
 * Bytes and Part then measure against that stored Available and don't ask for the file size again.
 * Bytes allocates by it and fills through ReadAt, while Part narrows a copy.
 */
#include "catalogue/ChunkReader.h"

#include <algorithm>

namespace {

// Count bytes from Start, cut at End.
uint64_t AvailableUpTo(uint64_t End, TFileRange Range) {
  // With End 100, a range of 20 bytes from 90 gives 10, and one from 100 gives 0. Comparing first
  // keeps the unsigned subtraction from wrapping.
  return Range.Start < End ? std::min(Range.Count, End - Range.Start) : 0;
}

// Count bytes from Start, cut at the end of File as it is now.
uint64_t AvailableIn(const TQeFile* File, TFileRange Range) {
  if (File == nullptr || !File->IsOpen())
    return 0;
  const int64_t FileSize = File->Size();
  return AvailableUpTo(FileSize > 0 ? static_cast<uint64_t>(FileSize) : 0, Range);
}

} // namespace

TChunkReader::TChunkReader(const TQeFile& TheFile, TFileRange TheRange)
    : File(&TheFile), Range(TheRange), Available(AvailableIn(File, Range)) {}

TChunkReader::TChunkReader(const TQeFile& TheFile, TFileRange TheRange, uint64_t FileSize)
    : File(&TheFile), Range(TheRange), Available(AvailableUpTo(FileSize, Range)) {}

// Relies on the field order: Kept is declared before File, and Range before Available, so each is
// set before the next one uses it.
TChunkReader::TChunkReader(std::shared_ptr<const TQeFile> TheFile, TFileRange TheRange)
    : Kept(std::move(TheFile)), File(Kept.get()), Range(TheRange),
      Available(AvailableIn(File, Range)) {}

const std::string& TChunkReader::Path() const {
  static const std::string None;
  return File ? File->Path() : None;
}

size_t TChunkReader::ReadAt(uint64_t At, void* Out, size_t Count) const {
  // A Count of 0 returns before Out is used, so Bytes can pass an empty vector's data().
  if (!IsOpen() || At >= Available || Count == 0)
    return 0;
  const uint64_t Wanted = std::min<uint64_t>(Count, Available - At);
  // The positioned read changes nothing in the file object: safe from any thread.
  const int64_t Got = File->ReadDirect(Range.Start + At, Out, Wanted);
  return Got > 0 ? static_cast<size_t>(Got) : 0;
}

std::optional<std::vector<unsigned char>> TChunkReader::Bytes(uint64_t At, uint64_t Most) const {
  if (!IsOpen())
    return std::nullopt;
  const uint64_t Count = At < Available ? std::min(Most, Available - At) : 0;
  std::vector<unsigned char> Read(static_cast<size_t>(Count));
  // Shrinks to what really came; a failed read gives an empty vector, not nullopt.
  Read.resize(ReadAt(At, Read.data(), Read.size()));
  return Read;
}

TChunkReader TChunkReader::Part(uint64_t At, uint64_t Count) const {
  TChunkReader Piece = *this;
  // Range and Available are cut separately so that CutShort still holds for the piece: with 60 of
  // 100 bytes available, Part(50, 30) claims 30 and gives 10.
  Piece.Range.Start = Range.Start + std::min(At, Range.Count);
  Piece.Range.Count = At < Range.Count ? std::min(Count, Range.Count - At) : 0;
  Piece.Available = At < Available ? std::min(Count, Available - At) : 0;
  return Piece;
}

TChunkReader StoredBytesReader(const TQeFile& File, const TChunkEntry& Entry) {
  return TChunkReader(File, StoredRange(Entry));
}

TChunkReader ContentBytesReader(const TQeFile& File, const TChunkEntry& Entry) {
  return TChunkReader(File, ContentRange(Entry));
}
