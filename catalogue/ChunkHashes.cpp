#include "catalogue/ChunkHashes.h"

#include "support/ContentHash.h"
#include "support/QeFile.h"
#include "support/Utf8Path.h"
#include "support/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>

namespace {

uint64_t U64At(std::span<const unsigned char> Bytes, size_t At) {
  uint64_t Value = 0;
  for (size_t i = 0; i < 8; ++i)
    Value |= static_cast<uint64_t>(Bytes[At + i]) << (8 * i);
  return Value;
}

uint32_t U32At(std::span<const unsigned char> Bytes, size_t At) {
  uint32_t Value = 0;
  for (size_t i = 0; i < 4; ++i)
    Value |= static_cast<uint32_t>(Bytes[At + i]) << (8 * i);
  return Value;
}

void PutU64(unsigned char* Bytes, uint64_t Value) {
  for (size_t i = 0; i < 8; ++i)
    Bytes[i] = static_cast<unsigned char>(Value >> (8 * i));
}

void PutU32(unsigned char* Bytes, uint32_t Value) {
  for (size_t i = 0; i < 4; ++i)
    Bytes[i] = static_cast<unsigned char>(Value >> (8 * i));
}

bool Refuse(std::string* Reason, const std::string& Why) {
  if (Reason)
    *Reason = Why;
  return false;
}

// The largest hash file worth reading: one record for each entry a chunks.dat may hold.
constexpr uint64_t kMaxHashFileSize =
    kChunkHashesHeaderSize + kMaxChunkCacheEntries * kChunkHashRecordSize;

// A job reads this much of a data file at a time: small enough that the bytes are hashed while
// the read has left them in the core's own cache, large enough that the system calls do not
// count. Jobs are given runs of about kJobBytes, to spread a file over every core.
constexpr uint64_t kReadPiece = 256u << 10;
constexpr uint64_t kJobBytes = 2u << 20;

// An entry to hash with what the pass needs of it, side by side: the plan and the jobs walk
// these in order instead of looking each entry up in the catalogue again.
struct TPlanned {
  uint32_t Index;
  uint32_t Offset;
  uint32_t Size;
};

struct THashJob {
  const TQeFile* File = nullptr;
  uint64_t FileSize = 0;
  std::span<const TPlanned> Entries; // sorted by offset
  uint64_t End = 0;                  // where the run's last chunk ends: no read goes past it
};

struct TPassState {
  std::atomic<bool> Stop{false};
  std::atomic<uint64_t> Done{0}; // entries handled (hashed or found missing)
  std::atomic<uint64_t> Bytes{0};
};

struct THashResult {
  uint32_t Index;
  uint64_t Hash;
};

// Hashes one run of a file's chunks through a window of the file: chunks that lie inside the
// window are hashed from it, the first one that does not moves the window to its start, and a
// chunk larger than the window is read piece by piece. The hashes are kept by the job and
// written to the table at its end, and the shared counters are told once per window: threads
// writing next to each other's entries for every chunk would wait on each other's caches.
void RunHashJob(const THashJob& Job, TChunkHashes& Hashes, TPassState& State) {
  // One buffer per thread for all its jobs, not a fresh one (and its page faults) per job.
  thread_local std::unique_ptr<unsigned char[]> ThreadBuffer;
  thread_local std::vector<THashResult> ThreadResults;
  if (!ThreadBuffer)
    ThreadBuffer.reset(new unsigned char[kReadPiece]);
  unsigned char* const Buffer = ThreadBuffer.get(); // looked up once, not per chunk
  std::vector<THashResult>& Results = ThreadResults;
  Results.clear();
  uint64_t WindowStart = 0;
  uint64_t WindowEnd = 0;
  uint64_t Read = 0;
  uint64_t Done = 0;
  auto Tell = [&] {
    State.Done.fetch_add(Done, std::memory_order_relaxed);
    Done = 0;
  };
  for (const TPlanned& Planned : Job.Entries) {
    const uint32_t Index = Planned.Index;
    const uint64_t Start = Planned.Offset;
    const uint64_t End = std::min(Start + Planned.Size, Job.FileSize);
    ++Done;
    if (Planned.Size > 0 && Start >= Job.FileSize)
      continue; // none of its bytes exist: no hash
    const uint64_t Count = End > Start ? End - Start : 0;
    if (Count > kReadPiece) {
      TContentHasher Hasher;
      uint64_t At = Start;
      bool Whole = true;
      while (At < End && !State.Stop.load(std::memory_order_relaxed)) {
        const uint64_t Piece = std::min(kReadPiece, End - At);
        const int64_t Got = Job.File->ReadDirect(At, Buffer, Piece);
        if (Got != static_cast<int64_t>(Piece)) {
          Whole = false;
          break;
        }
        Hasher.Add(Buffer, static_cast<size_t>(Piece));
        At += Piece;
      }
      Read += At - Start;
      WindowStart = WindowEnd = 0; // the buffer holds the chunk's last piece only
      if (Whole && At >= End)
        Results.push_back({Index, Hasher.Hash()});
      Tell();
      continue;
    }
    if (Start < WindowStart || End > WindowEnd) {
      Tell();
      if (State.Stop.load(std::memory_order_relaxed))
        break;
      const uint64_t Wanted = std::min({kReadPiece, Job.FileSize - Start, Job.End - Start});
      const int64_t Got = Job.File->ReadDirect(Start, Buffer, Wanted);
      WindowStart = Start;
      WindowEnd = Start + static_cast<uint64_t>(std::max<int64_t>(Got, 0));
      Read += WindowEnd - WindowStart;
      if (End > WindowEnd)
        continue; // the file gave fewer bytes than it has: no hash rather than a wrong one
    }
    Results.push_back({Index, ContentHash(Buffer + (Start - WindowStart), Count)});
  }
  Tell();
  for (const THashResult& Result : Results) {
    Hashes.Hashes[Result.Index] = Result.Hash;
    Hashes.Known[Result.Index] = 1;
  }
  State.Bytes.fetch_add(Read, std::memory_order_relaxed);
}

// The entries to hash, grouped by data file, sorted by offset and cut into runs of about
// kJobBytes; entries of a file that is not open are left out (they stay missing). Order holds
// the entries the jobs' spans look into.
std::vector<THashJob> PlanHashJobs(const TCatalogue& Catalogue, const TRdbFileSet& Files,
                                   const TChunkHashes& Hashes, bool OnlyMissing,
                                   std::vector<TPlanned>& Order) {
  const size_t Count = Catalogue.ValidCount();
  const TChunkEntry* Entries = Catalogue.ChunkEntries.data();
  const size_t FileCount = Files.Count();
  auto Wanted = [&](size_t i) {
    const uint8_t File = Entries[i].FileNumber;
    return File < FileCount && Files.RdbFiles[File].IsOpen() && !(OnlyMissing && Hashes.Has(i));
  };
  // Grouped by file in one counting pass, each file's entries in catalogue order.
  std::vector<size_t> First(FileCount + 1, 0);
  for (size_t i = 0; i < Count; ++i)
    if (Wanted(i))
      ++First[Entries[i].FileNumber + 1];
  for (size_t File = 0; File < FileCount; ++File)
    First[File + 1] += First[File];
  Order.resize(First[FileCount]);
  std::vector<size_t> Next(First.begin(), First.end() - 1);
  for (size_t i = 0; i < Count; ++i)
    if (Wanted(i))
      Order[Next[Entries[i].FileNumber]++] = {static_cast<uint32_t>(i), Entries[i].Offset,
                                              Entries[i].Size};

  std::vector<THashJob> Jobs;
  for (size_t File = 0; File < FileCount; ++File) {
    const std::span<TPlanned> List(Order.data() + First[File], First[File + 1] - First[File]);
    if (List.empty())
      continue;
    // A catalogue lists a file's chunks in offset order already (both scans walk them so):
    // then there is nothing to sort.
    const auto ByOffset = [](const TPlanned& A, const TPlanned& B) {
      return A.Offset != B.Offset ? A.Offset < B.Offset : A.Index < B.Index;
    };
    if (!std::is_sorted(List.begin(), List.end(), ByOffset))
      std::sort(List.begin(), List.end(), ByOffset);
    const TQeFile& Data = Files.RdbFiles[File];
    const uint64_t FileSize = static_cast<uint64_t>(std::max<int64_t>(Data.Size(), 0));
    size_t JobFirst = 0;
    uint64_t JobBytes = 0;
    uint64_t JobEnd = 0;
    for (size_t i = 0; i < List.size(); ++i) {
      JobBytes += List[i].Size;
      JobEnd = std::max(JobEnd, uint64_t{List[i].Offset} + List[i].Size);
      if (JobBytes >= kJobBytes || i + 1 == List.size()) {
        Jobs.push_back({&Data, FileSize, List.subspan(JobFirst, i + 1 - JobFirst), JobEnd});
        JobFirst = i + 1;
        JobBytes = 0;
        JobEnd = 0;
      }
    }
  }
  return Jobs;
}

std::string CountText(uint64_t Count, const char* One, const char* Many) {
  return std::to_string(Count) + (Count == 1 ? One : Many);
}

} // namespace

