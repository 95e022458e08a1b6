#include "app/HashCommand.h"

#include "session/CatalogueHashes.h"

std::string HashCatalogue(TSession& Session, TBusyHost& Host, bool OnlyMissing) {
  // An empty catalogue would only be saved over the one on disk.
  if (Session.Catalogue.ValidCount() == 0)
    return "Nothing to hash: the catalogue is empty";
  // No change of the catalogue: the pass reads the entries on this thread before it starts and
  // the data files on the pool, as the searches and thumbnails do, and a save writes only the
  // files beside them.
  THashOutcome Outcome;
  if (auto Failure = HashSessionCatalogue(Session, Host, OnlyMissing, Outcome))
    return *Failure;
  if (!Outcome.Aborted)
    return HashOutcomeText(Outcome);
  return "Hashing stopped: " + std::to_string(Outcome.Missing) +
         (Outcome.Missing == 1 ? " chunk has" : " chunks have") + " no hash yet";
}
