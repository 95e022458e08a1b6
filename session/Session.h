#pragma once
// The program's state for one run, as the window and tolvane-cli both hold it: the home folder
// (config.ini, chunks.dat, idents.lst, 1000010.dat, Dumps), the open data files, the catalogue,
// the file-name table and the ident names, with the operations both programs need on them.

#include "catalogue/CatalogueSource.h"
#include "extract/ChunkDump.h"
#include "catalogue/ChunkEntry.h"
#include "ident/FileNameTable.h"
#include "session/CatalogueGuard.h"
#include "session/ConfigFile.h"
#include "session/HomeFolder.h"
#include "ident/IdentNames.h"
#include "catalogue/RdbFiles.h"

#include <cstdint>
#include <optional>
#include <string>

// The settings this state is loaded from: config.ini's section and keys the core reads.
constexpr char kConfigFileName[] = "config.ini";
constexpr char kGeneralSection[] = "General";
constexpr char kRdbFolderKey[] = "RdbFolder";
constexpr char kSortMethodKey[] = "SortMethod";

// The folder of the running program, ending in the separator: its home unless told otherwise.
std::string ProgramFolder();
// The user's home folder, where the default RDB folder is looked for.
std::string UserHomeFolder();

struct TSession {
  std::string HomeFolder; // ends in the separator
  // Where idents.lst is read when the home has none (an installed copy's data folder), or empty.
  std::string DataFolder;
  TRdbFileSet Files;
  TCatalogue Catalogue;
  TFileNameTable FileNames;
  TIdentNameTable IdentNames;
  // Every writer of the catalogue, the file-name table and the data files holds a change of it;
  // every reader on another thread registers with it.
  TCatalogueGuard CatalogueGuard;
  // What the catalogue was built from, as chunks.ini recorded it or the last scan found it.
  std::optional<TCatalogueSource> CatalogueSource;
  // The chunks.dat the catalogue was read from or last saved as (none: there was none), and
  // whether a scan has built the catalogue since.
  std::optional<TCacheStamp> CatalogueOnDisk;
  bool CatalogueFromScan = false;

  std::string ConfigPath() const { return HomeFolder + kConfigFileName; }

  // The RDB folder as config.ini names it, or as an override does; an empty one (a key present
  // but empty) names no folder, and the default under the user's home applies.
  void SetRdbFolder(const std::string& Folder, const std::string& UserHome);
  // Opens the data files of Folder (ending in the separator) in place of those open now.
  void UseRdbFolder(const std::string& Folder);

  // Each start-up step on its own, for a host that reports between them. A missing file leaves
  // its part as it is. LoadIdentNames throws EConvertError on a bad key, the names before it
  // kept.
  void OpenDataFiles();
  void LoadCatalogue();
  void LoadCatalogueSource();
  void LoadFileNames();
  void LoadIdentNames();

  // The whole start-up: the RDB folder as the host read it (see SetRdbFolder), the data files,
  // the catalogue, the file-name table and the ident names. A bad idents.lst does not stop it:
  // why it was read only in part is returned.
  std::optional<std::string> Open(const std::string& Home, const std::string& RdbFolder,
                                  const std::string& UserHome);

  // What selecting an entry does: one never probed is probed, when its data file is open.
  // True when it was probed now (its row and the saved catalogue then change). A writer.
  bool EnsureProbed(int32_t Index);

  // Whether the catalogue still matches its data files; an empty one is never stale.
  TCatalogueState CatalogueState() const;
  // A scan has just built the catalogue from the files as they are now (to its end or not).
  void RecordScan(bool Complete);
  // Writes the catalogue to chunks.dat and then its record to chunks.ini, which names the
  // chunks.dat it describes. A catalogue read from chunks.dat (with what probes added since) is
  // written only over that same file: when another run has saved another catalogue there
  // meanwhile (a rescan), this older one is not put back over it. A scan's catalogue, built
  // from the files as they are now, is always written. Nothing when both were saved, else the
  // status text that says what was not (SaveFailedText).
  std::optional<std::string> SaveCatalogue();

  // config.ini edited in place (see EditConfigFile).
  std::optional<std::string> EditConfig(const TConfigEdit& Edit) const {
    return EditConfigFile(ConfigPath(), Edit);
  }

  // Where dumps go and what they are named from.
  TDumpSources DumpSources();
};