size_t TChunkHashes::KnownCount() const {
  return static_cast<size_t>(
      std::count_if(Known.begin(), Known.end(), [](uint8_t K) { return K != 0; }));
}

void TChunkHashes::Reset(size_t Count) {
  Hashes.assign(Count, 0);
  Known.assign(Count, 0);
}

std::vector<unsigned char> EncodeChunkHashes(const TChunkHashes& Hashes, const TCacheStamp& Stamp) {
  const size_t Count = Hashes.Size();
  std::vector<unsigned char> Bytes(kChunkHashesHeaderSize + Count * kChunkHashRecordSize);
  std::memcpy(Bytes.data(), kChunkHashesMagic, sizeof kChunkHashesMagic);
  PutU32(Bytes.data() + 8, kChunkHashesVersion);
  PutU32(Bytes.data() + 12, kChunkHashRecordSize);
  PutU64(Bytes.data() + 16, Count);
  PutU64(Bytes.data() + 24, Stamp.Entries);
  PutU64(Bytes.data() + 32, Stamp.Hash);
  unsigned char* Record = Bytes.data() + kChunkHashesHeaderSize;
  for (size_t i = 0; i < Count; ++i, Record += kChunkHashRecordSize) {
    const bool Known = Hashes.Has(i);
    PutU64(Record, Known ? Hashes.Hashes[i] : 0);
    Record[8] = Known ? 1 : 0;
  }
  return Bytes;
}

