#pragma once
// The user's data folder as Qt knows it: the window takes Qt's word over the core's rule.

#include <string>

// QStandardPaths' AppDataLocation as a core path, ending in the separator; empty when Qt has
// none.
std::string QtUserDataFolder();
