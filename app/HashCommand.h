#pragma once
// "Hash Chunks", and the hash pass a scan ends with while "Hash Contents" is on: the session's
// catalogue hashed into chunks.hash against the window's busy host, through the same call as
// tolvane-cli hash.

#include <string>

struct TBusyHost;
struct TSession;

// With OnlyMissing, goes on from the hashes saved for this same catalogue (all are made when
// there are none). The status text to show: the hashes made, how many Esc left without one,
// or why nothing was saved.
std::string HashCatalogue(TSession& Session, TBusyHost& Host, bool OnlyMissing);
