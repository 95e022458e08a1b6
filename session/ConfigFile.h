#pragma once
// config.ini changed in place: read, edited, written back whole. Both programs edit it (the
// window all its keys on closing, tolvane-cli find-game --save the RDB folder alone), and both
// keep the lines they do not know.

#include "support/QeIni.h"

#include <functional>
#include <optional>
#include <string>

// Changes the document; a reason when the change cannot be made (nothing is written then).
using TConfigEdit = std::function<std::optional<std::string>(TIniDocument& Ini)>;

// Reads the INI file at Path (none: an empty document), lets Edit change it and writes it back
// in one atomic replace, so that a crash never leaves half of the keys. A file that exists but
// cannot be read whole is left alone rather than replaced by one holding only Edit's keys. Nothing
// when the file was written, else the text that says why not (SaveFailedText).
std::optional<std::string> EditConfigFile(const std::string& Path, const TConfigEdit& Edit);
