#pragma once
// A whole file mapped read-only for small reads, safe against another program cutting the file.
//
// A mapped page that lies wholly past the end of a file cut since faults when touched. Two
// things keep reads safe: bytes are served only inside the size the file had when last asked
// (asked again when that answer is more than a moment old), and the copy itself is guarded, so
// that a fault in it fails the read instead of ending the program. The caller then reads with
// pread, which reads short at the new end. Not for use by two threads at once.
//
// Windows maps nothing here (MapOnce always fails and reads go to the file): a file with a view
// mapped cannot be cut there, so a mapping would stop the game's updater from shrinking a data
// file while the program is open.

#include <cstdint>
#include <memory>

// An open file as the system names it: a descriptor, or on Windows the value of a HANDLE.
#ifdef _WIN32
using TNativeHandle = intptr_t;
#else
using TNativeHandle = int;
#endif
constexpr TNativeHandle kNoHandle = -1;

// How long the file's size last asked is taken as the file's.
constexpr int64_t kKnownSizeLifetimeNs = 100'000'000;

#ifndef _WIN32
// Copies Count bytes from a mapping of a file that may have been cut underneath. Returns false,
// instead of letting the bus error end the program, when a page of From lies past the file's
// end; To then holds an unknown part of the bytes. A bus error anywhere else still ends the
// program as it would have without this.
bool CopyFromMapping(void* To, const void* From, uint64_t Count);
#endif

// Gives a mapping back to the system.
struct TUnmap {
  uint64_t Length;
  void operator()(const unsigned char* Bytes) const;
};

class TGuardedMapping {
public:
  // Maps the file open at Handle whole, once: later calls answer as the first did. False for a
  // file that cannot be mapped (an empty one, or where the system refuses).
  bool MapOnce(TNativeHandle Handle);
  // Copies Count bytes at Position when the mapping holds them inside the file's size as last
  // known; false when the caller must read them otherwise (past that size, or cut since).
  bool Read(TNativeHandle Handle, uint64_t Position, void* Buffer, uint64_t Count);
  // The file was changed through this program: ask its size again at the next read.
  void ForgetSize() { KnownSizeUntil = 0; }

private:
  std::unique_ptr<const unsigned char[], TUnmap> Bytes;
  bool Tried = false;
  uint64_t KnownSize = 0;     // the file's size when last asked
  int64_t KnownSizeUntil = 0; // when to ask again, in ns of the monotonic clock
};