std::optional<TCacheStamp> ChunkHashesStamp(std::span<const unsigned char> Bytes) {
  if (Bytes.size() < kChunkHashesHeaderSize ||
      std::memcmp(Bytes.data(), kChunkHashesMagic, sizeof kChunkHashesMagic) != 0)
    return std::nullopt;
  return TCacheStamp{U64At(Bytes, 24), U64At(Bytes, 32)};
}

namespace {

// The record count the header gives, when it is a header of this version for the catalogue of
// Expected with Body bytes of records behind it.
std::optional<uint64_t> CheckHeader(std::span<const unsigned char> Header, uint64_t Body,
                                    const TCacheStamp& Expected, std::string* Reason) {
  if (Header.size() < kChunkHashesHeaderSize ||
      std::memcmp(Header.data(), kChunkHashesMagic, sizeof kChunkHashesMagic) != 0) {
    Refuse(Reason, "not a chunk hash file");
    return std::nullopt;
  }
  const uint32_t Version = U32At(Header, 8);
  if (Version != kChunkHashesVersion) {
    Refuse(Reason, "hash file version " + std::to_string(Version) + " is not known");
    return std::nullopt;
  }
  if (U32At(Header, 12) != kChunkHashRecordSize) {
    Refuse(Reason, "hash records of an unknown size");
    return std::nullopt;
  }
  const uint64_t Count = U64At(Header, 16);
  const TCacheStamp Stamp{U64At(Header, 24), U64At(Header, 32)};
  // The count is checked against the bytes that hold the records before anything is sized by it.
  if (Count != Body / kChunkHashRecordSize || Body % kChunkHashRecordSize != 0) {
    Refuse(Reason, "hash file is cut or too long for its " + std::to_string(Count) + " records");
    return std::nullopt;
  }
  if (Stamp != Expected || Count != Expected.Entries) {
    Refuse(Reason, "hash file belongs to another chunks.dat");
    return std::nullopt;
  }
  return Count;
}

// Whole records from entry First on; false at the first damaged one.
bool DecodeRecords(std::span<const unsigned char> Records, size_t First, TChunkHashes& Hashes,
                   std::string* Reason) {
  const unsigned char* Record = Records.data();
  const size_t Count = Records.size() / kChunkHashRecordSize;
  for (size_t i = First; i < First + Count; ++i, Record += kChunkHashRecordSize) {
    uint64_t Hash;
    std::memcpy(&Hash, Record, sizeof Hash); // little-endian like the file (see ChunkEntry.h)
    // A record without a hash is written as zeros: anything else there is damage.
    if (Record[8] > 1 || (Record[8] == 0 && Hash != 0))
      return Refuse(Reason, "hash record " + std::to_string(i) + " is damaged");
    Hashes.Known[i] = Record[8];
    Hashes.Hashes[i] = Hash;
  }
  return true;
}

} // namespace

