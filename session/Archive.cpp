/*
 * Ties the archive's catalogue to its data files by passing its own fields to the catalogue
 * functions. LoadCatalogue has to run before LoadCatalogueSource, which is given the stamp the
 * first one stored.
 */
#include "session/Archive.h"

#include "catalogue/Probe.h"

TCatalogueState TArchive::CatalogueState() const {
  if (Catalogue.ValidCount() == 0)
    return {};
  return CheckCatalogue(CatalogueSource, Files);
}

void TArchive::RecordScan(bool Complete) {
  CatalogueSource = DescribeRdbFiles(Files, Complete);
  CatalogueFromScan = true;
}

bool TArchive::EnsureProbed(int32_t Index) {
  // The valid count is the bound, so an index past the valid entries is refused.
  if (Index < 0 || static_cast<size_t>(Index) >= Catalogue.ValidCount())
    return false;
  return ProbeIfUnprobed(Catalogue.ChunkEntries[static_cast<size_t>(Index)], Files, FileNames);
}

void TArchive::LoadCatalogue(const std::string& Folder) {
  CatalogueOnDisk = LoadChunkCache(Catalogue, Folder);
  CatalogueFromScan = false;
}

void TArchive::LoadCatalogueSource(const std::string& Folder) {
  CatalogueSource = ::LoadCatalogueSource(Folder, CatalogueOnDisk);
}

void TArchive::LoadFileNames(const std::string& Folder) {
  LoadFileNameTable(FileNames, Folder);
}
