// SPDX-License-Identifier: MIT
#include "OperationError.h"
#include "ProgramLauncher.h"

#include <windows.h>

#include <vector>

namespace platform {

namespace {

QString lastErrorText() {
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("Error %1.").arg(code);
    LocalFree(buffer);
    return text;
}

}  // namespace

void DesktopLauncher::start(const QString& commandLine) {
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::vector<wchar_t> line(commandLine.size() + 1, L'\0');
    commandLine.toWCharArray(line.data());

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        throw OperationError(
            QStringLiteral("Cannot start %1: %2").arg(commandLine, lastErrorText()));
    }
    // The program neither waits for the process nor keeps its handles.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace platform