std::optional<TChunkHashes> DecodeChunkHashes(std::span<const unsigned char> Bytes,
                                              const TCacheStamp& Expected, std::string* Reason) {
  const uint64_t Body =
      Bytes.size() > kChunkHashesHeaderSize ? Bytes.size() - kChunkHashesHeaderSize : 0;
  const auto Count = CheckHeader(Bytes, Body, Expected, Reason);
  if (!Count)
    return std::nullopt;
  TChunkHashes Hashes;
  Hashes.Reset(static_cast<size_t>(*Count));
  if (!DecodeRecords(Bytes.subspan(kChunkHashesHeaderSize), 0, Hashes, Reason))
    return std::nullopt;
  return Hashes;
}

std::optional<TChunkHashes> LoadChunkHashes(const std::string& Folder, const TCacheStamp& Expected,
                                            std::string* Reason) {
  if (Reason)
    Reason->clear();
  TQeFile File;
  if (!OpenFileForRead(Folder + kChunkHashesName, File, fmOpenRead))
    return std::nullopt;
  const int64_t Size = File.Size();
  if (Size < 0 || static_cast<uint64_t>(Size) > kMaxHashFileSize) {
    Refuse(Reason, "hash file is larger than any catalogue's");
    return std::nullopt;
  }
  unsigned char Header[kChunkHashesHeaderSize] = {};
  const int64_t Got = ReadBlock(File, sizeof Header, Header);
  const auto Count =
      CheckHeader(std::span(Header, static_cast<size_t>(std::max<int64_t>(Got, 0))),
                  Size > Got ? static_cast<uint64_t>(Size - Got) : 0, Expected, Reason);
  if (!Count)
    return std::nullopt;
  // The records are read and decoded a piece at a time, straight into the table.
  TChunkHashes Hashes;
  Hashes.Reset(static_cast<size_t>(*Count));
  constexpr size_t kPieceRecords = 29127; // 256 kB of whole records
  std::vector<unsigned char> Piece(kPieceRecords * kChunkHashRecordSize);
  for (size_t First = 0; First < *Count; First += kPieceRecords) {
    const size_t Records = static_cast<size_t>(std::min<uint64_t>(kPieceRecords, *Count - First));
    const int64_t Want = static_cast<int64_t>(Records * kChunkHashRecordSize);
    if (ReadBlock(File, Want, Piece.data()) != Want) {
      Refuse(Reason, "hash file could not be read whole");
      return std::nullopt;
    }
    if (!DecodeRecords(std::span(Piece.data(), static_cast<size_t>(Want)), First, Hashes, Reason))
      return std::nullopt;
  }
  return Hashes;
}

