// SPDX-License-Identifier: MIT
// The real launcher on Windows: CreateProcessW starts the command line as it stands and does
// not wait; a program that cannot be started is reported with the system's reason.
#include "platform/OperationError.h"
#include "platform/ProgramLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestRealLauncher : public QObject {
    Q_OBJECT

private slots:
    void startsTheCommandLineAsItStands();
    void missingProgramIsReported();
};

void TestRealLauncher::startsTheCommandLineAsItStands() {
    QTemporaryDir dir;
    const QString target = QDir::toNativeSeparators(dir.filePath(QStringLiteral("started.txt")));
    // cmd.exe writes its arguments as they arrive: the quotes and blanks reach it unchanged.
    platform::DesktopLauncher launcher;
    launcher.start(QStringLiteral("cmd.exe /c echo \"a  b\" https://store.sponsor.example/> \"%1\"")
                       .arg(target));
    // The launcher returns before the program has run; wait for what it writes.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() > 0, 30000);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(file.readAll()).trimmed(),
             QStringLiteral("\"a  b\" https://store.sponsor.example/"));
}

void TestRealLauncher::missingProgramIsReported() {
    platform::DesktopLauncher launcher;
    QString description;
    try {
        launcher.start(QStringLiteral("pacetune-no-such-program https://store.sponsor.example/"));
    } catch (const platform::OperationError& error) {
        description = error.description();
    }
    // The reason is the system's own sentence, which Windows and Wine word differently.
    const QString what =
        QStringLiteral("Cannot start pacetune-no-such-program https://store.sponsor.example/: ");
    QVERIFY2(description.startsWith(what) && description.size() > what.size() + 3,
             qPrintable(description));
}

QTEST_GUILESS_MAIN(TestRealLauncher)
#include "test_launcher_win32.moc"
