#pragma once
// The program's state for one run of tolvane-cli, loaded as the window loads it at start-up:
// settings, data files, catalogue cache, file-name table, ident names.

#include "session/Session.h"

#include <optional>
#include <stdexcept>
#include <string>

// An error a command reports on stderr with exit code 1.
class ECliError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TCliSession : TSession {
  std::string IdentNamesError; // why idents.lst was read only in part, if it was
  int32_t SortMethod = 0;      // the chunk list's sort key saved in config.ini
};

// The home folder of this run by the home rule (Given: --home, else TOLVANE_HOME), with the
// session's data folder set to match; a user data folder is made on first use, and one that
// cannot be made is told on stderr (the run goes on: what it writes then fails with a reason).
std::string PrepareHome(TCliSession& Session, const std::string& Given);

// Loads the session: RdbFolder from RdbFolderOverride, else config.ini's key, else the default.
void OpenSession(TCliSession& Session, const std::string& HomeFolder,
                 const std::optional<std::string>& RdbFolderOverride);

// Writes the catalogue to chunks.dat and its record to chunks.ini; an ECliError when either
// could not be written.
void SaveCatalogue(TCliSession& Session);
// The same after a probe: a chunks.dat that cannot be written (read-only, say, or replaced by
// another run since) costs only the probe's results, so the command goes on after a warning.
void SaveProbedCatalogue(TCliSession& Session);

// Texts of the program use "\r\n"; a terminal and a pipe want "\n".
std::string NativeLineEnds(const std::string& Text);
