#include "session/Session.h"

#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkHashes.h"
#include "catalogue/Probe.h"
#include "support/QeFuncLib.h"
#include "catalogue/RdbFolder.h"
#include "session/Snapshots.h"

#include <cstring>
#include <utility>

void TSession::SetRdbFolder(const std::string& Folder, const std::string& UserHome) {
  Files.RdbFolder = WithTrailingSeparator(Folder.empty() ? DefaultRdbFolder(UserHome) : Folder);
}

void TSession::OpenDataFiles() {
  OpenRdbFiles(Files);
}

void TSession::LoadCatalogueSource() {
  CatalogueSource = ::LoadCatalogueSource(HomeFolder, CatalogueOnDisk);
}

TCatalogueState TSession::CatalogueState() const {
  if (Catalogue.ValidCount() == 0)
    return {};
  return CheckCatalogue(CatalogueSource, Files);
}

void TSession::RecordScan(bool Complete) {
  CatalogueSource = DescribeRdbFiles(Files, Complete);
  CatalogueFromScan = true;
}

std::optional<std::string> TSession::SaveCatalogue() {
  const std::string CachePath = HomeFolder + kChunkCacheName;
  if (!CatalogueFromScan && ChunkCacheStamp(HomeFolder) != CatalogueOnDisk)
    return SaveFailedText(CachePath, "another run of Tolvane has saved a newer catalogue there");
  std::string Reason;
  if (CatalogueFromScan && ChunkCacheStamp(HomeFolder) != CacheStampOf(Catalogue))
    SnapshotBeforeReplacing(HomeFolder, Files.RdbFolder); // best effort: the save goes on
  if (!SaveChunkCache(Catalogue, HomeFolder, &Reason))
    return SaveFailedText(CachePath, Reason);
  const std::optional<TCacheStamp> Replaced =
      std::exchange(CatalogueOnDisk, CacheStampOf(Catalogue));
  CarryChunkHashes(HomeFolder, Replaced, *CatalogueOnDisk, !CatalogueFromScan);
  CatalogueFromScan = false;
  // The record beside the file must describe it: the new one names it, and without one (a
  // catalogue of unknown origin) an older record of another catalogue goes.
  const std::string RecordPath = HomeFolder + kCatalogueSourceName;
  if (!CatalogueSource)
    return RemoveCatalogueSource(HomeFolder, &Reason)
               ? std::nullopt
               : std::optional(SaveFailedText(RecordPath, Reason));
  CatalogueSource->Catalogue = CatalogueOnDisk;
  if (!::SaveCatalogueSource(*CatalogueSource, HomeFolder, &Reason))
    return SaveFailedText(RecordPath, Reason);
  return std::nullopt;
}

void TSession::LoadCatalogue() {
  CatalogueOnDisk = LoadChunkCache(Catalogue, HomeFolder);
  CatalogueFromScan = false;
}

void TSession::LoadFileNames() {
  LoadFileNameTable(FileNames, HomeFolder);
}

void TSession::LoadIdentNames() {
  const std::string Path = ShippedFilePath(HomeFolder, DataFolder, kIdentNamesFileName);
  ::LoadIdentNames(IdentNames, Path.substr(0, Path.size() - std::strlen(kIdentNamesFileName)));
}

std::optional<std::string> TSession::Open(const std::string& Home, const std::string& RdbFolder,
                                          const std::string& UserHome) {
  HomeFolder = WithTrailingSeparator(Home);
  SetRdbFolder(RdbFolder, UserHome);
  OpenDataFiles();
  LoadCatalogue();
  LoadCatalogueSource();
  LoadFileNames();
  try {
    LoadIdentNames();
  } catch (const EConvertError& Error) {
    return std::string(Error.what());
  }
  return std::nullopt;
}

bool TSession::EnsureProbed(int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= Catalogue.ValidCount())
    return false;
  return ProbeIfUnprobed(Catalogue.ChunkEntries[static_cast<size_t>(Index)], Files, FileNames);
}

TDumpSources TSession::DumpSources() {
  return TDumpSources{HomeFolder, Files, FileNames,
                      [this](uint32_t Ident) { return IdentNames.LookupIdentName(Ident); }};
}
