// SPDX-License-Identifier: MIT
// The hive file whole on its own: a copy taken while programs have it open holds every confirmed
// write, a file put in its place (renamed or copied over) is what every program reads and writes
// from then on, side files removed by another program cost nothing, a setting that cannot be
// made fails the open naming it, only damage is called damage, a file opened to read is left as
// it is, and a full key counter says so. The hive's file layer leaves SQLite's own alone.
#include "TestFiles.h"

#include "platform/registry/HiveRegistry.h"
#include "platform/registry/hive/HiveConnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <vector>

#include <cstdio>

#include <unistd.h>

using namespace platform;

namespace {

RegStatus writeString(HiveRegistry& hive, const QString& key, const QString& text) {
    RegKey handle = 0;
    RegStatus status = hive.createKey(kHkeyLocalMachine, key, kKeyAllAccess, &handle);
    if (status == kErrorSuccess) {
        status = hive.setString(handle, QStringLiteral("v"), text);
        hive.closeKey(handle);
    }
    return status;
}

QString readString(HiveRegistry& hive, const QString& key) {
    RegKey handle = 0;
    if (hive.openKey(kHkeyLocalMachine, key, 0, kKeyRead, &handle) != kErrorSuccess) {
        return QString();
    }
    RegValue value;
    const RegStatus status = hive.queryValue(handle, QStringLiteral("v"), &value);
    hive.closeKey(handle);
    return status == kErrorSuccess ? decodeRegString(value.data) : QString();
}

// What a program that opens the file at path only to read finds under key.
QString readOnly(const QString& path, const QString& key) {
    HiveRegistry hive(path);
    return hive.openReadOnly() == kErrorSuccess ? readString(hive, key) : QString();
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool runSql(const QString& path, const char* sql, sqlite3** keep = nullptr) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (keep && ok) {
        *keep = db;
    } else {
        sqlite3_close(db);
    }
    return ok;
}

}  // namespace

class TestHiveWhole : public QObject {
    Q_OBJECT

private slots:
    // First: it looks at SQLite's unix layer before any hive was opened in this process.
    void fileLayerLeavesSqlitesOwnAlone();
    void fileAloneHoldsEveryConfirmedWrite_data();
    void fileAloneHoldsEveryConfirmedWrite();
    void filePutInPlaceIsTakenWhole_data();
    void filePutInPlaceIsTakenWhole();
    void journalOfAFileMovedAwayIsNotPlayedIntoTheNewOne();
    void settingThatCannotBeMadeFailsTheOpen();
    void onlyDamageIsCalledDamaged_data();
    void onlyDamageIsCalledDamaged();
    void readingASavedFileLeavesItAsItIs_data();
    void readingASavedFileLeavesItAsItIs();
    void usedUpKeyNumbersAreSaidSo();
};

void TestHiveWhole::fileLayerLeavesSqlitesOwnAlone() {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    QVERIFY(unix);
    const char* calls[] = {"open", "openDirectory", "lstat"};
    std::vector<sqlite3_syscall_ptr> before;
    for (const char* call : calls) {
        before.push_back(unix->xGetSystemCall(unix, call));
    }
    QTemporaryDir dir;
    HiveRegistry hive(dir.filePath("registry.db"));
    QCOMPARE(writeString(hive, "Soft\\A", "1"), kErrorSuccess);
    for (std::size_t i = 0; i < before.size(); ++i) {
        QVERIFY2(unix->xGetSystemCall(unix, calls[i]) == before[i], calls[i]);
    }
    // The default layer is still SQLite's own.
    QCOMPARE(QByteArray(sqlite3_vfs_find(nullptr)->zName), QByteArray("unix"));
}

void TestHiveWhole::fileAloneHoldsEveryConfirmedWrite_data() {
    QTest::addColumn<bool>("removeSideFiles");
    QTest::newRow("a copy taken while the program runs") << false;
    QTest::newRow("the side files removed while it runs, then a write") << true;
}

