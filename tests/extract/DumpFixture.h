#pragma once
// Shared set-up of the dump tests: an RDB folder and a home folder from the archive builder,
// the open data files, the two name tables, a catalogue and a recording busy host.

#include "tests/builder/ArchiveBuilder.h"
#include "extract/ChunkDump.h"
#include "catalogue/ChunkEntry.h"
#include "ident/FileNameTable.h"
#include "ident/IdentNames.h"
#include "catalogue/Probe.h"
#include "support/QeFuncLib.h"
#include "catalogue/RdbFiles.h"
#include "tests/builder/RecordingBusyHost.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
// Windows has no limit on the size of a process's files to stand in for a full disk.
#define SKIP_WITHOUT_FILE_SIZE_LIMIT() GTEST_SKIP() << "Windows has no file size limit per process"
class TFileSizeLimit { // never made: the tests that would skip first
public:
  explicit TFileSizeLimit(unsigned long long) {}
};
#else
#define SKIP_WITHOUT_FILE_SIZE_LIMIT() static_cast<void>(0)

// While one exists, no file of this process grows past Bytes: a write beyond fails with EFBIG
// (the signal that would end the process is ignored), as a write to a full disk fails.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &Before);
    OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = Before;
    Limit.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &Limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Before);
    std::signal(SIGXFSZ, OldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit Before{};
  void (*OldHandler)(int) = nullptr;
};
#endif

class DumpFixture : public ::testing::Test {
protected:
  DumpFixture() : Temp("dump") {
    Files.RdbFolder = Temp.SubFolder("rdb");
    Home = Temp.SubFolder("home");
  }

  // Writes the archive and 1000010.dat, opens the data files and takes the catalogue the data
  // file scan would make (unprobed), probed in place when Probe is set.
  void WriteAndOpen(bool Probe = false) {
    Archive.WriteRdbFolder(Files.RdbFolder);
    OpenRdbFiles(Files);
    if (!TableGroups.empty()) {
      WriteFileNameTable(Home + kFileNameTableName, TableGroups);
      LoadFileNameTable(Names, Home);
    }
    Catalogue.ChunkEntries = Archive.DataScanEntries();
    Catalogue.ChunkCount = static_cast<int32_t>(Catalogue.ChunkEntries.size());
    if (Probe)
      for (auto& Entry : Catalogue.ChunkEntries)
        ProbeEntry(Entry);
  }

  void ProbeEntry(TChunkEntry& Entry) {
    TQeFile* File = Files.FileFor(Entry.FileNumber);
    ASSERT_NE(File, nullptr);
    File->Seek(Entry.Offset);
    ProbeChunkHeader(Entry, *File, Names);
  }

  void NameIdent(uint32_t Ident, const std::string& Name) {
    TIdentName Entry;
    Entry.Ident = Ident;
    std::strncpy(Entry.Name, Name.c_str(), sizeof Entry.Name - 1);
    IdentNames.Add(Entry);
  }

  TDumpSources Sources() {
    return TDumpSources{Home, Files, Names,
                        [this](uint32_t Ident) { return IdentNames.LookupIdentName(Ident); }};
  }

  TChunkEntry& Entry(size_t Index) { return Catalogue.ChunkEntries.at(Index); }

  // Path of a file in Dumps/<Folder>/.
  std::string DumpPath(const std::string& Folder, const std::string& Name) const {
    return Home + "Dumps" + kPathDelimiter + Folder + kPathDelimiter + Name;
  }

  // Every file below the home folder's Dumps, as paths relative to Dumps.
  std::vector<std::string> DumpedFiles() const {
    std::vector<std::string> Found;
    std::error_code Error;
    for (std::filesystem::recursive_directory_iterator It(Home + "Dumps", Error), End;
         !Error && It != End; It.increment(Error))
      if (It->is_regular_file())
        Found.push_back(std::filesystem::relative(It->path(), Home + "Dumps").generic_string());
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  // Every file anywhere below the temp folder, relative to it: nothing may land outside.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> Found;
    for (const auto& Item : std::filesystem::recursive_directory_iterator(Temp.Path()))
      if (Item.is_regular_file())
        Found.push_back(std::filesystem::relative(Item.path(), Temp.Path()).string());
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  // The stored bytes of a built chunk from Skip on (its data after the 16-byte header).
  TBytes StoredBytes(const TChunkEntry& E, uint64_t From, uint64_t Count) {
    TBytes Bytes(Count);
    TQeFile* File = Files.FileFor(E.FileNumber);
    Bytes.resize(static_cast<size_t>(File->ReadAt(From, Bytes.data(), Count)));
    return Bytes;
  }

  TTempFolder Temp;
  std::string Home;
  TArchiveBuilder Archive;
  std::vector<TNameGroup> TableGroups;
  TRdbFileSet Files;
  TFileNameTable Names;
  TIdentNameTable IdentNames;
  TCatalogue Catalogue;
  TRecordingBusyHost Host;
};
