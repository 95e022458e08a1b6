/*
 * Carries out the commands that treat the catalogue as a whole and writes their results to stdout,
 * with errors and notes on stderr. Both diff commands gather two TArchiveCopy sides, each a
 * snapshot or the session's own catalogue with its hashes, and hand them to DiffCatalogues. The
 * items that come back hold indices into the two sides' ChunkEntries, so both copies must stay
 * alive and unchanged until the items are printed or dumped. A command returns 0 on success and 1
 * on failure, 2 is for a bad manifest order, and a dump passes on the result of RunDumpEntries.
 */
#include "cli/ArchiveCommands.h"

#include "catalogue/CatalogueDiff.h"
#include "catalogue/ChunkHashes.h"
#include "cli/TerminalBusyHost.h"
#include "session/CatalogueHashes.h"
#include "session/Manifest.h"
#include "session/Snapshots.h"
#include "support/PrintableText.h"
#include "support/Windows1252.h"
#include "support/WorkerPool.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <iostream>

namespace {

using TJson = nlohmann::ordered_json;

// Writes one line and returns: it neither throws nor sets an exit code, so the caller must return
// its own. Notes that do not stop a command go through it too, which leaves stdout to the data.
void Fail(const std::string& Message) {
  std::cerr << "tolvane-cli: " << PrintableUtf8(Message) << '\n';
}

constexpr char kScanFirst[] = "the catalogue is empty: run scan-index (or scan-data) first";

// The RDB folder the session's catalogue was built from, as far as it is known.
std::string CatalogueRdbFolder(const TCliSession& Session) {
  // The recorded source comes first, since the folder in Session.Files need not be the one the
  // catalogue was built from; it is the fallback when no source is known.
  return Session.CatalogueSource ? Session.CatalogueSource->RdbFolder : Session.Files.RdbFolder;
}

// The session's catalogue as one side of a diff, with the hashes that belong to it.
TArchiveCopy CurrentCopy(const TCliSession& Session) {
  TArchiveCopy Copy;
  Copy.Name = "current";
  Copy.Catalogue = Session.Catalogue;
  // The stamp must be set before the next line, which uses it to ask for the hashes of this very
  // catalogue. When there are none, HashesReason keeps the reason for DiffNotes.
  Copy.Stamp = CacheStampOf(Session.Catalogue);
  Copy.Hashes = LoadChunkHashes(Session.HomeFolder, Copy.Stamp, &Copy.HashesReason);
  // Kept apart from the table itself, so that a missing name file differs from a table with no
  // names: RunDiff passes no names at all for a side where this is false.
  Copy.HasNames = PathExists(Session.HomeFolder + kFileNameTableName);
  Copy.Names = Session.FileNames;
  Copy.RdbFolder = CatalogueRdbFolder(Session);
  return Copy;
}

// No name selects the current catalogue. A snapshot that cannot be loaded is reported here, so a
// caller that gets nothing has only to return its exit code.
std::optional<TArchiveCopy> Side(const TCliSession& Session,
                                 const std::optional<std::string>& Name) {
  if (!Name)
    return CurrentCopy(Session);
  std::string Why;
  auto Copy = LoadSnapshot(Session.HomeFolder, *Name, &Why);
  if (!Copy)
    Fail(Why);
  return Copy;
}

std::optional<std::string> NewestSnapshot(const TCliSession& Session) {
  const auto List = ListSnapshots(Session.HomeFolder);
  if (List.empty()) {
    Fail("there is no snapshot to compare with: keep one with \"snapshot keep\"");
    return std::nullopt;
  }
  // Relies on ListSnapshots putting the newest snapshot last.
  return List.back().Name;
}

// What a reader of the diff must know to trust it.
std::vector<std::string> DiffNotes(const TArchiveCopy& From, const TArchiveCopy& To,
                                   const TCatalogueDiff& Diff) {
  std::vector<std::string> Notes;
  // An empty folder means the origin is unknown, which is no evidence of a difference, so both
  // must be known before they are compared.
  if (!From.RdbFolder.empty() && !To.RdbFolder.empty() && From.RdbFolder != To.RdbFolder)
    Notes.push_back(From.Name + " was built from another RDB folder (" + From.RdbFolder +
                    ") than " + To.Name + " (" + To.RdbFolder + ")");
  for (const TArchiveCopy* Copy : {&From, &To}) {
    // A side without hashes gets one note with the reason, if there is one; a side with a partial
    // set gets the number it lacks. A complete set gives no note.
    if (!Copy->Hashes)
      Notes.push_back(Copy->Name + " has no content hashes" +
                      (Copy->HashesReason.empty() ? "" : " (" + Copy->HashesReason + ")") +
                      ": changes were judged by size");
    else if (Copy->Hashes->MissingCount() > 0)
      Notes.push_back(Copy->Name + " lacks " + std::to_string(Copy->Hashes->MissingCount()) +
                      " content hashes");
  }
  if (Diff.SizesOnly > 0)
    Notes.push_back(std::to_string(Diff.SizesOnly) + " chunks were compared by size only");
  if (Diff.DuplicateKeys > 0)
    Notes.push_back(std::to_string(Diff.DuplicateKeys) +
                    " ident:id keys are held by several chunks on a side; they were matched in "
                    "catalogue order");
  return Notes;
}

std::string SummaryLine(const TCatalogueDiff& Diff) {
  return std::to_string(Diff.Added) + " added, " + std::to_string(Diff.Removed) + " removed, " +
         std::to_string(Diff.Changed) + " changed, " + std::to_string(Diff.Moved) + " moved, " +
         std::to_string(Diff.Renamed) + " renamed, " + std::to_string(Diff.Unchanged) +
         " unchanged";
}

// One side of a diff item, ready to be printed. A null Entry means that the side does not have the
// chunk, and the other fields are then empty. Entry points into the copy's table, so it is valid
// only as long as that copy is.
struct TSideFields {
  const TChunkEntry* Entry = nullptr;
  std::optional<uint64_t> Hash;
  std::string Name;
};

TSideFields FieldsOf(const TArchiveCopy& Copy, int32_t Index) {
  TSideFields Fields;
  // A negative index stands for a chunk this side does not have; it must be caught before the cast
  // to size_t makes it a huge position.
  if (Index < 0)
    return Fields;
  Fields.Entry = &Copy.Catalogue.ChunkEntries[static_cast<size_t>(Index)];
  // A set of hashes may have gaps, so Has is asked for this index before the value is taken;
  // without a hash the field stays empty instead of showing a false value.
  if (Copy.Hashes && Copy.Hashes->Has(static_cast<size_t>(Index)))
    Fields.Hash = Copy.Hashes->Hashes[static_cast<size_t>(Index)];
  // The name table holds Windows-1252 text, while JSON and the terminal output need UTF-8, so the
  // conversion is done once here for all formats.
  Fields.Name =
      Utf8FromWindows1252(Copy.Names.LookupFileNameView(Fields.Entry->Ident, Fields.Entry->Id));
  return Fields;
}

TJson SideJson(const TSideFields& Side) {
  // Becomes a JSON null, so a reader can tell an absent chunk from one with empty fields.
  if (!Side.Entry)
    return nullptr;
  // The record is packed: its fields are copied out, never bound to a reference.
  const uint32_t File = Side.Entry->FileNumber;
  const uint32_t Offset = Side.Entry->Offset;
  const uint32_t Size = Side.Entry->Size;
  return {{"rdb", File},
          {"offset", Offset},
          {"size", Size},
          {"hash", Side.Hash ? TJson(HashText(*Side.Hash)) : TJson(nullptr)},
          {"name", Side.Name}};
}

// File 3, offset 4096 and size 200 give "3:4096+200", followed by a space and the hash when there
// is one; an absent chunk is a single dash.
std::string SideText(const TSideFields& Side) {
  if (!Side.Entry)
    return "-";
  return std::to_string(Side.Entry->FileNumber) + ":" + std::to_string(Side.Entry->Offset) + "+" +
         std::to_string(Side.Entry->Size) + (Side.Hash ? " " + HashText(*Side.Hash) : "");
}

void CsvSide(std::string& Line, const TSideFields& Side) {
  if (!Side.Entry) {
    Line += ",,,";
    return;
  }
  Line += ',' + std::to_string(Side.Entry->FileNumber) + ',' + std::to_string(Side.Entry->Offset) +
          ',' + std::to_string(Side.Entry->Size) + ',' + (Side.Hash ? HashText(*Side.Hash) : "");
}

} // namespace

