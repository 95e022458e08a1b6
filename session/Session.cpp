#include "session/Session.h"

#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkHashes.h"
#include "catalogue/DataScan.h"
#include "catalogue/IndexScan.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFolder.h"
#include "session/Snapshots.h"
#include "support/BusyHost.h"
#include "support/QeFuncLib.h"
#include "support/Utf8Path.h"

#include <cstring>
#include <filesystem>
#include <utility>

namespace {

// What a scan's catalogue replaces is kept as a snapshot only when it no longer matches the
// data files as they are now (or nothing says whether it does): a rescan of unchanged files
// would only fill the snapshots with copies of one catalogue. Judged by the record on disk,
// since the session's own record is the new scan's by now.
bool WorthASnapshot(const std::string& HomeFolder, const TCacheStamp& OnDisk,
                    const TRdbFileSet& Files) {
  const auto Recorded = LoadCatalogueSource(HomeFolder, OnDisk);
  return CheckCatalogue(Recorded, Files).Freshness != TFreshness::Fresh;
}

} // namespace

void TSession::SetRdbFolder(const std::string& Folder, const std::string& UserHome) {
  Files.RdbFolder = WithTrailingSeparator(Folder.empty() ? DefaultRdbFolder(UserHome) : Folder);
}

void TSession::UseRdbFolder(const std::string& Folder) {
  const TCatalogueChange Replacing(CatalogueGuard);
  Files.RdbFolder = Folder;
  OpenRdbFiles(Files);
}

void TSession::OpenDataFiles() {
  const TCatalogueChange Replacing(CatalogueGuard);
  OpenRdbFiles(Files);
}

void TSession::LoadCatalogue() {
  const TCatalogueChange Loading(CatalogueGuard);
  TArchive::LoadCatalogue(HomeFolder);
}

void TSession::LoadCatalogueSource() {
  TArchive::LoadCatalogueSource(HomeFolder);
}

void TSession::LoadFileNames() {
  const TCatalogueChange Loading(CatalogueGuard);
  TArchive::LoadFileNames(HomeFolder);
}

void TSession::LoadIdentNames() {
  // Whichever folder was chosen, the path ends in the file name, so cutting that many characters
  // off leaves the folder with its separator, as in "/h/" from "/h/" plus the name.
  const std::string Path = ShippedFilePath(HomeFolder, DataFolder, kIdentNamesFileName);
  ::LoadIdentNames(IdentNames, Path.substr(0, Path.size() - std::strlen(kIdentNamesFileName)));
}

void TSession::OpenArchive(const TOpenSources& Sources, const TOpenStepDone& Done) {
  auto Finished = [&Done](TOpenStep Step) {
    if (Done)
      Done(Step);
  };
  OpenDataFiles();
  Finished(TOpenStep::DataFiles);
  if (Sources.Catalogue) {
    const TCatalogueChange Loading(CatalogueGuard);
    CatalogueOnDisk = Sources.Catalogue(Catalogue);
    CatalogueFromScan = false;
  } else {
    LoadCatalogue();
  }
  Finished(TOpenStep::Catalogue);
  LoadCatalogueSource();
  Finished(TOpenStep::CatalogueSource);
  if (Sources.FileNames) {
    const TCatalogueChange Loading(CatalogueGuard);
    Sources.FileNames(FileNames);
  } else {
    LoadFileNames();
  }
  Finished(TOpenStep::FileNames);
  LoadIdentNames();
  Finished(TOpenStep::IdentNames);
}

std::optional<std::string> TSession::Open(const std::string& Home, const std::string& RdbFolder,
                                          const std::string& UserHome) {
  HomeFolder = WithTrailingSeparator(Home);
  SetRdbFolder(RdbFolder, UserHome);
  try {
    OpenArchive();
  } catch (const EConvertError& Error) { // from idents.lst, the last step
    return std::string(Error.what());
  }
  return std::nullopt;
}

bool TSession::EnsureProbed(int32_t Index) {
  const TCatalogueChange Probing(CatalogueGuard);
  return TArchive::EnsureProbed(Index);
}

