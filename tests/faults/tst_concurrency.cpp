// SPDX-License-Identifier: MIT
// Many writers on one hive at once: the real save from two programs, eight pacetune-reg
// writers, and exports and listings while imports run. No failure may reach the user, nothing
// may be lost, and every export and listing must show one state of the hive.
#include "GenerationText.h"
#include "TestFiles.h"
#include "platform/registry/HiveRegistry.h"
#include "tuning/TuningLocations.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace platform;

namespace {

constexpr int kSavesEach = 500;
constexpr int kRegWriters = 8;
constexpr int kAddsEach = 25;
constexpr int kSnapshotKeys = 20;
constexpr int kSnapshotValues = 50;
constexpr int kImports = 40;

const QString kRegTool = QStringLiteral(PACETUNE_REG_PROGRAM);

// A shell loop, so that one process stands for a user who runs a command again and again.
std::unique_ptr<QProcess> startLoop(const QString& script, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral("bash"),
                   QStringList{QStringLiteral("-c"), script, QStringLiteral("loop")} + arguments);
    return process;
}

bool finished(QProcess& process, QString* why) {
    if (!process.waitForFinished(240000)) {
        *why = QStringLiteral("did not finish");
        process.kill();
        process.waitForFinished();
        return false;
    }
    *why = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString stringAt(HiveRegistry& hive, const QString& path, const QString& name) {
    RegKey key = 0;
    if (hive.openKey(kHkeyLocalMachine, path, 0, kKeyRead, &key) != kErrorSuccess) {
        return QString();
    }
    RegValue value;
    const RegStatus status = hive.queryValue(key, name, &value);
    hive.closeKey(key);
    return status == kErrorSuccess ? decodeRegString(value.data) : QString();
}

QByteArray snapshotImport(int generation) {
    QByteArray text = "REGEDIT4\r\n";
    for (int k = 0; k < kSnapshotKeys; ++k) {
        text += QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\Snap\\K%1]\r\n")
                    .arg(k, 2, 10, QLatin1Char('0'))
                    .toUtf8();
        for (int v = 0; v < kSnapshotValues; ++v) {
            text += QStringLiteral("\"V%1\"=\"%2-%1\"\r\n").arg(v).arg(generation).toUtf8();
        }
    }
    return text;
}

// The generations that the "V<n>"="<generation>-<n>" data in text come from, and how many such
// data there are.
QSet<QString> generationsIn(const QString& text, int* count) {
    static const QRegularExpression data(
        QStringLiteral("V(\\d+)\"?\\s*(?:=|REG_SZ)\\s*\"?(\\d+)-(\\d+)"));
    QSet<QString> generations;
    *count = 0;
    for (auto match = data.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        if (m.captured(1) != m.captured(3)) {
            generations.insert(QStringLiteral("torn"));
        }
        generations.insert(m.captured(2));
        ++*count;
    }
    return generations;
}

}  // namespace

class TestConcurrency : public QObject {
    Q_OBJECT

private slots:
    void twoSavesAtOnce();
    void eightRegToolWriters();
    void exportsAndListingsDuringImports();

private:
    QTemporaryDir dir_;
};

void TestConcurrency::twoSavesAtOnce() {
    const QString hivePath = dir_.filePath(QStringLiteral("saves.db"));
    std::vector<std::unique_ptr<QProcess>> savers;
    for (int writer = 1; writer <= 2; ++writer) {
        auto saver = std::make_unique<QProcess>();
        saver->start(QStringLiteral(SAVE_LOOP_PROGRAM),
                     {hivePath, QString::number(writer), "0", QString::number(kSavesEach)});
        savers.push_back(std::move(saver));
    }
    for (const auto& saver : savers) {
        QString why;
        QVERIFY2(finished(*saver, &why), qPrintable(why));
    }
    // Each location holds the last save of one of the two, whole.
    HiveRegistry hive(hivePath);
    QStringList holders;
    for (int n = 1; n <= tuning::kBindingKeyCount + 1; ++n) {
        const QString text = n <= tuning::kBindingKeyCount
                                 ? stringAt(hive, tuning::bindingKeyPath(n), tuning::mtuValueName())
                                 : stringAt(hive, tuning::stackKeyPath(), tuning::rwinValueName());
        const auto read = faults::readGeneration(text);
        QVERIFY2(read && read->generation == kSavesEach - 1, qPrintable(text.left(40)));
        holders.append(QString::number(read->writer));
    }
    qInfo("2 programs x %d saves at once, all succeeded; last writers %s", kSavesEach,
          qPrintable(holders.join(QLatin1Char(' '))));
}

