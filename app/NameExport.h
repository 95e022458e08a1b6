#pragma once
// "Export File Names...": the loaded file-name table written to a file the user chooses, as
// CSV or JSON by the file's extension, through the same writer as tolvane-cli export-names.

#include <QString>
#include <functional>

class QWidget;
struct TBusyHost;
struct TSession;

// Asks for a file to write, starting at Start; an empty answer is a cancelled choice.
using TSaveFileChooser = std::function<QString(QWidget* Parent, const QString& Title,
                                               const QString& Start, const QString& Filters)>;

// Asks through Choose and writes the table there, replacing the file whole ("name.json" gives
// JSON, any other name CSV; a name without an extension gets ".csv"). The status line tells
// what was written, or why nothing was: an empty table, or the system's reason.
void ExportFileNames(const TSession& Session, TBusyHost& Host, QWidget* Owner,
                     const TSaveFileChooser& Choose);
