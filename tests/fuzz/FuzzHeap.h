#pragma once
// The most the heap holds while a harness watches: sampled at every allocation by the
// sanitizer's hooks, which the harness installs in its LLVMFuzzerInitialize (InstallHeapWatch).

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class TFuzzHeap {
public:
  static void InstallHeapWatch() { __sanitizer_install_malloc_and_free_hooks(Sample, NoFree); }
  // From now on, the most held above what is held now.
  static void Start() {
    Base = __sanitizer_get_current_allocated_bytes();
    Peak = Base.load();
    Tracking = true;
  }
  // What the heap grew by at most since Start.
  static uint64_t Stop() {
    Tracking = false;
    return Peak - Base;
  }

private:
  static void Sample(const volatile void*, size_t) {
    if (!Tracking.load(std::memory_order_relaxed))
      return;
    const size_t Now = __sanitizer_get_current_allocated_bytes();
    size_t Seen = Peak.load(std::memory_order_relaxed);
    while (Now > Seen && !Peak.compare_exchange_weak(Seen, Now))
      ;
  }
  static void NoFree(const volatile void*) {}

  static inline std::atomic<bool> Tracking{false};
  static inline std::atomic<size_t> Base{0};
  static inline std::atomic<size_t> Peak{0};
};
