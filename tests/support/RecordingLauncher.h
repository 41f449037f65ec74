// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ProgramLauncher.h"

#include <QStringList>

// Stands in for the program launcher where a browser would open: records each command line.
class RecordingLauncher final : public platform::ProgramLauncher {
public:
    void start(const QString& commandLine) override { commandLines.append(commandLine); }

    QStringList commandLines;
};
