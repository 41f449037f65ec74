// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Starts a program from a command line as a new process and returns at once, without waiting
// for it and never through a shell. A command that cannot be started raises an
// OperationError that says why.
namespace platform {

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    virtual void start(const QString& commandLine) = 0;
};

// The launcher of this desktop. On Windows the command line starts as it stands, shown
// normally and with the focus. Elsewhere it is split into a program and its arguments, and
// `explorer`, the Windows shell, stands for its freedesktop counterpart `xdg-open`, which
// hands an address to the user's browser; programs are looked up on PATH.
class DesktopLauncher final : public ProgramLauncher {
public:
    void start(const QString& commandLine) override;
};

}  // namespace platform
