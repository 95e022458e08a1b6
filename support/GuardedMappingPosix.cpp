#include "support/GuardedMapping.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

int64_t MonotonicNs() {
  timespec Now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &Now);
  return static_cast<int64_t>(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}

// A guarded copy in progress: the bytes it reads and where a bus error in them jumps to.
struct TCopyGuard {
  sigjmp_buf Jump;
  uintptr_t Begin, End;
};

// The guarded copy in progress on this thread, if any. Volatile because the bus error handler
// reads it in the middle of the copy.
thread_local TCopyGuard* volatile ActiveCopyGuard = nullptr;

struct sigaction PreviousBusAction;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  (void)Context;
  TCopyGuard* Guard = ActiveCopyGuard;
  // Ours only when the kernel reports a fault in the bytes being copied; a bus error sent by
  // another program, or one elsewhere in memory, is not.
  if (Guard && Info && Info->si_code > 0) {
    const auto Address = reinterpret_cast<uintptr_t>(Info->si_addr);
    if (Address >= Guard->Begin && Address < Guard->End) {
      ActiveCopyGuard = nullptr;
      siglongjmp(Guard->Jump, 1);
    }
  }
  // Not ours: give the signal back to whoever had it before. A fault happens again when the
  // faulting instruction is re-run on return; a sent signal must be sent again.
  ::sigaction(SIGBUS, &PreviousBusAction, nullptr);
  if (!Info || Info->si_code <= 0)
    ::raise(Signal);
}

void InstallBusErrorHandler() {
  struct sigaction Action;
  std::memset(&Action, 0, sizeof Action);
  Action.sa_sigaction = OnBusError;
  // No signal is blocked on entry, so that leaving by siglongjmp needs no mask restored (a
  // system call per guarded copy otherwise); on the alternate stack where one is set up.
  Action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  ::sigaction(SIGBUS, &Action, &PreviousBusAction);
}

} // namespace

bool CopyFromMapping(void* To, const void* From, uint64_t Count) {
  static const bool Installed = (InstallBusErrorHandler(), true);
  (void)Installed;
  TCopyGuard Guard;
  Guard.Begin = reinterpret_cast<uintptr_t>(From);
  Guard.End = Guard.Begin + Count;
  if (sigsetjmp(Guard.Jump, 0) != 0)
    return false; // the handler has cleared the guard
  ActiveCopyGuard = &Guard;
  // The copy's loads must stay between setting and clearing the guard.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(To, From, Count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ActiveCopyGuard = nullptr;
  return true;
}

void TUnmap::operator()(const unsigned char* Mapped) const {
  ::munmap(const_cast<unsigned char*>(Mapped), Length);
}

bool TGuardedMapping::MapOnce(TNativeHandle Handle) {
  if (Tried)
    return Bytes != nullptr;
  Tried = true;
  struct stat Info;
  if (::fstat(Handle, &Info) != 0 || Info.st_size <= 0 ||
      static_cast<uint64_t>(Info.st_size) > std::numeric_limits<size_t>::max())
    return false;
  const auto Length = static_cast<size_t>(Info.st_size);
  void* Mapped = ::mmap(nullptr, Length, PROT_READ, MAP_SHARED, Handle, 0);
  if (Mapped == MAP_FAILED)
    return false;
  Bytes = std::unique_ptr<const unsigned char[], TUnmap>(static_cast<const unsigned char*>(Mapped),
                                                         TUnmap{Length});
  KnownSize = Length;
  KnownSizeUntil = MonotonicNs() + kKnownSizeLifetimeNs;
  return true;
}

bool TGuardedMapping::Read(TNativeHandle Handle, uint64_t Position, void* Buffer, uint64_t Count) {
  if (!Bytes)
    return false;
  const int64_t Now = MonotonicNs();
  if (Now >= KnownSizeUntil) {
    struct stat Info;
    KnownSize =
        (::fstat(Handle, &Info) == 0 && Info.st_size > 0) ? static_cast<uint64_t>(Info.st_size) : 0;
    KnownSizeUntil = Now + kKnownSizeLifetimeNs;
  }
  // Past the size last seen, or past the mapping of a file that has grown since, the caller
  // reads by other means.
  const uint64_t Limit = std::min(KnownSize, Bytes.get_deleter().Length);
  if (Position >= Limit || Count > Limit - Position)
    return false;
  if (CopyFromMapping(Buffer, Bytes.get() + Position, Count))
    return true;
  KnownSizeUntil = 0; // the file was cut: ask its size again on the next read
  return false;
}
