// SPDX-License-Identifier: MIT
// The save as the hive commits it: one commit for the seven values, seen by another program all
// at once or not at all; a refused key still stops the save with the values before it stored;
// values already in place are not written again; the syncs that one save costs; and what a
// power cut anywhere in a save may leave.
#include "DiskActivity.h"
#include "ForwardingRegistry.h"
#include "PowerCut.h"
#include "TempHive.h"
#include "TestFiles.h"
#include "TuningValuesInRegistry.h"
#include "platform/OperationError.h"
#include "platform/RegEdit.h"
#include "tuning/SaveTuning.h"
#include "tuning/TuningLocations.h"

#include <QtTest>

#include <sqlite3.h>

using namespace platform;

namespace {

// The seven locations in the save's order, as another program reads them now: "0002=1450",
// with "-" for a value that is absent.
QStringList seenBy(RegistryProbe& reader) {
    QStringList seen;
    for (const int n : tuning::kSaveBindingOrder) {
        const QString text = reader.stringAt(tuning::bindingKeyPath(n), tuning::mtuValueName());
        seen << tuning::bindingKeyPath(n).right(4) + "=" + (text.isNull() ? "-" : text);
    }
    const QString rwin = reader.stringAt(tuning::stackKeyPath(), tuning::rwinValueName());
    seen << "MSTCP=" + (rwin.isNull() ? "-" : rwin);
    return seen;
}

QStringList allHolding(const QString& mtu, const QString& rwin) {
    QStringList seen;
    for (const int n : tuning::kSaveBindingOrder) {
        seen << tuning::bindingKeyPath(n).right(4) + "=" + mtu;
    }
    seen << "MSTCP=" + rwin;
    return seen;
}

// Forwards every call to the hive; after each value the save sets, another program (a second
// connection to the same file) looks at all seven locations.
class WatchedRegistry final : public ForwardingRegistry {
public:
    WatchedRegistry(Registry& real, RegistryProbe& other)
        : ForwardingRegistry(real), other_(other) {}

    QList<QStringList> seenDuringSave;

    RegStatus setValue(RegKey key, const QString& name, const RegValue& value) override {
        const RegStatus status = ForwardingRegistry::setValue(key, name, value);
        seenDuringSave.append(seenBy(other_));
        return status;
    }

private:
    RegistryProbe& other_;
};

// The description of the error the save raised, or a null string when it raised none.
QString saveWith(RegEdit& control, const QString& mtu, const QString& rwin) {
    try {
        tuning::saveTuningValues(control, mtu, rwin);
    } catch (const OperationError& error) {
        return error.description();
    }
    return QString();
}

// A hive where a program saved "1450" and "5640" and closed it, as the last pacetune does: its
// log is folded into the file and removed.
bool savedByAProgramThatClosedIt(const QString& path) {
    HiveRegistry earlier(path);
    RegEdit control(earlier);
    return saveWith(control, "1450", "5640").isNull();
}

// A program of its own on the file: a new connection, as the next start of pacetune makes.
struct OtherProgram {
    explicit OtherProgram(const QString& path) : hive(path), probe(hive) {}
    HiveRegistry hive;
    RegistryProbe probe;
};

}  // namespace

class TestSaveCommit : public QObject {
    Q_OBJECT

private slots:
    void anotherProgramSeesTheSaveAllAtOnce();
    void refusedKeyStopsTheSaveWithTheValuesBeforeItStored();
    void saveCostsOneSync_data();
    void saveCostsOneSync();
    void firstSaveOnAFreshHiveCostsAtMostThreeSyncs();
    void programMadeReadySyncsTheLogsFolderBeforeItsFirstSave();
    void logThatCouldNotBeClearedHasItsHeaderSynced();
    void powerCutInASaveLeavesTheOldOrTheNewValues_data();
    void powerCutInASaveLeavesTheOldOrTheNewValues();
    void unchangedSaveWritesNothing_data();
    void unchangedSaveWritesNothing();
    void saveAfterTheKeysChangedBetweenSaves_data();
    void saveAfterTheKeysChangedBetweenSaves();
};

