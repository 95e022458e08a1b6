/*
 * Writes a command's answer as JSON to the stream it is given, reading the session without
 * changing it. Information and ident summaries are built as one document and then written, while
 * rows are written object by object as they are converted. Keys keep the order in which they are
 * added, because the JSON type is the ordered one.
 */
#include "cli/JsonOutput.h"

#include "catalogue/ChunkRowsText.h"
#include "ident/FileNameTable.h"
#include "ident/IdentNames.h"
#include "support/Windows1252.h"

#include <nlohmann/json.hpp>

using TJson = nlohmann::ordered_json;

void PrintInfoJson(std::ostream& Out, const TCliSession& Session) {
  TJson Files = TJson::array();
  for (const TQeFile& File : Session.Files.RdbFiles)
    Files.push_back(File.Path());
  const TCatalogueState State = Session.CatalogueState();
  const char* Freshness = State.Freshness == TFreshness::Fresh   ? "up to date"
                          : State.Freshness == TFreshness::Stale ? "out of date"
                                                                 : "unknown";
  // "entries" counts all that the catalogue holds, "valid_entries" only those that the commands
  // can select.
  const TJson Document = {{"rdb_folder", Session.Files.RdbFolder},
                          {"data_files", Files},
                          {"entries", Session.Catalogue.ChunkEntries.size()},
                          {"valid_entries", Session.Catalogue.ValidCount()},
                          {"catalogue", Freshness},
                          {"catalogue_reason", State.Reason}};
  // Paths are the file system's bytes: anything that is no UTF-8 is replaced, not refused.
  Out << Document.dump(2, ' ', false, TJson::error_handler_t::replace) << '\n';
}

void PrintIdentsJson(std::ostream& Out, const TCliSession& Session,
                     const std::vector<TIdentSummary>& Summaries) {
  // Made an array from the start, so that no summaries print as [] and not as null.
  TJson Document = TJson::array();
  for (const TIdentSummary& Summary : Summaries)
    Document.push_back(
        {{"ident", Summary.Ident},
         {"name", Utf8FromWindows1252(Session.IdentNames.LookupIdentName(Summary.Ident))},
         {"chunks", Summary.Count},
         {"total_size", Summary.TotalSize}});
  // The default dump throws on text that is not UTF-8, so the names have to be decoded before they
  // get here.
  Out << Document.dump(2) << '\n';
}

void PrintRowsJson(std::ostream& Out, const TCliSession& Session,
                   const std::vector<TChunkRow>& Rows, const std::vector<uint64_t>* Matches) {
  const std::vector<int> Columns = PrintedChunkColumns(true);
  Out << '[';
  bool First = true;
  for (const TChunkRow& Row : Rows) {
    const TChunkEntry& Entry = Session.Catalogue.ChunkEntries[static_cast<size_t>(Row.EntryIndex)];
    TJson Object = TJson::object();
    for (int Column : Columns) {
      const TChunkColumnInfo& Info = kChunkColumns[static_cast<size_t>(Column)];
      if (Info.IsNumber())
        Object[Info.Key] = ChunkColumnNumber(Entry, Column);
      else // the archive's text, exact: no separator, no control pictures
        Object[Info.Key] =
            Utf8FromWindows1252(ChunkColumnText(Entry, Column, Session.FileNames, {}));
    }
    // Looked up by catalogue index, so sorted rows keep their own match.
    if (Matches)
      Object["match"] = (*Matches)[static_cast<size_t>(Row.EntryIndex)];
    // The separator goes before each object, so no comma follows the last one. No rows give "[]",
    // and otherwise the closing bracket stands on its own line.
    Out << (First ? "\n  " : ",\n  ") << Object.dump();
    First = false;
  }
  Out << (First ? "]\n" : "\n]\n");
}
