#pragma once
// Removing a folder with everything in it. Not std::filesystem::remove_all: libstdc++'s on
// Windows tries an entry again for as long as its removal finds nothing there, so a file that
// goes while the folder is removed (another handle to it closed meanwhile, another process at
// the same folder) keeps it spinning for good.

#include <filesystem>
#include <system_error>

// Lists each folder once and removes each entry listed once, the folders' contents first; an
// entry gone by then counts as removed. Links are removed, never followed. Returns the first
// failure (the folder, or some of it, is still there), none when nothing is left.
std::error_code RemoveFolderTree(const std::filesystem::path& Folder);
