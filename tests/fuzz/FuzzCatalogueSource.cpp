// chunks.ini, the record of what the catalogue was built from, any bytes. Properties:
// - a record that reads holds at most 255 data files (file numbers are one byte);
// - what the writer makes of it reads back as the same record, and is written again as the
//   same bytes;
// - a record that names a chunks.dat is taken only beside that one.

#include "tests/fuzz/FuzzSupport.h"

#include "catalogue/CatalogueSource.h"

#include <fstream>
#include <iterator>

namespace {

bool SameRecord(const TCatalogueSource& A, const TCatalogueSource& B) {
  return A.RdbFolder == B.RdbFolder && A.Complete == B.Complete && A.DataFiles == B.DataFiles &&
         A.Index == B.Index && A.Catalogue == B.Catalogue;
}

std::string FileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Home = FuzzFolder();
  const std::string Path = Home + kCatalogueSourceName;
  FuzzWriteFile(Path, std::span<const unsigned char>(Data, Size));
  const std::optional<TCatalogueSource> Read = LoadCatalogueSource(Home);
  if (!Read)
    return 0;
  FUZZ_CHECK(Read->DataFiles.size() <= 255);
  std::string Why;
  if (!SaveCatalogueSource(*Read, Home, &Why))
    return 0; // a folder name the INI store cannot write (a line break in it)
  const std::string Written = FileText(Path);
  const std::optional<TCatalogueSource> Again = LoadCatalogueSource(Home);
  FUZZ_CHECK(Again && SameRecord(*Read, *Again));
  FUZZ_CHECK(SaveCatalogueSource(*Again, Home) && FileText(Path) == Written);

  const std::optional<TCatalogueSource> Beside = LoadCatalogueSource(Home, Read->Catalogue);
  FUZZ_CHECK(Beside && SameRecord(*Read, *Beside));
  if (Read->Catalogue) {
    TCacheStamp Other = *Read->Catalogue;
    ++Other.Entries;
    FUZZ_CHECK(!LoadCatalogueSource(Home, Other));
    FUZZ_CHECK(!LoadCatalogueSource(Home, std::nullopt));
  }
  return 0;
}
