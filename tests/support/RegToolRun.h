// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// Runs the real pacetune-reg (PACETUNE_REG_PROGRAM, set by the test's build) as a program, on
// the hive that PACETUNE_REGISTRY names, and what it answered. Shared by the tool's tests.

struct RegToolRun {
    int code = -1;
    QString out;
    QString err;
};

// The input goes to its standard input, which then ends; a run that does not finish within
// 30 s fails the test.
inline RegToolRun regTool(const QStringList& arguments, const QByteArray& input = QByteArray()) {
    QProcess process;
    process.start(QStringLiteral(PACETUNE_REG_PROGRAM), arguments);
    process.write(input);
    process.closeWriteChannel();
    RegToolRun run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        QTest::qFail(qPrintable(QStringLiteral("pacetune-reg %1 did not finish: %2")
                                    .arg(arguments.join(QLatin1Char(' ')), process.errorString())),
                     __FILE__, __LINE__);
        return run;
    }
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

const QString kSuccess = QStringLiteral("The operation completed successfully.\n");
const QString kNotFound =
    QStringLiteral("ERROR: The system was unable to find the specified registry key or value.\n");

// Text as regedit 5 writes it: UTF-16LE after a byte order mark.
inline QByteArray utf16File(const QString& text) {
    QByteArray bytes = "\xff\xfe";
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    }
    return bytes;
}
