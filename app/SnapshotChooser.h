#pragma once
// The small dialog that offers the home's snapshots, newest first, each with when it was made,
// its label, whether it was made automatically or kept, and how many entries its catalogue has.

#include "session/Snapshots.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// The snapshot chosen (its folder's name), or nothing when the dialog was cancelled. Snapshots
// come as ListSnapshots gives them (newest last); ActionText names the button that chooses.
std::optional<std::string> ChooseSnapshot(QWidget* Parent,
                                          const std::vector<TSnapshotInfo>& Snapshots,
                                          const QString& Title, const QString& ActionText);

// ChooseSnapshot, or a test's own answer.
using TSnapshotChooser = std::function<std::optional<std::string>(
    QWidget* Parent, const std::vector<TSnapshotInfo>& Snapshots, const QString& Title,
    const QString& ActionText)>;