void TestHiveWhole::fileAloneHoldsEveryConfirmedWrite() {
    QFETCH(bool, removeSideFiles);
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    const QString backup = dir.filePath("backup.db");
    HiveRegistry window(path);
    QCOMPARE(writeString(window, "Stack", "1000"), kErrorSuccess);
    QCOMPARE(writeString(window, "Stack", "5840"), kErrorSuccess);
    QString expected = QStringLiteral("5840");
    if (removeSideFiles) {
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            QFile::remove(path + suffix);
        }
        QCOMPARE(writeString(window, "Stack", "7300"), kErrorSuccess);
        expected = QStringLiteral("7300");
    }
    // While the program still has the hive open, the file by itself, as any backup tool copies
    // it, holds the last confirmed write.
    QVERIFY(QFile::copy(path, backup));
    QCOMPARE(filesIn(dir.path()), (QStringList{"backup.db", "registry.db"}));
    QCOMPARE(readOnly(backup, "Stack"), expected);
    QCOMPARE(readString(window, "Stack"), expected);
}

void TestHiveWhole::filePutInPlaceIsTakenWhole_data() {
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<int>("programs");
    for (const int programs : {1, 2, 3}) {
        QTest::addRow("renamed over, %d programs", programs) << true << programs;
        QTest::addRow("copied over, %d programs", programs) << false << programs;
    }
}

void TestHiveWhole::filePutInPlaceIsTakenWhole() {
    QFETCH(bool, renamed);
    QFETCH(int, programs);
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    const QString backup = dir.filePath("backup.db");
    {
        // The backup: a hive with as many commits as the one it replaces will have, so that
        // even the change counters in their headers match.
        HiveRegistry saved(backup);
        QCOMPARE(writeString(saved, "FromBackup", "b"), kErrorSuccess);
        for (int i = 1; i < programs; ++i) {
            QCOMPARE(writeString(saved, "FromBackup", "b"), kErrorSuccess);
        }
    }
    std::vector<std::unique_ptr<HiveRegistry>> open;
    for (int i = 0; i < programs; ++i) {
        open.push_back(std::make_unique<HiveRegistry>(path));
        QCOMPARE(writeString(*open.back(), QStringLiteral("Own%1").arg(i), "x"), kErrorSuccess);
    }
    if (renamed) {
        QCOMPARE(
            std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()),
            0);
    } else {
        QVERIFY(writeFile(path, readFile(backup)));
    }
    for (int i = 0; i < programs; ++i) {
        HiveRegistry& program = *open[std::size_t(i)];
        QCOMPARE(readString(program, "FromBackup"), QStringLiteral("b"));
        QCOMPARE(readString(program, QStringLiteral("Own%1").arg(i)), QString());
        QCOMPARE(writeString(program, QStringLiteral("After%1").arg(i), "y"), kErrorSuccess);
    }
    open.clear();
    // Once every program is gone, the file at the path is the backup with every write reported
    // done since it was put there, and nothing of the file it replaced.
    HiveRegistry later(path);
    QCOMPARE(readString(later, "FromBackup"), QStringLiteral("b"));
    for (int i = 0; i < programs; ++i) {
        QCOMPARE(readString(later, QStringLiteral("After%1").arg(i)), QStringLiteral("y"));
        QCOMPARE(readString(later, QStringLiteral("Own%1").arg(i)), QString());
    }
    QStringList problems;
    QCOMPARE(later.checkThoroughly(&problems), kErrorSuccess);
}

