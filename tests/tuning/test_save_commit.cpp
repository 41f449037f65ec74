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

// The syncs of one commit in the hive's journal mode: the journal's pages, its header with their
// count, its folder once it is made, the file, and the folder once the journal is removed.
constexpr std::uint64_t kCommitSyncs = 5;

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
    void saveCostsOneCommit_data();
    void saveCostsOneCommit();
    void firstSaveOnAFreshHiveCostsTwoCommits();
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

void TestSaveCommit::saveCostsOneCommit_data() {
    QTest::addColumn<bool>("keysExist");
    QTest::newRow("every key there, other values in them") << true;
    QTest::newRow("the keys missing on a hive that exists") << false;
}

void TestSaveCommit::saveCostsOneCommit() {
    QFETCH(bool, keysExist);
    TempHive hive;
    if (keysExist) {
        fillTuningLocations(hive, "old", "oldrwin");
    } else {
        hive.setString("Software\\Other", "Name", "text");
    }
    // A program started afresh on the file, as each start of pacetune is: every save, the first
    // too, costs the syncs of one commit.
    OtherProgram program(hive.path());
    RegEdit control(program.hive);
    for (const auto& [mtu, rwin] :
         {std::pair{"1450", "5640"}, std::pair{"576", "2144"}, std::pair{"1500", "5840"}}) {
        const disk::ActivityScope scope;
        QCOMPARE(saveWith(control, mtu, rwin), QString());
        const disk::Activity did = scope.sinceStart();
        QCOMPARE(did.syncs, kCommitSyncs);
        QVERIFY(did.writes > 0);
        QCOMPARE(seenBy(hive), allHolding(mtu, rwin));
    }
}

void TestSaveCommit::firstSaveOnAFreshHiveCostsTwoCommits() {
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
    // Creating the file (its folder synced once more for the new name), and the save's commit.
    QVERIFY2(did.syncs <= 2 * kCommitSyncs + 1,
             qPrintable(QStringLiteral("%1 syncs").arg(did.syncs)));
    OtherProgram later(path);
    QCOMPARE(seenBy(later.probe), allHolding("1450", "5640"));
}

void TestSaveCommit::powerCutInASaveLeavesTheOldOrTheNewValues_data() {
    QTest::addColumn<bool>("laterSave");
    QTest::newRow("the first save of a program") << false;
    QTest::newRow("a later save of the same program") << true;
}

// Every state a power cut may leave the hive and its journal in, at any moment of the save,
// opens to the values before the save or to the saved ones, and passes the full check.
void TestSaveCommit::powerCutInASaveLeavesTheOldOrTheNewValues() {
    QFETCH(bool, laterSave);
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    const QString journalPath = path + "-journal";
    {
        HiveRegistry earliest(path);
        // Text beside each value, so that the seven lie in pages of their own and a save
        // writes several pages.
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
    }
    OtherProgram program(path);
    RegEdit control(program.hive);
    program.hive.prepareForCalls();
    QStringList before = allHolding("1450", "5640");
    if (laterSave) {
        QCOMPARE(saveWith(control, "1100", "4240"), QString());
        before = allHolding("1100", "4240");
    }
    QVERIFY(!QFile::exists(journalPath));
    const QList<powercut::FileAtStart> files = {{path, readFile(path), QByteArray()},
                                                {journalPath, QByteArray(), QByteArray()}};
    std::vector<disk::Operation> operations;
    {
        const disk::Recording recording;
        const disk::ActivityScope scope;
        QCOMPARE(saveWith(control, "1500", "5840"), QString());
        QCOMPARE(scope.sinceStart().syncs, kCommitSyncs);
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
        if (!state.contents[1].isEmpty()) {
            QVERIFY(writeFile(copy + "-journal", state.contents[1]));
        }
        HiveRegistry hive(copy);
        RegistryProbe probe(hive);
        const QStringList seen = seenBy(probe);
        QVERIFY2(seen == before || seen == after, qPrintable(state.where + ": " + seen.join(' ')));
        // Once the save is reported done, a cut leaves it whatever is still on its way.
        if (state.where.startsWith(QLatin1String("cut after the last"))) {
            QVERIFY2(seen == after, qPrintable(state.where + ": " + seen.join(' ')));
        }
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

    // One value that differs is written, and only that costs a commit.
    hive.setString(tuning::bindingKeyPath(5), tuning::mtuValueName(), "other");
    const disk::ActivityScope second;
    QCOMPARE(saveWith(control, "1450", "5640"), QString());
    QCOMPARE(second.sinceStart().syncs, kCommitSyncs);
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