bool SaveChunkHashes(const TChunkHashes& Hashes, const TCacheStamp& Stamp,
                     const std::string& Folder, std::string* Reason) {
  if (Hashes.Size() != Stamp.Entries)
    return Refuse(Reason, "the hashes are not those of this catalogue");
  const auto Bytes = EncodeChunkHashes(Hashes, Stamp);
  return SaveFileAtomically(Folder + kChunkHashesName, Bytes.data(), Bytes.size(), Reason);
}

bool RemoveChunkHashes(const std::string& Folder) {
  std::error_code Error;
  std::filesystem::remove(PathFromUtf8(Folder + kChunkHashesName), Error);
  return !PathExists(Folder + kChunkHashesName);
}

void CarryChunkHashes(const std::string& Folder, const std::optional<TCacheStamp>& Before,
                      const TCacheStamp& After, bool SameChunks) {
  if (Before == After || !PathExists(Folder + kChunkHashesName))
    return;
  std::optional<TChunkHashes> Hashes;
  if (SameChunks && Before && Before->Entries == After.Entries)
    Hashes = LoadChunkHashes(Folder, *Before);
  if (!Hashes || !SaveChunkHashes(*Hashes, After, Folder))
    RemoveChunkHashes(Folder);
}

std::string HashOutcomeText(const THashOutcome& Outcome) {
  std::string Text = Outcome.Aborted ? std::string(kChunkHashingAborted)
                                     : "Hashed " + CountText(Outcome.Hashed, " Chunk", " Chunks");
  if (Outcome.Missing > 0)
    Text += " (" + CountText(Outcome.Missing, " hash", " hashes") + " missing)";
  return Text;
}

THashOutcome HashChunks(const TCatalogue& Catalogue, const TRdbFileSet& Files, TChunkHashes& Hashes,
                        TBusyHost& Host, unsigned Threads, bool OnlyMissing) {
  const size_t Count = Catalogue.ValidCount();
  if (!OnlyMissing || Hashes.Size() != Count)
    Hashes.Reset(Count);
  std::vector<TPlanned> Order;
  std::vector<THashJob> Jobs = PlanHashJobs(Catalogue, Files, Hashes, OnlyMissing, Order);
  uint64_t Planned = 0;
  for (const THashJob& Job : Jobs)
    Planned += Job.Entries.size();

  TBusyScope Busy(Host, true, static_cast<int32_t>(std::min<uint64_t>(Planned, INT32_MAX)));
  TPassState State;
  THashOutcome Outcome;
  {
    // Threads workers on the shared pool take the jobs in turn, so that no thread waits for this
    // one to hand out the next; Esc makes them stop taking any.
    std::atomic<size_t> Next{0};
    std::deque<std::future<void>> Running;
    if (Host.EscapePressed() || Host.Closing())
      Outcome.Aborted = true;
    const unsigned Workers = Outcome.Aborted ? 0 : std::max(Threads, 1u);
    for (unsigned w = 0; w < Workers; ++w)
      Running.push_back(TWorkerPool::Shared().Run([&Jobs, &Next, &Hashes, &State] {
        for (size_t i = Next++; i < Jobs.size(); i = Next++)
          if (!State.Stop.load(std::memory_order_relaxed))
            RunHashJob(Jobs[i], Hashes, State);
      }));
    while (!Running.empty()) {
      if (Running.front().wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
        Running.front().get();
        Running.pop_front();
      }
      if (!Outcome.Aborted && (Host.EscapePressed() || Host.Closing())) {
        Outcome.Aborted = true;
        State.Stop = true;
      }
      if (Host.TimerTicked()) {
        Host.SetProgress(static_cast<int32_t>(std::min<uint64_t>(State.Done, INT32_MAX)),
                         std::string(kHashingChunks) + " " + std::to_string(State.Done.load()) +
                             " / " + std::to_string(Planned));
        Host.Pump();
      }
    }
  }
  Outcome.Hashed = Hashes.KnownCount();
  Outcome.Missing = Count - Outcome.Hashed;
  Outcome.Bytes = State.Bytes;
  Host.SetStatus(HashOutcomeText(Outcome));
  return Outcome;
}
