// SPDX-License-Identifier: MIT
#include "TempHive.h"

#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

// Several programs write into one hive at the same moment: each write must wait its turn and
// land, none may fail or be lost. The hive does not exist at first, so the programs also race
// to create it.
class TestHiveConcurrency : public QObject {
    Q_OBJECT

private slots:
    void writersAtOnceAllSucceed();
    void largeImportsAtOnceAllSucceed();

private:
    using Batch = std::vector<std::unique_ptr<QProcess>>;
    // The batch owns the process from here on: destroying a QProcess kills a program that still
    // runs, so the object must outlive this call. start() returns without waiting for the program
    // to end, which is what lets the programs of one batch overlap.
    static void startRegTool(Batch& batch, const QStringList& arguments);
    static void finishAll(Batch& batch);
};

void TestHiveConcurrency::startRegTool(Batch& batch, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral(PACETUNE_REG_PROGRAM), arguments);
    batch.push_back(std::move(process));
}

// Waits for the programs one after the other, which does not hold up the rest, as they are all
// started already. A failed check returns from this function only, not from the test that called
// it, so a caller that goes on afterwards has to ask QTest::currentTestFailed().
void TestHiveConcurrency::finishAll(Batch& batch) {
    for (const auto& process : batch) {
        QVERIFY2(process->waitForFinished(60000), qPrintable(process->errorString()));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        // Read before the exit code is checked, so that a failure shows what the tool itself
        // printed.
        const QByteArray errors = process->readAllStandardError();
        QVERIFY2(process->exitCode() == 0, errors.constData());
    }
    batch.clear();
}

void TestHiveConcurrency::writersAtOnceAllSucceed() {
    TempHive hive;
    constexpr int kWriters = 6;
    constexpr int kRounds = 15;
    // In each round six programs add a value of the same name, each to its own key. The first
    // round races to create the hive and the keys; the later ones add to what is there. With
    // writer 2 and round 3, HKLM\Race\Writer2 gets Value3 = "2-3".
    for (int round = 0; round < kRounds; ++round) {
        Batch batch;
        for (int writer = 0; writer < kWriters; ++writer) {
            startRegTool(batch,
                         {QStringLiteral("add"), QStringLiteral("HKLM\\Race\\Writer%1").arg(writer),
                          QStringLiteral("/v"), QStringLiteral("Value%1").arg(round),
                          QStringLiteral("/d"), QStringLiteral("%1-%2").arg(writer).arg(round)});
        }
        finishAll(batch);
        // Without this the next round would start six more programs after a failure already
        // reported.
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    for (int writer = 0; writer < kWriters; ++writer) {
        const QString key = QStringLiteral("Race\\Writer%1").arg(writer);
        // The count of 15 shows that no write was lost; the texts below show that none landed
        // under the wrong writer or round.
        QCOMPARE(hive.valueNames(key).size(), kRounds);
        for (int round = 0; round < kRounds; ++round) {
            QCOMPARE(hive.stringAt(key, QStringLiteral("Value%1").arg(round)),
                     QStringLiteral("%1-%2").arg(writer).arg(round));
        }
    }
}

void TestHiveConcurrency::largeImportsAtOnceAllSucceed() {
    TempHive hive;
    constexpr int kImporters = 4;
    constexpr int kValues = 400;
    Batch batch;
    for (int importer = 0; importer < kImporters; ++importer) {
        QByteArray text = "REGEDIT4\r\n\r\n";
        for (int value = 0; value < kValues; ++value) {
            // A new section starts at values 0, 50, 100 and so on, so 400 values fill Part0 to
            // Part7 with 50 each: V49 is the last in Part0 and V50 the first in Part1.
            if (value % 50 == 0) {
                text += QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\Bulk\\Importer%1\\Part%2]\r\n")
                            .arg(importer)
                            .arg(value / 50)
                            .toUtf8();
            }
            text += QStringLiteral("\"V%1\"=\"%2\"\r\n").arg(value).arg(importer).toUtf8();
        }
        const QString file = hive.dirPath() + QStringLiteral("/import%1.reg").arg(importer);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        // Closing flushes the text to disk; the tool started next must find the whole file.
        out.close();
        startRegTool(batch, {QStringLiteral("import"), file});
        // Writers of single values run between the imports.
        startRegTool(batch, {QStringLiteral("add"), QStringLiteral("HKLM\\Bulk\\Single"),
                             QStringLiteral("/v"), QStringLiteral("S%1").arg(importer),
                             QStringLiteral("/d"), QStringLiteral("x")});
    }
    finishAll(batch);
    for (int importer = 0; importer < kImporters; ++importer) {
        for (int part = 0; part < kValues / 50; ++part) {
            QCOMPARE(
                hive.valueNames(QStringLiteral("Bulk\\Importer%1\\Part%2").arg(importer).arg(part))
                    .size(),
                50);
        }
        // V399 is the last line of each file and 399 / 50 is 7, so finding it in Part7 shows that
        // the import ran to its end.
        QCOMPARE(hive.stringAt(QStringLiteral("Bulk\\Importer%1\\Part7").arg(importer),
                               QStringLiteral("V399")),
                 QString::number(importer));
    }
    // All four single writers share this key, so S0 to S3 must all be there, whichever program
    // created it.
    QCOMPARE(hive.valueNames(QStringLiteral("Bulk\\Single")).size(), kImporters);
}

QTEST_GUILESS_MAIN(TestHiveConcurrency)
#include "tst_hiveconcurrency.moc"
