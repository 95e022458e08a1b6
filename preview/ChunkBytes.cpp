/*
 * Reads the content through a temporary reader; every missing result gets the one error text, if
 * wanted.
 */
#include "preview/ChunkBytes.h"

#include "catalogue/ChunkReader.h"
#include "catalogue/RdbFiles.h"

std::optional<std::vector<unsigned char>>
ContentBytes(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error) {
  auto Bytes = ContentBytesReader(DataFile, Entry).Bytes();
  if (!Bytes && Error)
    *Error = kUnableToOpenRdbFile;
  return Bytes;
}