int RunHash(TCliSession& Session, bool OnlyMissing) {
  // With no valid entry there is nothing to hash, so the user is sent to a scan before any host or
  // timer is set up.
  if (Session.Catalogue.ValidCount() == 0) {
    Fail(kScanFirst);
    return 1;
  }
  TTerminalBusyHost Host(isatty(STDERR_FILENO) == 1);
  THashOutcome Outcome;
  // A steady clock, so a change of the system time during a long run cannot distort the duration.
  const auto Start = std::chrono::steady_clock::now();
  std::optional<std::string> Failure;
  {
    // The guard's scope covers the hashing alone and ends before the outcome is reported.
    TInterruptGuard Interrupts;
    Failure = HashSessionCatalogue(Session, Host, OnlyMissing, Outcome);
  }
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  if (Failure) {
    Fail(*Failure);
    return 1;
  }
  // An interrupted run also returns 1, so a script does not take a partial set of hashes for a
  // full one; the message names the command that continues it.
  if (Outcome.Aborted) {
    Fail(HashOutcomeText(Outcome) + " (\"hash --missing\" goes on from here)");
    return 1;
  }
  std::cout << PrintableUtf8(HashOutcomeText(Outcome)) << '\n';
  char Rate[64];
  // Megabytes are decimal: 12345678 bytes in 1.5 seconds give "12.3 MB read in 1.50 s".
  std::snprintf(Rate, sizeof Rate, "%.1f MB read in %.2f s", Outcome.Bytes / 1e6, Seconds);
  std::cout << Rate << '\n';
  return 0;
}

