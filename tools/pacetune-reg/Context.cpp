// SPDX-License-Identifier: MIT
#include "Context.h"

#include <QFileInfo>

using namespace platform;

namespace regtool {

namespace {

const QString kNotFound =
    QStringLiteral("The system was unable to find the specified registry key or value.");

}  // namespace

bool Context::openHive(bool readOnly) {
    const RegStatus status = readOnly ? hive_.openIfExists() : hive_.open();
    if (status != kErrorSuccess) {
        failStatus(status);
        return false;
    }
    return true;
}

QStringList Context::hiveFileNames() const {
    QStringList paths{hive_.path()};
    const QString canonical = QFileInfo(hive_.path()).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != hive_.path()) {
        paths.append(canonical);
    }
    QStringList names;
    for (const QString& path : paths) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            names.append(path + QLatin1String(suffix));
        }
    }
    return names;
}

bool Context::readKey(const QString& text, KeyName* key) {
    QString error;
    if (!parseKeyName(text, key, &error)) {
        fail(error);
        return false;
    }
    return true;
}

Context::Answer Context::ask(const QString& question) {
    for (;;) {
        out_ << question << ' ';
        out_.flush();
        QString answer;
        const bool answered = in_.readLineInto(&answer);
        // A terminal shows the answer; else the question's line is ended here, so that the
        // output reads the same.
        if (!inputEchoes_ || !answered) {
            out_ << '\n';
        }
        if (!answered) {
            return Answer::None;
        }
        answer = answer.trimmed();
        if (answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) {
            return Answer::Yes;
        }
        if (answer.startsWith(QLatin1Char('n'), Qt::CaseInsensitive)) {
            return Answer::No;
        }
    }
}

bool Context::confirmed(const QString& question, int* exitStatus, const char* forceOption) {
    switch (ask(question)) {
        case Answer::Yes:
            return true;
        case Answer::No:
            *exitStatus = 0;
            return false;
        case Answer::None:
            *exitStatus = failUnanswered(forceOption);
            return false;
    }
    return false;
}

bool Context::confirmedOverwrite(const QString& fileName, int* exitStatus) {
    return confirmed(QStringLiteral("File %1 exists, overwrite(Yes/No)?").arg(fileName), exitStatus,
                     "y");
}

int Context::syntaxError(const QString& detail) {
    // As reg.exe does, the hint names the help of the command given.
    err_ << "ERROR: Invalid syntax. " << detail << "\nType \"pacetune-reg "
         << (command_.isEmpty() ? QString() : command_ + QLatin1Char(' ')) << "/?\" for usage.\n";
    return 1;
}

int Context::fail(const QString& message) {
    err_ << "ERROR: " << message << '\n';
    return 1;
}

int Context::failStatus(RegStatus status) {
    return fail(status == kErrorFileNotFound ? kNotFound : hive_.describeStatus(status));
}

int Context::failUnanswered(const char* forceOption) {
    return fail(QStringLiteral("No answer came on standard input, so nothing was changed. Add /%1 "
                               "to go ahead without the question.")
                    .arg(QLatin1String(forceOption)));
}

int Context::succeed() {
    out_ << registryStatusText(kErrorSuccess) << '\n';
    return 0;
}

}  // namespace regtool