void TestSaveCommit::anotherProgramSeesTheSaveAllAtOnce() {
    TempHive hive;
    fillTuningLocations(hive, "old", "oldrwin");
    OtherProgram other(hive.path());
    WatchedRegistry watched(hive.registry(), other.probe);
    RegEdit control(watched);

    QCOMPARE(saveWith(control, "1450", "5640"), QString());

    // Through the whole save the other program sees the old values, then all the new ones.
    const QList<QStringList> before(7, allHolding("old", "oldrwin"));
    QCOMPARE(watched.seenDuringSave, before);
    QCOMPARE(seenBy(other.probe), allHolding("1450", "5640"));
}

void TestSaveCommit::refusedKeyStopsTheSaveWithTheValuesBeforeItStored() {
    TempHive hive;
    fillTuningLocations(hive, "old", "oldrwin");
    hive.deny(tuning::bindingKeyPath(4));
    OtherProgram other(hive.path());
    WatchedRegistry watched(hive.registry(), other.probe);
    RegEdit control(watched);

    const QString raised = saveWith(control, "1450", "5640");
    QCOMPARE(raised, QStringLiteral("Cannot create or open key HKEY_LOCAL_MACHINE\\System\\"
                                    "CurrentControlSet\\Services\\Class\\NetTrans\\0004: Access "
                                    "is denied."));
    // Three values were set before the refusal, and nothing after it was tried; until the end
    // of the save the other program saw none of them.
    QCOMPARE(watched.seenDuringSave, QList<QStringList>(3, allHolding("old", "oldrwin")));
    const QStringList after = {"0002=1450", "0001=1450", "0003=1450",    "0004=old",
                               "0005=old",  "0006=old",  "MSTCP=oldrwin"};
    QCOMPARE(seenBy(other.probe), after);
    // And they are in the file for good: a program that opens it afresh reads them too.
    OtherProgram later(hive.path());
    QCOMPARE(seenBy(later.probe), after);
}

void TestSaveCommit::saveCostsOneSync_data() {
    QTest::addColumn<bool>("keysExist");
    QTest::newRow("every key there, other values in them") << true;
    QTest::newRow("the keys missing on a hive that exists") << false;
}

void TestSaveCommit::saveCostsOneSync() {
    QFETCH(bool, keysExist);
    TempHive hive;
    if (keysExist) {
        fillTuningLocations(hive, "old", "oldrwin");
    } else {
        hive.setString("Software\\Other", "Name", "text");
    }
    // A program started afresh on the file, as each start of pacetune is. Its first commit
    // also syncs the folder of SQLite's log, once for the connection, and a log that had to
    // be made anew has its header synced too: at most three. Every later save costs one.
    OtherProgram program(hive.path());
    RegEdit control(program.hive);
    int save = 0;
    for (const auto& [mtu, rwin] :
         {std::pair{"1450", "5640"}, std::pair{"576", "2144"}, std::pair{"1500", "5840"}}) {
        const disk::ActivityScope scope;
        QCOMPARE(saveWith(control, mtu, rwin), QString());
        const disk::Activity did = scope.sinceStart();
        if (save++ == 0) {
            QVERIFY2(did.syncs >= 1 && did.syncs <= 3,
                     qPrintable(QStringLiteral("%1 syncs").arg(did.syncs)));
        } else {
            QCOMPARE(did.syncs, std::uint64_t(1));
        }
        QVERIFY(did.writes > 0);
        QCOMPARE(seenBy(hive), allHolding(mtu, rwin));
    }
}