void TestHiveWhole::journalOfAFileMovedAwayIsNotPlayedIntoTheNewOne() {
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    const QString moved = dir.filePath("moved.db");
    const QString backup = dir.filePath("backup.db");
    {
        HiveRegistry saved(backup);
        QCOMPARE(writeString(saved, "FromBackup", "b"), kErrorSuccess);
    }
    {
        HiveRegistry hive(path);
        QCOMPARE(writeString(hive, "Old", "1"), kErrorSuccess);
    }
    // A write cut off in the middle (its connection never commits) leaves a hot journal that
    // names the file it was made for.
    {
        HiveRegistry writer(path);
        QCOMPARE(writer.open(), kErrorSuccess);
        RegKey key = 0;
        QCOMPARE(writer.openKey(kHkeyLocalMachine, "Old", 0, kKeyAllAccess, &key), kErrorSuccess);
        const RegStatus status = writer.transact([&] {
            const RegStatus set = writer.setString(key, "v", QString(5000, QLatin1Char('n')));
            if (set == kErrorSuccess) {
                // What a crash leaves: the journal (kept by a second name when the write is
                // taken back).
                ::link(QFile::encodeName(path + "-journal").constData(),
                       QFile::encodeName(dir.filePath("journal.copy")).constData());
            }
            return kErrorInvalidParameter;
        });
        QCOMPARE(status, kErrorInvalidParameter);
        writer.closeKey(key);
    }
    QVERIFY(QFileInfo(dir.filePath("journal.copy")).size() > 0);
    // The file moves away and the backup is put in its place; the journal stays at the path.
    QCOMPARE(std::rename(QFile::encodeName(path).constData(), QFile::encodeName(moved).constData()),
             0);
    QCOMPARE(
        std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()), 0);
    QVERIFY(QFile::rename(dir.filePath("journal.copy"), path + "-journal"));
    const QByteArray before = readFile(path);
    {
        HiveRegistry hive(path);
        const RegStatus status = hive.open();
        QCOMPARE(status, kErrorRegistryIoFailed);
        QVERIFY2(hive.describeStatus(status).contains("moved away"),
                 qPrintable(hive.describeStatus(status)));
    }
    QCOMPARE(readFile(path), before);
    QVERIFY(QFile::remove(path + "-journal"));
    QCOMPARE(readOnly(path, "FromBackup"), QStringLiteral("b"));
}

void TestHiveWhole::settingThatCannotBeMadeFailsTheOpen() {
    // A hive an older version left in the write-ahead log's mode, held open by such a program:
    // the switch to the journal needs the file to itself, and cannot be made.
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    {
        HiveRegistry hive(path);
        QCOMPARE(writeString(hive, "Soft\\A", "1"), kErrorSuccess);
    }
    QVERIFY(runSql(path, "PRAGMA journal_mode = WAL"));
    sqlite3* older = nullptr;
    QVERIFY(runSql(path, "BEGIN; SELECT count(*) FROM keys;", &older));
    {
        HiveRegistry hive(path);
        hive.setLockWait(50);
        const RegStatus status = hive.open();
        QCOMPARE(status, kErrorRegistryIoFailed);
        QVERIFY2(hive.describeStatus(status).contains("journal_mode"),
                 qPrintable(hive.describeStatus(status)));
    }
    sqlite3_exec(older, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(older);
    // Once that program is gone, the next program switches the file over and writes.
    HiveRegistry hive(path);
    QCOMPARE(writeString(hive, "Soft\\A", "2"), kErrorSuccess);
    QCOMPARE(readOnly(path, "Soft\\A"), QStringLiteral("2"));
}

void TestHiveWhole::onlyDamageIsCalledDamaged_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<RegStatus>("status");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("corrupt") << SQLITE_CORRUPT << kErrorBadDatabase << true;
    QTest::newRow("not a database") << SQLITE_NOTADB << kErrorBadDatabase << true;
    QTest::newRow("busy") << SQLITE_BUSY << kErrorRegistryIoFailed << false;
    QTest::newRow("interrupted") << SQLITE_INTERRUPT << kErrorRegistryIoFailed << false;
    QTest::newRow("constraint") << SQLITE_CONSTRAINT_UNIQUE << kErrorRegistryIoFailed << false;
    QTest::newRow("error") << SQLITE_ERROR << kErrorRegistryIoFailed << false;
    QTest::newRow("mismatch") << SQLITE_MISMATCH << kErrorRegistryIoFailed << false;
}