int RunSnapshotList(TCliSession& Session, TOutputFormat Format) {
  const auto List = ListSnapshots(Session.HomeFolder);
  if (Format == TOutputFormat::Json) {
    TJson Document = TJson::array();
    // An empty Created marks a damaged snapshot and is tested first, so Automatic counts only for
    // a readable one. The text listing below uses the same rule, and the two must stay in step.
    for (const TSnapshotInfo& Info : List)
      Document.push_back({{"name", Info.Name},
                          {"kind", Info.Created.empty() ? "damaged"
                                   : Info.Automatic     ? "automatic"
                                                        : "kept"},
                          {"label", Info.Label},
                          {"created", Info.Created},
                          {"entries", Info.Entries},
                          {"rdb_folder", Info.RdbFolder}});
    // The replace handler puts a substitute character where a label or path is not valid UTF-8;
    // the default handler would throw and lose the whole listing.
    std::cout << Document.dump(2, ' ', false, TJson::error_handler_t::replace) << '\n';
    return 0;
  }
  // Four tab-separated columns: name, kind, entries and folder. Names and folders are printed as
  // fields, and labels and creation times appear only in the JSON form.
  for (const TSnapshotInfo& Info : List)
    std::cout << PrintableUtf8(Info.Name, TOutputKind::Field) << '\t'
              << (Info.Created.empty() ? "damaged"
                  : Info.Automatic     ? "automatic"
                                       : "kept")
              << '\t' << Info.Entries << '\t' << PrintableUtf8(Info.RdbFolder, TOutputKind::Field)
              << '\n';
  return 0;
}

