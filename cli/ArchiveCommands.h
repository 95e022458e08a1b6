#pragma once
// tolvane-cli's commands on the catalogue as a whole over time: content hashes, snapshots, the
// diff of two catalogues and the manifest.

#include "cli/CliSession.h"
#include "cli/Commands.h"

#include <cstdint>
#include <optional>
#include <string>

// Hashes every chunk's stored bytes into chunks.hash (OnlyMissing: those it has no hash of).
int RunHash(TCliSession& Session, bool OnlyMissing);

int RunSnapshotList(TCliSession& Session, TOutputFormat Format);
int RunSnapshotKeep(TCliSession& Session, const std::string& Label);
int RunSnapshotDelete(TCliSession& Session, const std::string& Name);

enum class TDiffFormat { Text, Json, Csv };
// From and To name snapshots; none: the newest snapshot and the current catalogue.
int RunDiff(TCliSession& Session, const std::optional<std::string>& From,
            const std::optional<std::string>& To, std::optional<uint32_t> Ident,
            TDiffFormat Format);

// Format "csv" or "json"; Order "key", "catalogue" or "file".
int RunManifest(TCliSession& Session, const std::string& Format, const std::string& Order);

// The chunks added or changed since the snapshot Since, dumped as dump does.
int RunDumpChangedSince(TCliSession& Session, const std::string& Since, bool Raw);
