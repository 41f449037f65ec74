// SPDX-License-Identifier: MIT
#include "OperationError.h"
#include "ProgramLauncher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace platform {

namespace {

QString desktopCounterpart(const QString& program) {
    const QString name = program.toLower();
    if (name == QLatin1String("explorer") || name == QLatin1String("explorer.exe")) {
        return QStringLiteral("xdg-open");
    }
    return program;
}

}  // namespace

void DesktopLauncher::start(const QString& commandLine) {
    QStringList arguments = QProcess::splitCommand(commandLine);
    if (arguments.isEmpty()) {
        throw OperationError(QStringLiteral("Cannot start an empty command."));
    }
    const QString program = desktopCounterpart(arguments.takeFirst());
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        throw OperationError(
            QStringLiteral("Cannot start %1: the program %2 was not found on PATH.")
                .arg(commandLine, program));
    }
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw OperationError(
            QStringLiteral("Cannot start %1: %2").arg(commandLine, process.errorString()));
    }
}

}  // namespace platform