void TestConcurrency::eightRegToolWriters() {
    const QString hivePath = dir_.filePath(QStringLiteral("writers.db"));
    qputenv("PACETUNE_REGISTRY", QFile::encodeName(hivePath));
    // Every writer adds its values one command at a time; the hive does not exist at first,
    // so they also race to create it.
    const QString script =
        QStringLiteral(
            "for i in $(seq 1 %1); do \"$1\" add \"HKLM\\Race\\W$2\" /v \"V$i\" /d \"$2-$i\" /f "
            ">/dev/null || exit 1; done")
            .arg(kAddsEach);
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int writer = 0; writer < kRegWriters; ++writer) {
        writers.push_back(startLoop(script, {kRegTool, QString::number(writer)}));
    }
    for (const auto& writer : writers) {
        QString why;
        QVERIFY2(finished(*writer, &why), qPrintable(why));
    }
    HiveRegistry hive(hivePath);
    for (int writer = 0; writer < kRegWriters; ++writer) {
        for (int i = 1; i <= kAddsEach; ++i) {
            QCOMPARE(stringAt(hive, QStringLiteral("Race\\W%1").arg(writer),
                              QStringLiteral("V%1").arg(i)),
                     QStringLiteral("%1-%2").arg(writer).arg(i));
        }
    }
    qunsetenv("PACETUNE_REGISTRY");
    qInfo("%d pacetune-reg writers x %d adds at once, all succeeded and all kept", kRegWriters,
          kAddsEach);
}

void TestConcurrency::exportsAndListingsDuringImports() {
    const QString hivePath = dir_.filePath(QStringLiteral("snapshots.db"));
    qputenv("PACETUNE_REGISTRY", QFile::encodeName(hivePath));
    for (int g = 0; g <= kImports; ++g) {
        QVERIFY(writeFile(dir_.filePath(QStringLiteral("snap%1.reg").arg(g)), snapshotImport(g)));
    }
    {
        QProcess first;
        first.start(kRegTool, {"import", dir_.filePath(QStringLiteral("snap0.reg"))});
        QVERIFY(first.waitForFinished(60000));
        QVERIFY2(first.exitCode() == 0, first.readAllStandardError().constData());
    }
    const QString importer =
        QStringLiteral(
            "for g in $(seq 1 %1); do \"$1\" import \"$2/snap$g.reg\" >/dev/null || exit 1; done")
            .arg(kImports);
    // Exports and listings run until the imports end, each kept for checking.
    const QString reader = QStringLiteral(
        "i=0; while [ ! -e \"$2/imports.done\" ]; do i=$((i+1)); "
        "\"$1\" export \"HKLM\\Snap\" \"$2/export$i.reg\" /y >/dev/null || exit 1; "
        "\"$1\" query \"HKLM\\Snap\" /s > \"$2/query$i.txt\" || exit 1; done");
    auto importing = startLoop(importer + QStringLiteral(" ; touch \"$2/imports.done\""),
                               {kRegTool, dir_.path()});
    auto reading = startLoop(reader, {kRegTool, dir_.path()});
    QString why;
    QVERIFY2(finished(*importing, &why), qPrintable(why));
    QVERIFY2(finished(*reading, &why), qPrintable(why));

    int checked = 0;
    const QStringList outputs =
        QDir(dir_.path()).entryList({QStringLiteral("export*.reg"), QStringLiteral("query*.txt")});
    for (const QString& name : outputs) {
        const QByteArray bytes = readFile(dir_.filePath(name));
        int count = 0;
        // Exports may be UTF-16 text after a byte order mark, as regedit writes them.
        const QString text = bytes.startsWith("\xff\xfe")
                                 ? QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2))
                                 : QString::fromUtf8(bytes);
        const QSet<QString> generations = generationsIn(text, &count);
        QVERIFY2(generations.size() == 1 && count == kSnapshotKeys * kSnapshotValues,
                 qPrintable(QStringLiteral("%1 holds %2 values from imports %3")
                                .arg(name)
                                .arg(count)
                                .arg(QStringList(generations.values()).join(QLatin1Char(',')))));
        ++checked;
    }
    qunsetenv("PACETUNE_REGISTRY");
    qInfo("%d imports of %d values; %d exports and listings during them, each of one state",
          kImports, kSnapshotKeys * kSnapshotValues, checked);
    QVERIFY(checked >= 2);
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
