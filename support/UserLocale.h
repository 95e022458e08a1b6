#pragma once
// What the user's locale says about writing numbers, for the window and tolvane-cli alike.

#include <string>

// The user's thousands separator in UTF-8 ("," in English, "." in German, a narrow no-break
// space in French), as the system's settings give it; a locale without one (such as C) gets
// the comma rather than digits run together. Asked anew on each call; changes nothing.
std::string UserThousandsSeparator();
