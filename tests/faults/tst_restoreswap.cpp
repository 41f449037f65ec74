// SPDX-License-Identifier: MIT
// restore while another program renames a damaged file onto the saved one's name, at each
// moment restore looks at that name: what restore takes must be what it checked, so it either
// restores the sound file or refuses and changes nothing; never does it take the damaged one.
#include "RegToolRun.h"
#include "TempHive.h"
#include "TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

using namespace platform;

class TestRestoreSwap : public QObject {
    Q_OBJECT

private slots:
    void restoreTakesWhatItChecked_data();
    void restoreTakesWhatItChecked();
};

void TestRestoreSwap::restoreTakesWhatItChecked_data() {
    QTest::addColumn<bool>("empty");
    QTest::newRow("a damaged hive") << false;
    // An empty file becomes a hive when it is opened, and would restore as an empty tree.
    QTest::newRow("an empty file") << true;
}

void TestRestoreSwap::restoreTakesWhatItChecked() {
    QFETCH(bool, empty);
    TempHive hive;
    const QString folder = hive.dirPath();
    const QString good = folder + QStringLiteral("/good.db");
    const QString bad = folder + QStringLiteral("/bad.db");
    hive.setString(QStringLiteral("Src"), QStringLiteral("v"), QStringLiteral("good"));
    QCOMPARE(regTool({"save", "HKLM\\Src", good}).out, kSuccess);
    // Past the size that is checked in full at every open, with a key whose parent is gone: only
    // restore's own check finds it.
    hive.setString(QStringLiteral("Src"), QStringLiteral("v"), QStringLiteral("bad"));
    QByteArray filler(256 * 1024, '\0');
    QRandomGenerator(26).fillRange(reinterpret_cast<quint32*>(filler.data()), filler.size() / 4);
    hive.setValue(QStringLiteral("Src"), QStringLiteral("filler"), RegValue{kRegBinary, filler});
    QCOMPARE(regTool({"save", "HKLM\\Src", bad}).out, kSuccess);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(bad).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "INSERT INTO keys (parent, name, folded) VALUES (999, 'x', 'X')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_close(db), SQLITE_OK);
    const QByteArray goodBytes = readFile(good);
    const QByteArray badBytes = empty ? QByteArray() : readFile(bad);

    const QString saved = folder + QStringLiteral("/saved.db");
    const QString swapped = folder + QStringLiteral("/swapped.db");
    int swaps = 0;
    for (int at = 1; at < 1000; ++at) {
        QFile::remove(saved);
        QFile::remove(swapped);
        QVERIFY(writeFile(saved, goodBytes) && writeFile(swapped, badBytes));
        hive.setString(QStringLiteral("Dst"), QStringLiteral("v"), QStringLiteral("kept"));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SWAP_LIBRARY));
        env.insert(QStringLiteral("PACETUNE_SWAP_PATH"), saved);
        env.insert(QStringLiteral("PACETUNE_SWAP_WITH"), swapped);
        env.insert(QStringLiteral("PACETUNE_SWAP_AT"), QString::number(at));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PACETUNE_REG_PROGRAM), {"restore", "HKLM\\Dst", saved});
        QVERIFY(process.waitForFinished(30000));
        if (QFile::exists(swapped)) {
            break;  // restore looked at the name fewer times than that
        }
        ++swaps;
        const QString value = hive.stringAt(QStringLiteral("Dst"), QStringLiteral("v"));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (process.exitCode() == 0) {
            QVERIFY2(value == QLatin1String("good"),
                     qPrintable(QStringLiteral("swap at look %1: restored %2").arg(at).arg(value)));
        } else {
            QVERIFY2(
                value == QLatin1String("kept") &&
                    err.endsWith(QStringLiteral("Nothing was restored.\n")),
                qPrintable(QStringLiteral("swap at look %1: %2 left %3").arg(at).arg(err, value)));
        }
    }
    QVERIFY(swaps > 0);
    qInfo("%d swap points", swaps);
}

QTEST_GUILESS_MAIN(TestRestoreSwap)
#include "tst_restoreswap.moc"
