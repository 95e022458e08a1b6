#include "extract/DumpCommands.h"

#include "support/BusyHost.h"
#include "extract/DumpPipeline.h"
#include "ident/FileNameTable.h"
#include "catalogue/Probe.h"

namespace {

bool IsCatalogueIndex(const TCatalogue& Catalogue, int32_t Index) {
  return Index >= 0 && static_cast<size_t>(Index) < Catalogue.ValidCount();
}

} // namespace

std::string DumpingChunkText(int64_t Number, int64_t Total) {
  return "Dumping Chunk " + std::to_string(Number) + " of " + std::to_string(Total) + "...";
}

std::vector<int32_t> ProbeSelection(TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                                    TDumpSources& Sources, const TProbedHandler& OnProbed) {
  std::vector<int32_t> Probed;
  for (int32_t Index : Selection) {
    if (!IsCatalogueIndex(Catalogue, Index))
      continue;
    // One in no open data file stays unprobed; its dump reports the missing data file.
    if (!ProbeIfUnprobed(Catalogue.ChunkEntries[static_cast<size_t>(Index)], Sources.Files,
                         Sources.FileNames))
      continue;
    Probed.push_back(Index);
    if (OnProbed)
      OnProbed(Index);
  }
  return Probed;
}

TDumpCommandOutcome DumpChunks(TCatalogue& Catalogue, const std::vector<int32_t>& Selection,
                               bool Raw, TDumpSources& Sources, TBusyHost& Host,
                               const TProbedHandler& OnProbed) {
  TDumpCommandOutcome Outcome;
  if (Selection.empty())
    return Outcome;
  auto Total = static_cast<int32_t>(Selection.size());
  TBusyScope Busy(Host, Total > 1, Total);

  // Every entry is probed before the first file is written, so that the list shows what the
  // dumps are named after.
  Outcome.Probed = ProbeSelection(Catalogue, Selection, Sources, OnProbed);

  TDumpPipeline Dumps(Sources, Host);
  for (int32_t j = 1; j <= Total; ++j) {
    if (Host.TimerTicked()) {
      // What the window shows at a pump is what a loop of one dump at a time would show: every
      // dump handed before is written and has told its status.
      Dumps.Finish();
      Host.SetProgress(j, DumpingChunkText(j, Total));
      Host.Pump();
    }
    // Esc does not stop a dump of selected chunks; closing the window (in the pump) does.
    if (Host.Closing()) {
      Dumps.Finish();
      Host.SetStatus(kChunkDumpAborted);
      Outcome.Aborted = true;
      break;
    }
    // The pump may have run other commands: the index is checked against the catalogue as it
    // stands now.
    int32_t Index = Selection[static_cast<size_t>(j - 1)];
    if (!IsCatalogueIndex(Catalogue, Index)) {
      ++Outcome.Failed;
      continue;
    }
    Dumps.Dump(Catalogue.ChunkEntries[static_cast<size_t>(Index)], Raw);
  }
  Dumps.Finish();
  Outcome.Saved = Dumps.Saved();
  Outcome.Failed += Dumps.Failed();
  return Outcome;
}

TDumpCommandOutcome DumpAllChunks(const TCatalogue& Catalogue, TDumpSources& Sources,
                                  TBusyHost& Host) {
  TDumpCommandOutcome Outcome;
  auto Total = static_cast<int32_t>(Catalogue.ValidCount());
  if (Total == 0)
    return Outcome;
  TBusyScope Busy(Host, true, Total);
  Host.SetStatus(kDumpingAllChunks);
  TDumpPipeline Dumps(Sources, Host);
  for (int32_t i = 0; i < Total; ++i) {
    if (Host.EscapePressed()) {
      // The dumps handed before are finished and kept; the abort is the last word.
      Dumps.Finish();
      Host.SetStatus(kChunkDumpAborted);
      Outcome.Aborted = true;
      break;
    }
    if (Host.TimerTicked()) {
      Dumps.Finish();
      Host.SetProgress(i + 1, DumpingChunkText(i + 1, Total));
      Host.Pump();
    }
    if (static_cast<size_t>(i) >= Catalogue.ValidCount())
      break;
    Dumps.Dump(Catalogue.ChunkEntries[static_cast<size_t>(i)], false);
  }
  Dumps.Finish();
  Outcome.Saved = Dumps.Saved();
  Outcome.Failed = Dumps.Failed();
  return Outcome;
}

TDumpAndRunOutcome DumpChunkAndRun(const TCatalogue& Catalogue,
                                   const std::vector<int32_t>& Selection, TDumpSources& Sources,
                                   TBusyHost& Host) {
  TDumpAndRunOutcome Outcome;
  if (Selection.size() != 1) {
    Host.SetStatus(kSingleItemOnly);
    return Outcome;
  }
  Outcome.SingleItem = true;
  if (!IsCatalogueIndex(Catalogue, Selection.front()))
    return Outcome;
  TBusyScope Cursor(Host, false, 0);
  const TChunkEntry Entry = Catalogue.ChunkEntries[static_cast<size_t>(Selection.front())];
  // Only a file this dump wrote is opened: whatever else stands at its path (an older dump, a
  // link someone put there) is not what the user asked to see.
  TDumpOutcome Dump = DumpChunk(Entry, false, Sources, Host);
  if (Dump.Result == TDumpResult::Saved)
    Outcome.Path = Dump.Path;
  return Outcome;
}