TSessionScanOutcome TSession::Scan(TScanKind Kind, TBusyHost& Host, const TScanOptions& Options,
                                   const TScanHooks& Hooks, TScanAbort OnAbort) {
  const TCatalogueChange Scanning(CatalogueGuard);
  // The catalogue as it was, for a scan that fails or an abort that keeps it: its entries are
  // taken aside once the lists show them no more, before the scan touches the table, so that
  // no scan pays for a copy of them.
  const int32_t CountBefore = Catalogue.ChunkCount;
  std::optional<TChunkEntryTable> EntriesBefore;
  TScanHooks Steps = Hooks;
  Steps.ClearLists = [&] {
    if (Hooks.ClearLists)
      Hooks.ClearLists();
    EntriesBefore = std::exchange(Catalogue.ChunkEntries, {});
  };
  TSessionScanOutcome Outcome;
  auto PutBack = [&] {
    if (EntriesBefore)
      Catalogue.ChunkEntries = std::move(*EntriesBefore);
    Catalogue.ChunkCount = CountBefore;
    Host.SetEntryCount(Catalogue.ChunkCount);
    Outcome.Restored = true;
  };
  try {
    static_cast<TScanOutcome&>(Outcome) =
        Kind == TScanKind::DataFiles
            ? ScanDataFiles(Catalogue, Files, FileNames, Host, Options, Steps)
            : ScanIndexFile(Catalogue, Files, FileNames, Host, Options, Steps);
  } catch (const std::exception& Error) {
    PutBack();
    Outcome.Failure = Error.what();
    return Outcome;
  }
  if (!Outcome.Ran)
    return Outcome;
  if (Outcome.Aborted && OnAbort == TScanAbort::KeepBefore) {
    PutBack();
    return Outcome;
  }
  RecordScan(!Outcome.Aborted);
  return Outcome;
}

std::optional<std::string> TSession::SaveCatalogue() {
  const std::string CachePath = HomeFolder + kChunkCacheName;
  if (!CatalogueFromScan && ChunkCacheStamp(HomeFolder) != CatalogueOnDisk)
    return SaveFailedText(CachePath, "another run of Tolvane has saved a newer catalogue there");
  std::string Reason;
  if (CatalogueFromScan) {
    const std::optional<TCacheStamp> Replaced = ChunkCacheStamp(HomeFolder);
    if (Replaced && *Replaced != CacheStampOf(Catalogue) &&
        WorthASnapshot(HomeFolder, *Replaced, Files))
      SnapshotBeforeReplacing(HomeFolder, Files.RdbFolder); // best effort: the save goes on
  }
  if (!SaveChunkCache(Catalogue, HomeFolder, &Reason))
    return SaveFailedText(CachePath, Reason);
  const std::optional<TCacheStamp> Replaced =
      std::exchange(CatalogueOnDisk, CacheStampOf(Catalogue));
  CarryChunkHashes(HomeFolder, Replaced, *CatalogueOnDisk, !CatalogueFromScan);
  CatalogueFromScan = false;
  // The record beside the file must describe it: the new one names it, and without one (a
  // catalogue of unknown origin) an older record of another catalogue goes.
  const std::string RecordPath = HomeFolder + kCatalogueSourceName;
  if (CatalogueSource) {
    CatalogueSource->Catalogue = CatalogueOnDisk;
    if (!::SaveCatalogueSource(*CatalogueSource, HomeFolder, &Reason))
      return SaveFailedText(RecordPath, Reason);
  } else if (!RemoveCatalogueSource(HomeFolder, &Reason)) {
    return SaveFailedText(RecordPath, Reason);
  }
  std::optional<std::string> Failure;
  for (const TCatalogueCompanion& Companion : CatalogueCompanions) {
    Reason.clear();
    if (!Companion.Save(*this, HomeFolder, &Reason) && !Failure)
      Failure = SaveFailedText(HomeFolder + Companion.FileName, Reason);
  }
  return Failure;
}

std::optional<std::string> TSession::SaveCatalogueIfChanged(TBusyHost* Busy) {
  if (CatalogueOnDisk == CacheStampOf(Catalogue))
    return std::nullopt;
  std::optional<TBusyScope> Saving;
  if (Busy)
    Saving.emplace(*Busy, true, 0);
  return SaveCatalogue();
}

TDumpSources TSession::DumpSources() {
  // The lambda holds this session's address, so the session must stay alive and in place while the
  // result is used.
  return TDumpSources{HomeFolder, Files, FileNames,
                      [this](uint32_t Ident) { return IdentNames.LookupIdentName(Ident); }};
}
