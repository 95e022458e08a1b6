#include "preview/ChunkBytes.h"

#include "catalogue/RdbFiles.h"

#include <algorithm>

std::optional<std::vector<unsigned char>>
ContentBytes(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error) {
  auto Fail = [Error](std::string Text) {
    if (Error)
      *Error = std::move(Text);
    return std::nullopt;
  };
  if (!DataFile.IsOpen())
    return Fail(kUnableToOpenRdbFile);
  const TFileRange Range = ContentRange(Entry);
  const int64_t FileSize = DataFile.Size();
  const uint64_t End = FileSize > 0 ? static_cast<uint64_t>(FileSize) : 0;
  const uint64_t Available = Range.Start < End ? End - Range.Start : 0;
  std::vector<unsigned char> Bytes(static_cast<size_t>(std::min(Range.Count, Available)));
  if (Bytes.empty())
    return Bytes;
  const int64_t Got = DataFile.ReadAt(Range.Start, Bytes.data(), Bytes.size());
  if (Got < 0)
    return Fail("The data file could not be read: " + DataFile.Path());
  Bytes.resize(static_cast<size_t>(Got));
  return Bytes;
}
