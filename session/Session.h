#pragma once
// The program's state for one run, as the window and tolvane-cli both hold it: the home folder
// (config.ini, chunks.dat, idents.lst, 1000010.dat, Dumps), the archive (data files, catalogue,
// file-name table), the ident names and the catalogue guard, with the operations both programs
// run on them: start-up, the scans, the save, the change of the RDB folder. The two programs
// differ only by the host they run them against and by a few parameters.

#include "catalogue/ScanHooks.h"
#include "extract/ChunkDump.h"
#include "ident/IdentNames.h"
#include "session/Archive.h"
#include "session/CatalogueGuard.h"
#include "session/ConfigFile.h"
#include "session/HomeFolder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The settings this state is loaded from: config.ini's section and keys the core reads.
constexpr char kConfigFileName[] = "config.ini";
constexpr char kGeneralSection[] = "General";
constexpr char kRdbFolderKey[] = "RdbFolder";
constexpr char kSortMethodKey[] = "SortMethod";

// The start-up steps, in their order.
enum class TOpenStep { DataFiles, Catalogue, CatalogueSource, FileNames, IdentNames };

// What start-up may take from elsewhere instead of reading it: a preload that has read
// chunks.dat and 1000010.dat of the same home on another thread. Each gives what its step would
// have read, or raises what it would have raised.
struct TOpenSources {
  std::function<std::optional<TCacheStamp>(TCatalogue& Catalogue)> Catalogue;
  std::function<void(TFileNameTable& Names)> FileNames;
};

enum class TScanKind { IndexFile, DataFiles };

// What a scan that Esc ended leaves.
enum class TScanAbort {
  // The entries recorded until then are the catalogue, recorded as incomplete, and a save
  // keeps them (the window, which saves on closing).
  KeepPartial,
  // The catalogue from before the scan comes back and nothing records the scan: a part of the
  // archive is no catalogue (tolvane-cli, which saves after a scan).
  KeepBefore,
};

struct TSessionScanOutcome : TScanOutcome {
  // The scan ran to its end: the catalogue is the archive's as it is now.
  bool Complete() const { return Ran && !Aborted; }
  // The catalogue from before the scan is back (an exception, or an abort with KeepBefore),
  // and the host's entry count with it; the lists are the host's to show again, after it has
  // told why.
  bool Restored = false;
  // What the scan raised, for the host to tell.
  std::optional<std::string> Failure;
};

// Something a later feature keeps beside the catalogue (a file of per-chunk hashes, say):
// written after chunks.dat and chunks.ini, from the archive as it was saved.
struct TCatalogueCompanion {
  std::string FileName; // in the home folder
  // False, with the reason, when it could not be written.
  std::function<bool(const TArchive& Archive, const std::string& HomeFolder, std::string* Reason)>
      Save;
};

// The session's archive is its base, so that its parts read as the session's own
// (Session.Catalogue, Session.Files); a second archive, to compare with, would be a member.
struct TSession : TArchive {
  std::string HomeFolder; // ends in the separator
  // Where idents.lst is read when the home has none (an installed copy's data folder), or empty.
  std::string DataFolder;
  TIdentNameTable IdentNames;
  // Every writer of the catalogue, the file-name table and the data files holds a change of it;
  // every reader on another thread registers with it.
  TCatalogueGuard CatalogueGuard;
  // Written with the catalogue, after it and its record.
  std::vector<TCatalogueCompanion> CatalogueCompanions;

  std::string ConfigPath() const { return HomeFolder + kConfigFileName; }

  // The RDB folder as config.ini names it, or as an override does; an empty one (a key present
  // but empty) names no folder, and the default under the user's home applies. Opens nothing.
  void SetRdbFolder(const std::string& Folder, const std::string& UserHome);
  // Opens the data files of Folder (ending in the separator) in place of those open now.
  void UseRdbFolder(const std::string& Folder);

  // Each start-up step on its own. A missing file leaves its part as it is. LoadIdentNames
  // throws EConvertError on a bad key, the names before it kept.
  void OpenDataFiles();
  void LoadCatalogue();
  void LoadCatalogueSource();
  void LoadFileNames();
  void LoadIdentNames();

  // The start-up steps in their order, each from the home folder and the RDB folder set
  // already, or from Sources; Done follows each step, for a host that reports between them. An
  // exception ends the sequence at its step and is the caller's to report.
  using TOpenStepDone = std::function<void(TOpenStep Step)>;
  void OpenArchive(const TOpenSources& Sources = {}, const TOpenStepDone& Done = {});
  // The whole start-up: the RDB folder as the host read it (see SetRdbFolder), then
  // OpenArchive. A bad idents.lst does not stop it: why it was read only in part is returned.
  std::optional<std::string> Open(const std::string& Home, const std::string& RdbFolder,
                                  const std::string& UserHome);

  // EnsureProbed of the archive, as a writer of the catalogue.
  bool EnsureProbed(int32_t Index);

  // Builds the catalogue from le.idx or from the data files against Host, as a writer, with
  // Options read while it runs. A scan that ends (to its end, or by Esc with KeepPartial) is
  // recorded (RecordScan); OnAbort says what Esc leaves. A scan that fails half-way leaves no
  // half-built catalogue to be saved: the catalogue as it was comes back.
  TSessionScanOutcome Scan(TScanKind Kind, TBusyHost& Host, const TScanOptions& Options,
                           const TScanHooks& Hooks, TScanAbort OnAbort);

  // Writes the catalogue to chunks.dat, then its record to chunks.ini, which names the
  // chunks.dat it describes, then the companions. A catalogue read from chunks.dat (with what
  // probes added since) is written only over that same file: when another run has saved another
  // catalogue there meanwhile (a rescan), this older one is not put back over it, nor is what
  // goes beside it. A scan's catalogue, built from the files as they are now, is always
  // written; the one it replaces is kept as an automatic snapshot first when its data files
  // have changed since it was built (or its record does not say). Nothing when all were saved, else the status text that says what was not
  // (SaveFailedText), the first failure's.
  std::optional<std::string> SaveCatalogue();
  // SaveCatalogue, unless chunks.dat holds this catalogue already: for what is kept beside it
  // (hashes, a snapshot), which names the chunks.dat it belongs to. A save runs in the busy
  // mode of Busy, when given.
  std::optional<std::string> SaveCatalogueIfChanged(TBusyHost* Busy = nullptr);

  // config.ini edited in place (see EditConfigFile).
  std::optional<std::string> EditConfig(const TConfigEdit& Edit) const {
    return EditConfigFile(ConfigPath(), Edit);
  }

  // Where dumps go and what they are named from.
  TDumpSources DumpSources();
};
