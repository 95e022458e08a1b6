#pragma once
// Nobody writes the catalogue, the file-name table or the data file set while a reader on
// another thread reads them. A reader (a search) registers; a writer (a scan, a probe, a dump
// that probes, a change of the RDB folder) holds a TCatalogueChange while it writes. The
// change stops every reader first, and once the last change has gone the readers it stopped,
// or that asked to run meanwhile, run again on what the tables hold then. Used on one thread,
// the one that starts the readers; the readers' own threads never touch it.

#include <cstddef>
#include <functional>
#include <map>

class TCatalogueGuard {
public:
  struct TReader {
    // Cancels the reader and waits for its thread; true when it still had a result to deliver.
    std::function<bool()> Stop;
    // Runs it again, on the tables as they are after the change.
    std::function<void()> Resume;
  };
  using TReaderId = size_t;

  TCatalogueGuard() = default;
  TCatalogueGuard(const TCatalogueGuard&) = delete;
  TCatalogueGuard& operator=(const TCatalogueGuard&) = delete;

  TReaderId AddReader(TReader Reader);
  // The reader is neither stopped nor resumed any more.
  void RemoveReader(TReaderId Id);
  // Whether reader Id may start now; while a change is under way it may not, and runs once the
  // change is over.
  bool MayRead(TReaderId Id);
  bool Changing() const { return Changes > 0; }

private:
  friend class TCatalogueChange;
  void BeginChange();
  void EndChange();

  struct TRegistered {
    TReader Reader;
    bool Wanted = false; // stopped by a change, or asked to run during one
  };
  std::map<TReaderId, TRegistered> Readers;
  TReaderId NextId = 1;
  int Changes = 0; // TCatalogueChange objects alive
};

// While one lives, its holder may write the tables; changes nest.
class TCatalogueChange {
public:
  explicit TCatalogueChange(TCatalogueGuard& Guard);
  ~TCatalogueChange();
  TCatalogueChange(const TCatalogueChange&) = delete;
  TCatalogueChange& operator=(const TCatalogueChange&) = delete;

private:
  TCatalogueGuard& Guard;
};
