#pragma once
// What DesktopOpen.cpp shares with its Posix and Windows halves.

#include <string>

// What xdg-open's exit codes mean, for an opener that exits without saying why.
std::string OpenerExitText(int Code);
// Why the system found no program to open a file with.
std::string NoAssociationText();
