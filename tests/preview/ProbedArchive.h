#pragma once
// An archive written by the builder in a test's own folder, opened, and every chunk probed (in
// the first data file, with Names for the chunks the probe names by their file name).

#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "ident/FileNameTable.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

class TProbedArchiveTest : public ::testing::Test {
protected:
  explicit TProbedArchiveTest(const std::string& Tag) : Temp(Tag) {}

  // Writes the archive, opens it and probes every chunk.
  void WriteAndProbe() {
    Files.RdbFolder = Temp.SubFolder("rdb");
    Archive.WriteRdbFolder(Files.RdbFolder);
    OpenRdbFiles(Files);
    Entries = Archive.DataScanEntries();
    for (TChunkEntry& Entry : Entries)
      ProbeChunkHeader(Entry, *Files.FileFor(0), Names);
  }

  TTempFolder Temp;
  TArchiveBuilder Archive;
  TRdbFileSet Files;
  TFileNameTable Names;
  TChunkEntryTable Entries;
};