void TestSaveCommit::firstSaveOnAFreshHiveCostsAtMostThreeSyncs() {
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    disk::Activity did;
    {
        HiveRegistry fresh(path);
        RegEdit control(fresh);
        const disk::ActivityScope scope;
        QCOMPARE(saveWith(control, "1450", "5640"), QString());
        did = scope.sinceStart();
    }
    // Creating the file and its log, and the save's commit.
    QVERIFY2(did.syncs <= 3, qPrintable(QStringLiteral("%1 syncs").arg(did.syncs)));
    OtherProgram later(path);
    QCOMPARE(seenBy(later.probe), allHolding("1450", "5640"));
}

void TestSaveCommit::programMadeReadySyncsTheLogsFolderBeforeItsFirstSave() {
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    QVERIFY(savedByAProgramThatClosedIt(path));
    // The last program closed the hive: the next one makes SQLite's log anew. Getting ready
    // clears that log (zeros, synced) and syncs its folder, and changes nothing in the hive;
    // then every save, the first too, costs the sync of its commit.
    OtherProgram program(path);
    const QByteArray before = readFile(path);
    const disk::ActivityScope ready;
    program.hive.prepareForCalls();
    QCOMPARE(ready.sinceStart().syncs, std::uint64_t(2));
    QCOMPARE(readFile(path), before);
    const QByteArray log = readFile(path + "-wal");
    QVERIFY(!log.isEmpty());
    QCOMPARE(log, QByteArray(log.size(), '\0'));
    QCOMPARE(seenBy(program.probe), allHolding("1450", "5640"));
    RegEdit control(program.hive);
    QList<std::uint64_t> syncs;
    for (const auto& [mtu, rwin] : {std::pair{"576", "2144"}, std::pair{"1500", "5840"}}) {
        const disk::ActivityScope scope;
        QCOMPARE(saveWith(control, mtu, rwin), QString());
        syncs.append(scope.sinceStart().syncs);
        QCOMPARE(seenBy(program.probe), allHolding(mtu, rwin));
    }
    QCOMPARE(syncs, (QList<std::uint64_t>{1, 1}));
}

void TestSaveCommit::logThatCouldNotBeClearedHasItsHeaderSynced() {
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    QVERIFY(savedByAProgramThatClosedIt(path));
    // The sync of the zeros fails: getting ready reports nothing, and the first save syncs the
    // new log's header before its frames, as SQLite does, then its commit.
    OtherProgram program(path);
    disk::failNextSyncs(1);
    program.hive.prepareForCalls();
    RegEdit control(program.hive);
    const disk::ActivityScope scope;
    QCOMPARE(saveWith(control, "576", "2144"), QString());
    QCOMPARE(scope.sinceStart().syncs, std::uint64_t(2));
    OtherProgram later(path);
    QCOMPARE(seenBy(later.probe), allHolding("576", "2144"));
}

void TestSaveCommit::powerCutInASaveLeavesTheOldOrTheNewValues_data() {
    QTest::addColumn<bool>("restartedLog");
    QTest::newRow("the first save into a log made anew and cleared ahead") << false;
    QTest::newRow("a save that starts the log again over frames already folded in") << true;
}

