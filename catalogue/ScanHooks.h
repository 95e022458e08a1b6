#pragma once
// What the two scans share: their options, what they need from the window beyond the busy
// host, what they report back, and the elapsed-time text of their completion message.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct TBusyHost;
struct TCatalogue;

struct TScanOptions {
  // "Scan Headers (Slow)": probe every entry as it is recorded. Read for each entry, so a
  // caller that keeps this object alive sees a change made while the scan pumps events.
  bool ScanHeaders = false;
  // The user's thousands separator, for the data file scan's progress text.
  std::string ThousandsSeparator = ",";
};

struct TScanHooks {
  // Empties the ident list, the chunk list and the viewer, and repaints the two lists. Called
  // once busy mode is on, before the table is touched.
  std::function<void()> ClearLists;
  // The window's BuildIdentSummary: rebuilds the summary from the new catalogue and refills the
  // ident list and the chunk list. Called once the table holds the new catalogue, still in busy
  // mode, before the completion text; a chunk-list fill of more than 1000 entries then enters
  // and leaves busy mode on its own inside the scan's, as the window expects.
  std::function<void()> RebuildIdentSummary;
  // Data file scan: a chunk larger than 30 MiB. The window shows an error box with an empty
  // title and the ident as its only text; the scan waits for it and records the chunk as usual.
  std::function<void(uint32_t Ident)> ReportLargeChunk;
};

struct TScanOutcome {
  bool Ran = false;     // false: the scan did not start, only a status text may have changed
  bool Aborted = false; // Esc ended it; the entries recorded until then are the catalogue
  int32_t Recorded = 0; // entries in the new catalogue
  uint64_t Skipped = 0; // index file scan: records not recorded (N - n)
};

// "03 min, 07 sec, 045 ms": minutes and seconds as two digits, milliseconds as three; whole
// hours are not shown.
std::string ScanElapsedText(int64_t Milliseconds);

// How both scans end, still in busy mode: ChunkCount and the table set to the Recorded entries
// (Outcome.Recorded too), the hooks' RebuildIdentSummary, "Scan Completed in <time since
// Start>" followed by Suffix (when Esc ended it: AbortText " after <time>"), and the
// entry count.
void FinishScan(TCatalogue& Catalogue, uint64_t Recorded, TBusyHost& Host, const TScanHooks& Hooks,
                std::chrono::steady_clock::time_point Start, const char* AbortText,
                const std::string& Suffix, TScanOutcome& Outcome);
