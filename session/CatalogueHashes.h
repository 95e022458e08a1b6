#pragma once
// Hash Chunks (and a scan's Hash Contents): the session's catalogue hashed on every core and
// chunks.hash saved beside its chunks.dat, the one thing both programs call.

#include "catalogue/ChunkHashes.h"
#include "session/Session.h"
#include "support/BusyHost.h"

#include <optional>
#include <string>

// Saves the catalogue first when chunks.dat does not hold it (the hashes name the file they
// belong to). An aborted pass is saved too, so that OnlyMissing later goes on from it. Nothing
// when the hashes were saved, else the status text saying what was not.
std::optional<std::string> HashSessionCatalogue(TSession& Session, TBusyHost& Host,
                                                bool OnlyMissing, THashOutcome& Outcome);
