#pragma once
// A sort that can stop between bounded steps: runs of RunLength items are sorted first, then
// merged pairwise, and KeepGoing is asked before each step. Long sorts (millions of rows) thus
// let a busy loop show progress, take input and honour Esc on the one thread.

#include <algorithm>
#include <cstddef>
#include <iterator>

// A run this long sorts in some tens of milliseconds, well within a tick: lists up to this size
// sort in one go, with nothing spent on merging.
constexpr size_t kSortStepItems = size_t{1} << 18;

// Sorts [First, Last) by Less, a strict total order (so the result is the one std::sort gives).
// SortRun(RunFirst, RunLast) sorts one run by the same order, faster than std::sort if it can.
// False as soon as KeepGoing answers false; the range is then a permutation of what it was.
template <class Iterator, class Compare, class Continue, class RunSorter>
bool SortInSteps(Iterator First, Iterator Last, Compare Less, Continue KeepGoing, RunSorter SortRun,
                 size_t RunLength = kSortStepItems) {
  const auto Count = static_cast<size_t>(std::distance(First, Last));
  RunLength = std::max<size_t>(RunLength, 1);
  auto At = [First](size_t Index) { return First + static_cast<std::ptrdiff_t>(Index); };
  for (size_t Start = 0; Start < Count; Start += RunLength) {
    if (!KeepGoing())
      return false;
    SortRun(At(Start), At(std::min(Start + RunLength, Count)));
  }
  for (size_t Width = RunLength; Width < Count; Width *= 2)
    for (size_t Start = 0; Start + Width < Count; Start += 2 * Width) {
      if (!KeepGoing())
        return false;
      std::inplace_merge(At(Start), At(Start + Width), At(std::min(Start + 2 * Width, Count)),
                         Less);
    }
  return true;
}
