#pragma once
// An archive of the real game's size for benchmarks: 353,016 chunks in several data files of
// realistic size, its le.idx, a matching chunks.dat and a 1000010.dat of 100,000 names.
// Only the chunk headers and each chunk's first bytes are written; the rest of every chunk is
// a hole in a sparse file, so the files look full size but take little disk.

#include <cstddef>
#include <string>

constexpr size_t kFullScaleChunkCount = 353016;
constexpr size_t kFullScaleNameCount = 100000;
constexpr char kBenchDataFolder[] = "/work/benchdata/";

struct TFullScaleArchive {
  std::string RdbFolder;  // <Folder>RDB/: NN.rdbdata and le.idx
  std::string HomeFolder; // <Folder>home/: chunks.dat, 1000010.dat, idents.lst
  size_t ChunkCount = 0;  // chunks in the data files, le.idx and chunks.dat
  size_t FileCount = 0;   // data files
  size_t NameCount = 0;   // names in 1000010.dat
  bool Reused = false;    // true when a complete archive was already there
};

// Writes the archive into Folder (created if needed), or finds it complete there from an
// earlier run and writes nothing. Deterministic: the same bytes on every run and machine.
// chunks.dat holds the entries a data file scan without probing records; the index lists the
// same chunks in the same order.
TFullScaleArchive MakeFullScaleArchive(const std::string& Folder);
