#include "catalogue/RdbFormat.h"

#include "support/ByteReader.h"

#include <algorithm>

std::optional<uint32_t> DecodeIndexCount(std::span<const unsigned char> Start) {
  if (Start.size() < sizeof kIndexMagic ||
      !std::equal(
          std::begin(kIndexMagic), std::end(kIndexMagic), Start.begin(),
          [](char Letter, unsigned char Byte) { return static_cast<char>(Byte) == Letter; }))
    return std::nullopt;
  // A file that ends inside the count gives the bytes it holds, the rest as zeros.
  unsigned char Header[kIndexTablesPosition] = {};
  std::copy_n(Start.begin(), std::min(Start.size(), sizeof Header), Header);
  TByteReader Reader(Header);
  Reader.Seek(kIndexCountPosition);
  return Reader.ReadU32LE();
}
