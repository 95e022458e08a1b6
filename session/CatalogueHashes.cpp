/*
 * Saves the catalogue, hashes its chunks and stores the hashes under the stamp of chunks.dat, in
 * that order because the stamp must be the one the save leaves behind.
 */
#include "session/CatalogueHashes.h"

#include "support/QeFile.h"
#include "support/WorkerPool.h"

std::optional<std::string> HashSessionCatalogue(TSession& Session, TBusyHost& Host,
                                                bool OnlyMissing, THashOutcome& Outcome) {
  if (auto Failure = Session.SaveCatalogueIfChanged())
    return Failure;
  const TCacheStamp Stamp = *Session.CatalogueOnDisk; // what the save wrote, or found there
  TChunkHashes Hashes;
  // Without stored hashes for this stamp the pass starts from an empty set.
  if (OnlyMissing)
    Hashes = LoadChunkHashes(Session.HomeFolder, Stamp).value_or(TChunkHashes());
  Outcome =
      HashChunks(Session.Catalogue, Session.Files, Hashes, Host, WorkerThreadCount(), OnlyMissing);
  std::string Why;
  if (!SaveChunkHashes(Hashes, Stamp, Session.HomeFolder, &Why))
    return SaveFailedText(Session.HomeFolder + kChunkHashesName, Why);
  return std::nullopt;
}