// Every state a power cut may leave the hive and its log in, at any moment of the save, opens
// to the values before the save or to the saved ones, and passes the full check.
void TestSaveCommit::powerCutInASaveLeavesTheOldOrTheNewValues() {
    QFETCH(bool, restartedLog);
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    const QString logPath = path + "-wal";
    QByteArray removedLog;
    {
        HiveRegistry earliest(path);
        // Text beside each value, so that the seven lie in pages of their own and a save
        // writes several frames.
        RegistryProbe filler(earliest);
        QStringList keys = {tuning::stackKeyPath()};
        for (const int n : tuning::kSaveBindingOrder) {
            keys << tuning::bindingKeyPath(n);
        }
        for (const QString& key : keys) {
            for (int f = 0; f < 4; ++f) {
                filler.setString(key, QStringLiteral("Filler%1").arg(f), QString(400, 'f'));
            }
        }
        RegEdit control(earliest);
        QCOMPARE(saveWith(control, "1450", "5640"), QString());
        // Its blocks go back to the file system when the last program closes the hive.
        removedLog = readFile(logPath);
        QVERIFY(!removedLog.isEmpty());
    }
    {
        HiveRegistry earlier(path);
        RegEdit control(earlier);
        QCOMPARE(saveWith(control, "576", "2144"), QString());
    }
    OtherProgram program(path);
    RegEdit control(program.hive);
    QStringList before = allHolding("576", "2144");
    if (restartedLog) {
        // A commit of one value, then a save, both folded into the file by another program:
        // the next save writes a new header and its frames over them.
        program.probe.setString(tuning::bindingKeyPath(2), tuning::mtuValueName(), "999");
        QCOMPARE(saveWith(control, "1100", "4240"), QString());
        before = allHolding("1100", "4240");
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // Read first: a connection finds the log when it first reads.
        QCOMPARE(
            sqlite3_exec(other, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr),
            SQLITE_OK);
        int logFrames = -1;
        int folded = -2;
        QCOMPARE(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                           &folded),
                 SQLITE_OK);
        sqlite3_close(other);
        QVERIFY(logFrames > 0);
        QCOMPARE(folded, logFrames);
    }
    const QList<powercut::FileAtStart> files = {
        {path, readFile(path), QByteArray()},
        {logPath, readFile(logPath), restartedLog ? QByteArray() : removedLog}};
    std::vector<disk::Operation> operations;
    {
        const disk::Recording recording;
        if (!restartedLog) {
            program.hive.prepareForCalls();
        }
        const disk::ActivityScope scope;
        QCOMPARE(saveWith(control, "1500", "5840"), QString());
        // A header over frames that count until it lands is synced before the frames.
        QCOMPARE(scope.sinceStart().syncs, std::uint64_t(restartedLog ? 2 : 1));
        operations = recording.operations();
    }
    const QStringList after = allHolding("1500", "5840");
    const QList<powercut::State> states = powercut::statesOf(operations, files);
    QVERIFY(states.size() > 1);
    QSet<QStringList> found;
    for (const powercut::State& state : states) {
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath("registry.db");
        QVERIFY(writeFile(copy, state.contents[0]));
        QVERIFY(writeFile(copy + "-wal", state.contents[1]));
        HiveRegistry hive(copy);
        RegistryProbe probe(hive);
        const QStringList seen = seenBy(probe);
        QVERIFY2(seen == before || seen == after, qPrintable(state.where + ": " + seen.join(' ')));
        QStringList problems;
        QVERIFY2(hive.checkThoroughly(&problems) == kErrorSuccess,
                 qPrintable(state.where + ": " + problems.join(' ')));
        found.insert(seen);
    }
    // The last state is the save's, made durable by its commit.
    QCOMPARE(found, (QSet<QStringList>{before, after}));
}

void TestSaveCommit::unchangedSaveWritesNothing_data() {
    QTest::addColumn<bool>("sameProgram");
    QTest::newRow("the same program saves again") << true;
    QTest::newRow("a program started later saves the same") << false;
}

void TestSaveCommit::unchangedSaveWritesNothing() {
    QFETCH(bool, sameProgram);
    TempHive hive;
    hive.setString(tuning::bindingKeyPath(2), "DriverDesc", "TCP/IP");
    RegEdit first(hive.registry());
    QCOMPARE(saveWith(first, "1450", "5640"), QString());

    OtherProgram later(hive.path());
    RegEdit control(sameProgram ? hive.registry() : later.hive);
    const disk::ActivityScope scope;
    QCOMPARE(saveWith(control, "1450", "5640"), QString());
    const disk::Activity did = scope.sinceStart();
    QCOMPARE(did.writes, std::uint64_t(0));
    QCOMPARE(did.syncs, std::uint64_t(0));
    QCOMPARE(seenBy(hive), allHolding("1450", "5640"));
    QCOMPARE(hive.stringAt(tuning::bindingKeyPath(2), "DriverDesc"), QStringLiteral("TCP/IP"));

    // One value that differs is written, and only that costs a commit (and, for a program
    // that has not committed before, the one sync of the log's folder).
    hive.setString(tuning::bindingKeyPath(5), tuning::mtuValueName(), "other");
    const disk::ActivityScope second;
    QCOMPARE(saveWith(control, "1450", "5640"), QString());
    QCOMPARE(second.sinceStart().syncs, std::uint64_t(sameProgram ? 1 : 2));
    QCOMPARE(seenBy(hive), allHolding("1450", "5640"));
}

