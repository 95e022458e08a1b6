#pragma once
// What QeFile's two system layers share; not for use outside support/.

#include <cstddef>
#include <string>

constexpr size_t kTemporarySuffixLength = 6; // as mkstemp's XXXXXX
// A temporary file younger than this many seconds may belong to a save still under way in
// another process.
constexpr long long kStaleTemporaryAge = 60;

// Six random letters and digits for the name of a save's temporary file.
std::string RandomTemporarySuffix();
