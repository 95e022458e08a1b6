#include "cli/JsonOutput.h"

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
  TJson Document = TJson::array();
  for (const TIdentSummary& Summary : Summaries)
    Document.push_back(
        {{"ident", Summary.Ident},
         {"name", Utf8FromWindows1252(Session.IdentNames.LookupIdentName(Summary.Ident))},
         {"chunks", Summary.Count},
         {"total_size", Summary.TotalSize}});
  Out << Document.dump(2) << '\n';
}

void PrintRowsJson(std::ostream& Out, const TCliSession& Session,
                   const std::vector<TChunkRow>& Rows, const std::vector<uint64_t>* Matches) {
  Out << '[';
  bool First = true;
  for (const TChunkRow& Row : Rows) {
    // The fields copied out: the catalogue's records are packed, and the writer takes references.
    const TChunkEntry& Entry = Session.Catalogue.ChunkEntries[static_cast<size_t>(Row.EntryIndex)];
    const uint32_t Ident = Entry.Ident, Offset = Entry.Offset, Id = Entry.Id, Size = Entry.Size;
    const uint32_t Skip = Entry.ContentOffset - Entry.Offset;
    const unsigned FileNumber = Entry.FileNumber;
    TJson Object = {
        {"ident", Ident},
        {"rdb", FileNumber},
        {"offset", Offset},
        {"index", Id},
        {"size", Size},
        {"ext", Utf8FromWindows1252(FourCharText(Entry.Extension))},
        {"hdr", Utf8FromWindows1252(FourCharText(Entry.Signature))},
        {"skip", Skip},
        {"filename", Utf8FromWindows1252(Session.FileNames.LookupFileNameView(Ident, Id))}};
    if (Matches)
      Object["match"] = (*Matches)[static_cast<size_t>(Row.EntryIndex)];
    Out << (First ? "\n  " : ",\n  ") << Object.dump();
    First = false;
  }
  Out << (First ? "]\n" : "\n]\n");
}