void TestSaveCommit::saveAfterTheKeysChangedBetweenSaves_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("another program deletes the keys and makes them again") << "remake";
    QTest::newRow("another program denies a key") << "deny";
    QTest::newRow("the same program deletes the keys") << "delete here";
    QTest::newRow("the same program makes the keys in a write it takes back") << "taken back";
}

// A program saves, the keys change under it, and it saves again: the second save lands in the
// keys there now (or is refused at the denied one), never in rows the first save found.
void TestSaveCommit::saveAfterTheKeysChangedBetweenSaves() {
    QFETCH(QString, change);
    TempHive hive;
    // The keys are there before the first save, which finds every one of them.
    fillTuningLocations(hive, "old", "oldrwin");
    OtherProgram program(hive.path());
    RegEdit control(program.hive);
    QCOMPARE(saveWith(control, "1450", "5640"), QString());

    const QString classKey = QStringLiteral("System\\CurrentControlSet\\Services\\Class");
    QString expected;
    if (change == "remake" || change == "deny") {
        HiveRegistry other(hive.path());
        QCOMPARE(other.deleteTree(kHkeyLocalMachine, classKey), kErrorSuccess);
        if (change == "deny") {
            QCOMPARE(other.setDenied(kHkeyLocalMachine, tuning::bindingKeyPath(1), true),
                     kErrorSuccess);
            expected = QStringLiteral(
                "Cannot create or open key HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\"
                "Services\\Class\\NetTrans\\0001: Access is denied.");
        } else {
            RegKey key = 0;
            QCOMPARE(
                other.createKey(kHkeyLocalMachine, tuning::bindingKeyPath(3), kKeyAllAccess, &key),
                kErrorSuccess);
            other.closeKey(key);
        }
    } else if (change == "delete here") {
        QCOMPARE(program.hive.deleteTree(kHkeyLocalMachine, classKey), kErrorSuccess);
    } else {
        QCOMPARE(program.hive.deleteTree(kHkeyLocalMachine, classKey), kErrorSuccess);
        const RegStatus status = program.hive.transact([&] {
            RegKey key = 0;
            for (const int n : tuning::kSaveBindingOrder) {
                if (program.hive.createKey(kHkeyLocalMachine, tuning::bindingKeyPath(n),
                                           kKeyAllAccess, &key) != kErrorSuccess) {
                    return kErrorInvalidParameter;
                }
                program.hive.closeKey(key);
            }
            return kErrorAccessDenied;
        });
        QCOMPARE(status, kErrorAccessDenied);
        QVERIFY(!hive.keyExists(tuning::bindingKeyPath(2)));
    }

    QCOMPARE(saveWith(control, "576", "2144"), expected);
    OtherProgram later(hive.path());
    if (change == "deny") {
        // The save stopped at the denied key; the one before it holds the new text.
        QCOMPARE(later.probe.stringAt(tuning::bindingKeyPath(2), tuning::mtuValueName()),
                 QStringLiteral("576"));
        QCOMPARE(later.probe.stringAt(tuning::bindingKeyPath(1), tuning::mtuValueName()),
                 QString());
        return;
    }
    QCOMPARE(seenBy(later.probe), allHolding("576", "2144"));
    QStringList problems;
    QCOMPARE(later.hive.checkThoroughly(&problems), kErrorSuccess);
}

QTEST_GUILESS_MAIN(TestSaveCommit)
#include "test_save_commit.moc"
