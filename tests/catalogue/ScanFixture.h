#pragma once
// Shared set-up of the scan tests: an RDB folder from the archive builder, the open data
// files, a catalogue, a recording busy host and hooks that record themselves in the host's
// call list.

#include "tests/builder/ArchiveBuilder.h"
#include "catalogue/ChunkEntry.h"
#include "ident/FileNameTable.h"
#include "catalogue/RdbFiles.h"
#include "tests/builder/RecordingBusyHost.h"
#include "catalogue/ScanHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>

#include <sstream>
#include <string>
#include <vector>

inline std::string Describe(const TChunkEntry& E) {
  std::ostringstream Out;
  Out << "{Offset " << E.Offset << ", Ident " << E.Ident << ", Id " << E.Id << ", Size " << E.Size
      << ", HeaderSize " << E.HeaderSize << ", ContentOffset " << E.ContentOffset
      << ", ContentSize " << E.ContentSize << ", Signature '" << SignatureText(E)
      << "', Extension '" << ExtensionText(E) << "', File " << int{E.FileNumber} << "}";
  return Out.str();
}

inline std::vector<std::string> Describe(const TChunkEntryTable& Entries) {
  std::vector<std::string> Texts;
  for (const auto& E : Entries)
    Texts.push_back(Describe(E));
  return Texts;
}

class ScanFixture : public ::testing::Test {
protected:
  ScanFixture() : Temp("scan") {
    Files.RdbFolder = Temp.SubFolder("rdb");
    Hooks.ClearLists = [this] { Host.Calls.push_back("ClearLists"); };
    Hooks.RebuildIdentSummary = [this] {
      Host.Calls.push_back("Rebuild " + std::to_string(Catalogue.ChunkCount) + " " +
                           std::to_string(Catalogue.ChunkEntries.size()));
    };
    Hooks.ReportLargeChunk = [this](uint32_t Ident) {
      Host.Calls.push_back("LargeChunk " + std::to_string(Ident));
    };
  }

  // Writes the archive into the RDB folder and opens its data files.
  void WriteAndOpen(TArchiveBuilder& Archive) {
    Archive.WriteRdbFolder(Files.RdbFolder);
    OpenRdbFiles(Files);
  }

  void ExpectCatalogue(const TChunkEntryTable& Expected) {
    EXPECT_EQ(Catalogue.ChunkCount, static_cast<int32_t>(Expected.size()));
    EXPECT_EQ(Catalogue.ChunkEntries.size(), Expected.size());
    EXPECT_EQ(Describe(Catalogue.ChunkEntries), Describe(Expected));
  }

  TTempFolder Temp;
  TRdbFileSet Files;
  TCatalogue Catalogue;
  TFileNameTable Names;
  TRecordingBusyHost Host;
  TScanOptions Options;
  TScanHooks Hooks;
};

// "Scan Completed in 00 min, 00 sec, 012 ms" and what follows it, as a status text or as the
// recorded call that set it.
// Through std::regex: gtest's own regular expressions on Windows know no groups nor classes.
MATCHER_P(MatchesWholly, Pattern, "matches the regular expression \"" + Pattern + "\"") {
  return std::regex_match(arg, std::regex(Pattern, std::regex::extended));
}

inline ::testing::Matcher<std::string> CompletionText(const std::string& After = "") {
  return MatchesWholly(std::string(
      "(Status )?Scan Completed in [0-5][0-9] min, [0-5][0-9] sec, [0-9]{3} ms" + After));
}

// "RDB Scan Aborted after 00 min, 00 sec, 012 ms" (or the index scan's), as the recorded call.
inline ::testing::Matcher<std::string> AbortedText(const std::string& Abort) {
  return MatchesWholly("Status " + Abort + " after [0-5][0-9] min, [0-5][0-9] sec, [0-9]{3} ms");
}
