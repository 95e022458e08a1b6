/*
 * Removes a tree by recursion, contents before their folder, carrying on past failures and handing
 * the first error back.
 */
#include "support/FolderRemoval.h"

#include <vector>

namespace fs = std::filesystem;

namespace {

void KeepFirst(std::error_code& Kept, const std::error_code& Error) {
  if (Error && !Kept)
    Kept = Error;
}

void RemoveEntry(const fs::path& Path, std::error_code& Failure) {
  std::error_code Error;
  // Looks at the link itself: a link to a folder is no directory here, so it is removed without
  // touching its target.
  const fs::file_status Status = fs::symlink_status(Path, Error);
  if (Status.type() == fs::file_type::not_found)
    return;
  if (fs::is_directory(Status)) {
    // The listing is complete before anything goes, so removals cannot disturb the iterator.
    std::vector<fs::path> Entries;
    for (fs::directory_iterator It(Path, Error), End; !Error && It != End; It.increment(Error))
      Entries.push_back(It->path());
    KeepFirst(Failure, Error);
    for (const fs::path& Entry : Entries)
      RemoveEntry(Entry, Failure);
  }
  // An entry already gone is no error to remove, and the call resets Error.
  fs::remove(Path, Error);
  KeepFirst(Failure, Error);
}

} // namespace

std::error_code RemoveFolderTree(const fs::path& Folder) {
  std::error_code Failure;
  RemoveEntry(Folder, Failure);
  return Failure;
}