void TestHiveWhole::onlyDamageIsCalledDamaged() {
    QFETCH(int, code);
    QFETCH(RegStatus, status);
    QFETCH(bool, damaged);
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    {
        HiveRegistry hive(path);
        QCOMPARE(writeString(hive, "Soft\\A", "1"), kErrorSuccess);
    }
    HiveConnection connection(path);
    QCOMPARE(connection.open(QFile::encodeName(path), false), kErrorSuccess);
    QCOMPARE(connection.configure(), kErrorSuccess);
    QCOMPARE(connection.sqlFailure(code), status);
    QCOMPARE(connection.foundDamage(), damaged);
    QVERIFY(connection.lastError().contains(path));
    connection.close();
    // A sound file is not refused after any of them: the next call works.
    HiveRegistry hive(path);
    QCOMPARE(readString(hive, "Soft\\A"), QStringLiteral("1"));
}

void TestHiveWhole::readingASavedFileLeavesItAsItIs_data() {
    QTest::addColumn<bool>("olderLogMode");
    QTest::newRow("a saved hive") << false;
    QTest::newRow("one an older version left in the write-ahead log's mode") << true;
}

void TestHiveWhole::readingASavedFileLeavesItAsItIs() {
    QFETCH(bool, olderLogMode);
    QTemporaryDir dir;
    const QString path = dir.filePath("saved.hive");
    {
        HiveRegistry hive(path);
        QCOMPARE(writeString(hive, "Soft\\A", "1"), kErrorSuccess);
    }
    if (olderLogMode) {
        QVERIFY(runSql(path, "PRAGMA journal_mode = WAL"));
    }
    const QByteArray before = readFile(path);
    const QStringList files = filesIn(dir.path());
    // A folder that may be read but not written (for root, the mode does not hold; the suite's
    // run as an ordinary user sees it).
    const QFileDevice::Permissions mode = QFile::permissions(dir.path());
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        HiveRegistry saved(path);
        QCOMPARE(saved.openReadOnly(), kErrorSuccess);
        QStringList problems;
        QCOMPARE(saved.checkThoroughly(&problems), kErrorSuccess);
        QCOMPARE(readString(saved, "Soft\\A"), QStringLiteral("1"));
        // Nothing is written to it, and nothing beside it.
        QCOMPARE(saved.deleteTree(kHkeyLocalMachine, "Soft"), kErrorAccessDenied);
        QCOMPARE(filesIn(dir.path()), files);
    }
    QVERIFY(QFile::setPermissions(dir.path(), mode));
    QCOMPARE(readFile(path), before);
    QCOMPARE(filesIn(dir.path()), files);
}

void TestHiveWhole::usedUpKeyNumbersAreSaidSo() {
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    {
        HiveRegistry hive(path);
        QCOMPARE(writeString(hive, "Soft\\A", "1"), kErrorSuccess);
    }
    QVERIFY(runSql(path,
                   "UPDATE sqlite_sequence SET seq = 9223372036854775807 "
                   "WHERE name = 'keys'"));
    HiveRegistry hive(path);
    RegKey key = 0;
    const RegStatus status = hive.createKey(kHkeyLocalMachine, "Soft\\B", kKeyAllAccess, &key);
    QCOMPARE(status, kErrorRegistryIoFailed);
    const QString said = hive.describeStatus(status);
    QVERIFY2(said.contains("used up its key numbers") && !said.contains("disk is full"),
             qPrintable(said));
    // Keys there still take values, and the check says what is full.
    QCOMPARE(writeString(hive, "Soft\\A", "2"), kErrorSuccess);
    QStringList problems;
    QCOMPARE(hive.checkThoroughly(&problems), kErrorRegistryIoFailed);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().contains("used up its key numbers"), qPrintable(problems.first()));
}

QTEST_GUILESS_MAIN(TestHiveWhole)
#include "tst_hivewhole.moc"