int RunSnapshotKeep(TCliSession& Session, const std::string& Label) {
  TSnapshotRequest Request;
  Request.Label = Label;
  Request.RdbFolder = CatalogueRdbFolder(Session);
  std::string Why;
  // MakeSnapshot is given the home folder and the request, not the catalogue in memory, so changes
  // the session has not saved are not handed to it.
  const auto Name = MakeSnapshot(Session.HomeFolder, Request, &Why);
  if (!Name) {
    Fail("no snapshot was made: " + Why);
    return 1;
  }
  // The name goes to stdout on its own, so a script can pass it on to diff or delete.
  std::cout << PrintableUtf8(*Name) << '\n';
  return 0;
}

int RunSnapshotDelete(TCliSession& Session, const std::string& Name) {
  std::string Why;
  if (!DeleteSnapshot(Session.HomeFolder, Name, &Why)) {
    Fail(Why);
    return 1;
  }
  return 0;
}

int RunDiff(TCliSession& Session, const std::optional<std::string>& From,
            const std::optional<std::string>& To, std::optional<uint32_t> Ident,
            TDiffFormat Format) {
  std::optional<std::string> FromName = From;
  // The assignment inside the test fills in the newest snapshot only when no name was given;
  // NewestSnapshot has already told the user when there is none.
  if (!FromName && !(FromName = NewestSnapshot(Session)))
    return 1;
  const auto Old = Side(Session, FromName);
  const auto New = Side(Session, To);
  // Tested only after both sides were loaded, so two bad names are both reported in one run.
  if (!Old || !New)
    return 1;
  // The older side goes first, which decides what counts as added and what as removed. A null
  // pointer tells the diff that a side has no hashes or no names.
  const TCatalogueDiff Diff =
      DiffCatalogues({Old->Catalogue.ChunkEntries, Old->Hashes ? &*Old->Hashes : nullptr,
                      Old->HasNames ? &Old->Names : nullptr},
                     {New->Catalogue.ChunkEntries, New->Hashes ? &*New->Hashes : nullptr,
                      New->HasNames ? &New->Names : nullptr},
                     Ident);
  const std::vector<std::string> Notes = DiffNotes(*Old, *New, Diff);

  // JSON carries the notes inside the document, so this branch returns before they are written to
  // stderr for the other two formats.
  if (Format == TDiffFormat::Json) {
    TJson Changes = TJson::array();
    for (const TDiffItem& Item : Diff.Items)
      Changes.push_back({{"change", DiffFlagsText(Item.Flags)},
                         {"ident", Item.Ident},
                         {"id", Item.Id},
                         {"sizes_only", (Item.Flags & dfSizesOnly) != 0},
                         {"from", SideJson(FieldsOf(*Old, Item.From))},
                         {"to", SideJson(FieldsOf(*New, Item.To))}});
    const TJson Document = {{"from", Old->Name},
                            {"to", New->Name},
                            {"added", Diff.Added},
                            {"removed", Diff.Removed},
                            {"changed", Diff.Changed},
                            {"moved", Diff.Moved},
                            {"renamed", Diff.Renamed},
                            {"unchanged", Diff.Unchanged},
                            {"sizes_only", Diff.SizesOnly},
                            {"duplicate_keys", Diff.DuplicateKeys},
                            {"notes", Notes},
                            {"changes", Changes}};
    std::cout << Document.dump(2, ' ', false, TJson::error_handler_t::replace) << '\n';
    return 0;
  }
  for (const std::string& Note : Notes)
    Fail("note: " + Note);
  if (Format == TDiffFormat::Csv) {
    std::string Out = "change,ident,id,name,from_rdb,from_offset,from_size,from_hash,to_rdb,"
                      "to_offset,to_size,to_hash,sizes_only\n";
    for (const TDiffItem& Item : Diff.Items) {
      const TSideFields A = FieldsOf(*Old, Item.From);
      const TSideFields B = FieldsOf(*New, Item.To);
      // The name comes from the new side when the chunk exists there, else from the old one: a
      // renamed chunk shows its new name and a removed one keeps its last.
      Out += CsvField(DiffFlagsText(Item.Flags)) + ',' + std::to_string(Item.Ident) + ',' +
             std::to_string(Item.Id) + ',' + CsvField(B.Entry ? B.Name : A.Name);
      CsvSide(Out, A);
      CsvSide(Out, B);
      Out += (Item.Flags & dfSizesOnly) ? ",true\n" : ",false\n";
    }
    std::cout << Out;
    return 0;
  }
  // The leading "#" sets the summary apart from the tab-separated item lines that follow it.
  std::cout << "# " << PrintableUtf8(Old->Name) << " -> " << PrintableUtf8(New->Name) << ": "
            << SummaryLine(Diff) << '\n';
  for (const TDiffItem& Item : Diff.Items) {
    const TSideFields A = FieldsOf(*Old, Item.From);
    const TSideFields B = FieldsOf(*New, Item.To);
    std::cout << DiffFlagsText(Item.Flags) << ((Item.Flags & dfSizesOnly) ? " (by size)" : "")
              << '\t' << Item.Ident << ':' << Item.Id << '\t' << SideText(A) << '\t' << SideText(B)
              << '\t' << PrintableUtf8(B.Entry ? B.Name : A.Name, TOutputKind::Field) << '\n';
  }
  return 0;
}

