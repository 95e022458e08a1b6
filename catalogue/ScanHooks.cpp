/*
 * Brings a scan to its end and words its elapsed time. FinishScan fixes the table first, then lets
 * the hook rebuild the lists from it, and only then reports to the host.
 */
#include "catalogue/ScanHooks.h"

#include "support/BusyHost.h"
#include "catalogue/ChunkEntry.h"
#include "support/QeFuncLib.h"

#include <algorithm>
#include <limits>

std::string ScanElapsedText(int64_t Milliseconds) {
  // A negative time would give negative remainders, so it counts as zero.
  if (Milliseconds < 0)
    Milliseconds = 0;
  // Minutes wrap at 60: 3725045 ms gives 62 % 60 = 2, so the text is "02 min, 05 sec, 045 ms".
  int64_t Minutes = (Milliseconds / 60000) % 60;
  int64_t Seconds = (Milliseconds / 1000) % 60;
  int64_t Millis = Milliseconds % 1000;
  return IntToStrPad(2, '0', Minutes) + " min, " + IntToStrPad(2, '0', Seconds) + " sec, " +
         IntToStrPad(3, '0', Millis) + " ms";
}

namespace {

// The last status of a scan that Esc ended: its abort text with the time it ran, so a partial
// catalogue is never announced as a completed scan.
std::string ScanAbortedText(const char* AbortText, int64_t Milliseconds) {
  return std::string(AbortText) + " after " + ScanElapsedText(Milliseconds);
}

} // namespace

void FinishScan(TCatalogue& Catalogue, uint64_t Recorded, TBusyHost& Host, const TScanHooks& Hooks,
                std::chrono::steady_clock::time_point Start, const char* AbortText,
                const std::string& Suffix, TScanOutcome& Outcome) {
  // Clamped before the cast, so a huge count cannot turn negative.
  Catalogue.ChunkCount =
      static_cast<int32_t>(std::min<uint64_t>(Recorded, std::numeric_limits<int32_t>::max()));
  Catalogue.ChunkEntries.resize(static_cast<size_t>(Recorded), TChunkEntry{});
  Catalogue.ChunkEntries.shrink_to_fit();
  Outcome.Recorded = Catalogue.ChunkCount;

  if (Hooks.RebuildIdentSummary)
    Hooks.RebuildIdentSummary();
  // Measured after the hook, so the time includes rebuilding the summary.
  const auto Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - Start);
  Host.SetStatus(Outcome.Aborted
                     ? ScanAbortedText(AbortText, Elapsed.count())
                     : "Scan Completed in " + ScanElapsedText(Elapsed.count()) + Suffix);
  Host.SetEntryCount(Catalogue.ChunkCount);
}
