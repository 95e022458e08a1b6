/*
 * Counts the changes under way and stops or resumes readers only where that count leaves zero or
 * returns to it. A reader's Wanted flag carries its need to run from the stop, or from a refused
 * MayRead, to EndChange.
 */
#include "session/CatalogueGuard.h"

#include <vector>

TCatalogueGuard::TReaderId TCatalogueGuard::AddReader(TReader Reader) {
  const TReaderId Id = NextId++;
  Readers.emplace(Id, TRegistered{std::move(Reader), false});
  return Id;
}

void TCatalogueGuard::RemoveReader(TReaderId Id) {
  Readers.erase(Id);
}

bool TCatalogueGuard::MayRead(TReaderId Id) {
  if (Changes == 0)
    return true;
  if (const auto Found = Readers.find(Id); Found != Readers.end())
    Found->second.Wanted = true;
  return false;
}

void TCatalogueGuard::BeginChange() {
  // Two nested changes take the count through 0, 1, 2, 1, 0: readers stop at the first step and
  // resume at the last.
  if (Changes++ > 0)
    return;
  for (auto& [Id, Registered] : Readers)
    if (Registered.Reader.Stop && Registered.Reader.Stop())
      Registered.Wanted = true;
}

void TCatalogueGuard::EndChange() {
  if (--Changes > 0)
    return;
  // A resumed reader may remove another, or start a change of its own: each is looked up again.
  std::vector<TReaderId> Due;
  for (auto& [Id, Registered] : Readers)
    if (Registered.Wanted)
      Due.push_back(Id);
  for (const TReaderId Id : Due) {
    const auto Found = Readers.find(Id);
    if (Found == Readers.end() || !Found->second.Wanted || Changes > 0)
      continue;
    // Cleared before the call, so that a change begun inside Resume can set it again.
    Found->second.Wanted = false;
    if (Found->second.Reader.Resume)
      Found->second.Reader.Resume();
  }
}

TCatalogueChange::TCatalogueChange(TCatalogueGuard& TheGuard) : Guard(TheGuard) {
  Guard.BeginChange();
}

TCatalogueChange::~TCatalogueChange() {
  Guard.EndChange();
}