int RunManifest(TCliSession& Session, const std::string& Format, const std::string& Order) {
  // The order is checked before any hashes are loaded, so a mistyped option costs no work and
  // gives the exit code 2.
  const auto Sorted = ParseManifestOrder(Order);
  if (!Sorted) {
    Fail("not a manifest order: " + Order + " (key, catalogue or file)");
    return 2;
  }
  std::string Why;
  const auto Hashes = LoadChunkHashes(Session.HomeFolder, CacheStampOf(Session.Catalogue), &Why);
  // Hashes are optional in a manifest: without them it is still written, and a note follows only
  // when there is a reason to tell.
  if (!Hashes && !Why.empty())
    Fail("note: " + std::string(kChunkHashesName) + " was not used: " + Why);
  // Any Format other than "json" gives CSV; nothing here rejects an unknown one.
  WriteManifest(std::cout, Session.Catalogue, Hashes ? &*Hashes : nullptr, Session.FileNames,
                Format == "json" ? TManifestFormat::Json : TManifestFormat::Csv, *Sorted);
  return 0;
}

int RunDumpChangedSince(TCliSession& Session, const std::string& Since, bool Raw) {
  std::string Why;
  const auto Old = LoadSnapshot(Session.HomeFolder, Since, &Why);
  if (!Old) {
    Fail(Why);
    return 1;
  }
  const TArchiveCopy New = CurrentCopy(Session);
  // No names are passed, because a rename alone is no reason to dump a chunk again.
  const TCatalogueDiff Diff =
      DiffCatalogues({Old->Catalogue.ChunkEntries, Old->Hashes ? &*Old->Hashes : nullptr},
                     {New.Catalogue.ChunkEntries, New.Hashes ? &*New.Hashes : nullptr});
  for (const std::string& Note : DiffNotes(*Old, New, Diff))
    Fail("note: " + Note);
  std::vector<int32_t> Indices;
  // Flags can be combined, so a chunk both changed and moved is taken, while one only moved or
  // removed is not. To is an index into New, a copy of the session's catalogue, so RunDumpEntries
  // can use it on the session directly.
  for (const TDiffItem& Item : Diff.Items)
    if (Item.Flags & (dfAdded | dfChanged))
      Indices.push_back(Item.To);
  std::sort(Indices.begin(), Indices.end()); // catalogue order, as a dump of a selection goes
  return RunDumpEntries(Session, Indices, Raw);
}
