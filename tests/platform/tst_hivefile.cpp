// SPDX-License-Identifier: MIT
#include "TempHive.h"
#include "TestFiles.h"

#include "platform/registry/HiveRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <climits>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

// The hive and the file under it: files replaced or damaged behind its back, files that are
// not files, reads that must see one state, names and values at the edges of what it stores,
// and a write lock that another program keeps.
namespace {

// Text goes through encodeRegString to become the stored bytes; the checks turn it back with
// decodeRegString.
RegValue sz(const QString& text) {
    return RegValue{kRegSz, encodeRegString(text)};
}

// Goes to the file through SQLite directly and past HiveRegistry, so a test can act as another
// program. A failed open skips the statement. The close is reached on both paths, because SQLite
// can hand out a handle even when opening fails, and closing a null one does nothing.
bool runSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A hive of its own at path holding HKLM\Soft\<name> = value, closed again.
bool makeHive(const QString& path, const QString& name, const QString& value) {
    // The object lives only for this call, so the hive is closed on return. Calling it again with
    // the same path adds another key beside the earlier ones.
    HiveRegistry hive(path);
    RegKey key = 0;
    if (hive.createKey(kHkeyLocalMachine, QStringLiteral("Soft\\") + name, kKeyAllAccess, &key)) {
        return false;
    }
    const bool ok = hive.setString(key, QStringLiteral("v"), value) == kErrorSuccess;
    hive.closeKey(key);
    return ok;
}

// The value as a fresh reader of the file finds it, or a null text.
QString readAfresh(const QString& path, const QString& key) {
    // A new object for each read, so that nothing the tested object keeps in memory can answer in
    // place of the file. A missing key and a missing value both give the null text.
    HiveRegistry hive(path);
    RegKey handle = 0;
    if (hive.openKey(kHkeyLocalMachine, key, 0, kKeyRead, &handle)) {
        return QString();
    }
    RegValue value;
    const RegStatus status = hive.queryValue(handle, QStringLiteral("v"), &value);
    hive.closeKey(handle);
    return status == kErrorSuccess ? decodeRegString(value.data) : QString();
}

// Changes one byte of the index of key names where it holds the folded name, so that the
// index no longer finds that key while every page still looks well made.
bool damageNameIndex(const QString& path, const QByteArray& folded) {
    sqlite3* db = nullptr;
    QList<qint64> pages;
    qint64 pageSize = 0;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    // dbstat has a row for each page of the index, which tells where in the file its bytes lie.
    // The page size is read along with it and not assumed.
    sqlite3_prepare_v2(db,
                       "SELECT pageno, (SELECT page_size FROM pragma_page_size) FROM dbstat "
                       "WHERE name = 'keys_children'",
                       -1, &statement, nullptr);
    // The statement stays null if it could not be prepared, for instance by an SQLite built
    // without dbstat. No pages are then collected and the function returns false.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        pages.append(sqlite3_column_int64(statement, 0));
        pageSize = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
    // Moves what is still in the write-ahead log into the main file and empties the log. The byte
    // is changed in the main file, and a newer copy of the page in the log would hide the change.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QByteArray bytes = readFile(path);
    for (const qint64 page : pages) {
        // SQLite counts pages from 1: with pages of 4096 bytes, page 3 starts at offset 8192.
        const qsizetype start = (page - 1) * pageSize;
        const qsizetype at = bytes.indexOf(folded, start);
        // indexOf searches on to the end of the file, so a hit may lie in a later page that
        // belongs to something else, such as the table. Only a name that lies wholly inside this
        // index page counts.
        if (at >= 0 && at + folded.size() <= start + pageSize) {
            // The length stays the same, so the layout of the page does too: ALPHA becomes ALPHZ.
            // The name passed in must not end in Z already, or nothing would change.
            bytes[at + folded.size() - 1] = 'Z';
            return writeFile(path, bytes);
        }
    }
    return false;
}

// Hidden entries are listed too, so that a leftover starting with a dot is noticed, and folders as
// well as files. Sorting by name lets the result be compared with a fixed list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}  // namespace

// Each test works in a temporary folder of its own and shares no state with the others. The usual
// course is to make a sound hive, change the file past the tested object with writeFile, runSql or
// an SQLite connection of its own, then call HiveRegistry and compare the status, the explanation
// and often the bytes of the file. Where a write must be refused, the unchanged bytes are the real
// proof, as a status alone would not show a partial write.
class TestHiveFile : public QObject {
    Q_OBJECT

private slots:
    void replacedFileIsFollowed_data();
    void replacedFileIsFollowed();
    void damagedIndexIsNeverWritten();
    void damageFoundLaterStopsWriting();
    void damageSqliteMeetsStopsWriting();
    void notARegularFileIsRefusedAtOnce_data();
    void notARegularFileIsRefusedAtOnce();
    void oddPathsLeaveNothingBehind_data();
    void oddPathsLeaveNothingBehind();
    void halfMadeHiveIsFinished();
    void openIfExistsCreatesNothing();
    void prepareForCallsOpensOnlyWhatIsThere();
    void snapshotReadsOneState();
    void enumerationFollowsChanges();
    void loneSurrogatesStayApart();
    void valuesBeyondTheLimitAreRefused();
    void lockHeldElsewhereEndsTheWaitSoon();
    void holdsFileKnowsTheHiveAndItsSideFiles();
    void keysInACircleEndTheCall();
};

// Each row is a list of steps split at ", " and run in that order. The text before the row is only
// its name in the output.
void TestHiveFile::replacedFileIsFollowed_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("moved over, as a restored backup") << "replace";
    QTest::newRow("deleted") << "delete";
    QTest::newRow("deleted, written, then a backup put back") << "delete, write, replace";
}

void TestHiveFile::replacedFileIsFollowed() {
    QFETCH(QString, how);
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    const QString backup = hive.dirPath() + QStringLiteral("/backup.db");
    // Made before any step, as the replacing step moves this file away. A row can therefore
    // replace only once.
    QVERIFY(makeHive(backup, QStringLiteral("FromBackup"), QStringLiteral("b")));
    hive.setString(QStringLiteral("Soft\\Saved"), QStringLiteral("v"), QStringLiteral("1"));
    RegKey old = 0;
    // Opened before the steps and kept through them, so that it belongs to the file that goes
    // away.
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Soft\\Saved", 0, kKeyAllAccess, &old), kErrorSuccess);

    for (const QString& step : how.split(QStringLiteral(", "))) {
        if (step == QLatin1String("replace")) {
            // rename() puts the backup at the path in one step, while whoever has the former file
            // open keeps that one. An object that trusted its open connection would go on saving
            // into a file no longer at any path.
            QCOMPARE(::rename(QFile::encodeName(backup).constData(),
                              QFile::encodeName(hive.path()).constData()),
                     0);
        } else if (step == QLatin1String("delete")) {
            QVERIFY(QFile::remove(hive.path()));
        } else {
            hive.setString(QStringLiteral("Soft\\Between"), QStringLiteral("v"),
                           QStringLiteral("x"));
        }
    }
    // The next save lands in what is at the path now, and so do the ones after it.
    for (const QString& text : {QStringLiteral("2"), QStringLiteral("3")}) {
        hive.setString(QStringLiteral("Soft\\Saved"), QStringLiteral("v"), text);
        QCOMPARE(readAfresh(hive.path(), QStringLiteral("Soft\\Saved")), text);
    }
    // Shows which file is at the path: the key from the backup is there when the last step put the
    // backup in place, and absent after a mere deletion.
    QCOMPARE(readAfresh(hive.path(), QStringLiteral("Soft\\FromBackup")),
             how.endsWith(QLatin1String("replace")) ? QStringLiteral("b") : QString());
    // A handle into the file that went away names no key of this one.
    QCOMPARE(reg.setValue(old, "v", sz("4")), kErrorKeyDeleted);
    reg.closeKey(old);
    // Still "3" and not "4": the old handle was not taken for a key of the new file that happens
    // to sit in the same place.
    QCOMPARE(readAfresh(hive.path(), QStringLiteral("Soft\\Saved")), QStringLiteral("3"));
}

// A hive this small gets the full check when it is opened, so the very first call already refuses.
void TestHiveFile::damagedIndexIsNeverWritten() {
    TempHive hive;
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        QVERIFY(makeHive(hive.path(), QLatin1String(name), QStringLiteral("1")));
    }
    // The index now holds ALPHZ where the row says ALPHA. A createKey that trusted it would not
    // find Alpha and would add a second key of that name.
    QVERIFY(damageNameIndex(hive.path(), "ALPHA"));
    // Taken after the damage, so the comparison at the end covers only what the registry does.
    const QByteArray before = readFile(hive.path());

    HiveRegistry& reg = hive.registry();
    RegKey key = 0;
    QCOMPARE(reg.createKey(kHkeyLocalMachine, "Soft\\Alpha", kKeyAllAccess, &key),
             kErrorBadDatabase);
    // This write goes to the root and has nothing to do with the damaged entry; the hive is
    // refused as a whole.
    QCOMPARE(reg.setValue(kHkeyLocalMachine, "w", sz("3")), kErrorBadDatabase);
    const QString description = reg.describeStatus(kErrorBadDatabase);
    QVERIFY2(description.contains(QStringLiteral("is damaged")) &&
                 description.contains(QStringLiteral("missing from index")),
             qPrintable(description));
    QCOMPARE(readFile(hive.path()), before);
}

void TestHiveFile::damageFoundLaterStopsWriting() {
    // Too large for the full check at every open: opening works, the thorough check finds the
    // damage, and from then on nothing is written until the file changes.
    TempHive hive;
    QVERIFY(makeHive(hive.path(), QStringLiteral("Alpha"), QStringLiteral("1")));
    // The value alone is as large as the limit, and the other pages come on top, so the file is
    // sure to exceed it.
    hive.setValue(QStringLiteral("Filler"), QStringLiteral("big"),
                  RegValue{kRegBinary, QByteArray(HiveRegistry::kFullCheckAtOpenBytes, 'f')});
    HiveRegistry reg(hive.path());
    QVERIFY(damageNameIndex(hive.path(), "ALPHA"));
    const QByteArray before = readFile(hive.path());

    QCOMPARE(reg.open(), kErrorSuccess);
    QStringList problems;
    QCOMPARE(reg.checkThoroughly(&problems), kErrorBadDatabase);
    QVERIFY2(problems.join(' ').contains(QStringLiteral("missing from index")),
             qPrintable(problems.join(' ')));
    // The finding is remembered: this write would not meet the damage by itself.
    QCOMPARE(reg.setValue(kHkeyLocalMachine, "w", sz("3")), kErrorBadDatabase);
    RegKey key = 0;
    QCOMPARE(reg.createKey(kHkeyLocalMachine, "Soft\\Alpha", kKeyAllAccess, &key),
             kErrorBadDatabase);
    QCOMPARE(readFile(hive.path()), before);

    // A sound file put in its place is used again.
    QVERIFY(QFile::remove(hive.path()));
    QCOMPARE(reg.setValue(kHkeyLocalMachine, "w", sz("3")), kErrorSuccess);
    QCOMPARE(reg.checkThoroughly(&problems), kErrorSuccess);
    QVERIFY(problems.isEmpty());
}

void TestHiveFile::damageSqliteMeetsStopsWriting() {
    // A large hive whose value pages are scrambled opens; the first call that reads them finds
    // the damage, and from then on nothing is written, also where the pages are sound.
    TempHive hive;
    // Three digits with leading zeros, K000 to K299. 200 characters in each value spread the
    // values over many pages and take the file past the size for the full check.
    for (int i = 0; i < 300; ++i) {
        hive.setString(QStringLiteral("Many\\K%1").arg(i, 3, 10, QLatin1Char('0')),
                       QStringLiteral("v"), QString(200, QLatin1Char('v')));
    }
    const QByteArray checkpointed = hive.fileBytes();
    QVERIFY(checkpointed.size() > HiveRegistry::kFullCheckAtOpenBytes);
    QList<qint64> pages;
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(hive.path()).constData(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        // Only leaf pages of the value table are picked. The pages with the keys and their indexes
        // stay sound, so opening the hive and its keys still works and the damage shows up when a
        // value is read.
        sqlite3_prepare_v2(db,
                           "SELECT pageno FROM dbstat WHERE name = 'vals' AND pagetype = 'leaf'",
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            pages.append(sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    QVERIFY(pages.size() > 2);
    QByteArray bytes = checkpointed;
    for (const qint64 page : pages) {
        // Assumes pages of 4096 bytes, so page 5 covers offsets 16384 to 20479. The first byte of
        // the page is among those changed: it tells SQLite the kind of page, and 0x0d for a table
        // leaf becomes 0x57, which is no kind at all.
        for (qsizetype i = (page - 1) * 4096; i < page * 4096; i += 7) {
            bytes[i] = char(bytes[i] ^ 0x5a);
        }
    }
    QVERIFY(writeFile(hive.path(), bytes));

    HiveRegistry reg(hive.path());
    QCOMPARE(reg.open(), kErrorSuccess);
    RegKey many = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Many", 0, kKeyRead, &many), kErrorSuccess);
    RegStatus status = kErrorSuccess;
    // Ends at the first status that is not success, which the check after the loop expects to be
    // the damage. Running through all 300 keys without an error would fail there.
    for (int i = 0; i < 300 && status == kErrorSuccess; ++i) {
        RegKey key = 0;
        status = reg.openKey(many, QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')), 0,
                             kKeyRead, &key);
        RegValue value;
        if (status == kErrorSuccess) {
            status = reg.queryValue(key, "v", &value);
            reg.closeKey(key);
        }
        if (status == kErrorSuccess && decodeRegString(value.data) != QString(200, 'v')) {
            break;  // read wrong without noticing: the checks below then fail
        }
    }
    QCOMPARE(status, kErrorBadDatabase);
    QVERIFY2(reg.lastError().contains(QStringLiteral("is damaged")), qPrintable(reg.lastError()));
    RegKey made = 0;
    // A new key touches the key pages, which are sound, so this refusal comes from what was found
    // before.
    QCOMPARE(reg.createKey(kHkeyLocalMachine, "Other", kKeyAllAccess, &made), kErrorBadDatabase);
    QCOMPARE(reg.setValue(kHkeyLocalMachine, "w", sz("3")), kErrorBadDatabase);
    QCOMPARE(readFile(hive.path()), bytes);
}

void TestHiveFile::notARegularFileIsRefusedAtOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("symlink to a FIFO") << "link";
    QTest::newRow("device") << "device";
}

void TestHiveFile::notARegularFileIsRefusedAtOnce() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("registry.db"));
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    if (kind == QLatin1String("fifo")) {
        path = QFile::decodeName(fifo);
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(QFile::decodeName(fifo), path));
    } else {
        path = QStringLiteral("/dev/null");
    }
    // Refused without opening it: an open of a FIFO with no writer would never return.
    HiveRegistry reg(path);
    QCOMPARE(reg.open(), kErrorRegistryIoFailed);
    RegKey key = 0;
    QCOMPARE(reg.createKey(kHkeyLocalMachine, "A", kKeyAllAccess, &key), kErrorRegistryIoFailed);
    QVERIFY2(reg.lastError().contains(QStringLiteral("is not a regular file")),
             qPrintable(reg.lastError()));
}

void TestHiveFile::oddPathsLeaveNothingBehind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("works");
    QTest::addColumn<QStringList>("left");
    // SQLite gives names that start with a colon a special role, as in :memory:. This one must
    // become an ordinary file that keeps its data.
    QTest::newRow("starts with a colon") << ":x.db" << true << QStringList{":x.db"};
    QTest::newRow("ends in a slash") << "new/" << false << QStringList{};
    QTest::newRow("folder of it ends in a slash") << "new/registry.db/" << false << QStringList{};
    // 5000 characters are beyond what usual file systems take for a name, so the system itself
    // turns the path down.
    QTest::newRow("name too long") << QString(5000, QLatin1Char('n')) << false << QStringList{};
}

void TestHiveFile::oddPathsLeaveNothingBehind() {
    QFETCH(QString, name);
    QFETCH(bool, works);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The names are relative, so the current folder is moved into the empty temporary one and
    // whatever gets created shows up there. The setting holds for the whole process and is put
    // back below.
    QVERIFY(QDir::setCurrent(dir.path()));
    // The pattern matches a single character, so a warning of any text fails the row: a bad path
    // has to be reported by status and lastError, not by a message from Qt.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    {
        // The inner scope closes the hive before the folder is listed. SQLite removes its -wal and
        // -shm files when the last connection closes, so only the hive itself may remain.
        HiveRegistry reg(name);
        QCOMPARE(reg.open(), works ? kErrorSuccess : kErrorRegistryIoFailed);
        if (works) {
            QCOMPARE(reg.setValue(kHkeyLocalMachine, "v", sz("1")), kErrorSuccess);
        } else {
            QVERIFY(!reg.lastError().isEmpty());
        }
    }
    QDir::setCurrent(previous);
    QCOMPARE(filesIn(dir.path()), left);
}

void TestHiveFile::halfMadeHiveIsFinished() {
    // What a creation cut off at any point leaves: an empty file, or an SQLite file that got
    // its header but no tables yet. Either becomes a hive, and nothing else is left around it.
    for (const char* sql : {"", "PRAGMA journal_mode = WAL"}) {
        TempHive hive;
        QVERIFY(writeFile(hive.path(), QByteArray()));
        if (*sql) {
            QVERIFY(runSql(hive.path(), sql));
            QVERIFY(QFileInfo(hive.path()).size() > 0);
        }
        hive.setString(QStringLiteral("A"), QStringLiteral("v"), QStringLiteral("1"));
        QCOMPARE(readAfresh(hive.path(), QStringLiteral("A")), QStringLiteral("1"));
    }
}

void TestHiveFile::openIfExistsCreatesNothing() {
    QTemporaryDir dir;
    // Neither of the two folders exists, so the empty listing below also proves that no folder was
    // made on the way.
    const QString path = dir.filePath(QStringLiteral("not/yet/registry.db"));
    HiveRegistry reg(path);
    QCOMPARE(reg.openIfExists(), kErrorFileNotFound);
    RegKey key = 0;
    QString name;
    // Reading calls must keep to this as well: after openIfExists found nothing, none of them may
    // create the hive just to look into it.
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "A", 0, kKeyRead, &key), kErrorFileNotFound);
    QCOMPARE(reg.enumKey(kHkeyLocalMachine, 0, &name), kErrorFileNotFound);
    QStringList problems;
    QCOMPARE(reg.checkThoroughly(&problems), kErrorFileNotFound);
    QCOMPARE(filesIn(dir.path()), QStringList{});

    // A hive that exists is opened as usual.
    QVERIFY(makeHive(dir.filePath(QStringLiteral("here.db")), QStringLiteral("A"),
                     QStringLiteral("1")));
    HiveRegistry existing(dir.filePath(QStringLiteral("here.db")));
    QCOMPARE(existing.openIfExists(), kErrorSuccess);
    QCOMPARE(existing.openKey(kHkeyLocalMachine, "Soft\\A", 0, kKeyRead, &key), kErrorSuccess);
    existing.closeKey(key);
}

void TestHiveFile::prepareForCallsOpensOnlyWhatIsThere() {
    QTemporaryDir dir;
    RegKey key = 0;
    // Nothing there: nothing is made, and the first write still makes the hive.
    const QString missing = dir.filePath(QStringLiteral("not/yet/registry.db"));
    HiveRegistry later(missing);
    later.prepareForCalls();
    QCOMPARE(filesIn(dir.path()), QStringList{});
    QCOMPARE(later.createKey(kHkeyLocalMachine, "A", kKeyWrite, &key), kErrorSuccess);
    later.closeKey(key);
    QVERIFY(QFileInfo::exists(missing));

    // A hive: open and checked before the first call, which then finds its keys.
    const QString path = dir.filePath(QStringLiteral("here.db"));
    QVERIFY(makeHive(path, QStringLiteral("A"), QStringLiteral("1")));
    HiveRegistry ready(path);
    ready.prepareForCalls();
    QVERIFY(ready.holdsFile(path));
    QCOMPARE(ready.openKey(kHkeyLocalMachine, "Soft\\A", 0, kKeyRead, &key), kErrorSuccess);
    ready.closeKey(key);

    // A file that is not a hive: left as it is, and refused by the first call, with its reason.
    const QString foreign = dir.filePath(QStringLiteral("notes.db"));
    const QByteArray text = "MaxMTU=576\r\n";
    QVERIFY(writeFile(foreign, text));
    HiveRegistry refused(foreign);
    refused.prepareForCalls();
    QCOMPARE(readFile(foreign), text);
    QCOMPARE(refused.createKey(kHkeyLocalMachine, "A", kKeyWrite, &key), kErrorBadDatabase);
    QVERIFY2(refused.lastError().contains(QStringLiteral("is not a pacetune registry hive")),
             qPrintable(refused.lastError()));

    // A hive of before the write-ahead log that another program holds locked: getting ready
    // does not wait for it; the first call does, as calls do, and finds the hive.
    const QString old = dir.filePath(QStringLiteral("old.db"));
    QVERIFY(makeHive(old, QStringLiteral("A"), QStringLiteral("1")));
    QVERIFY(runSql(old, "PRAGMA journal_mode = DELETE;"));
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(old).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    HiveRegistry waiting(old);
    QElapsedTimer timer;
    timer.start();
    waiting.prepareForCalls();
    // It did not wait out the lock: that would take the whole default wait.
    QVERIFY2(timer.elapsed() < HiveRegistry::kDefaultLockWaitMs,
             qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(waiting.lockWait(), HiveRegistry::kDefaultLockWaitMs);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(waiting.openKey(kHkeyLocalMachine, "Soft\\A", 0, kKeyRead, &key), kErrorSuccess);
    waiting.closeKey(key);
}

void TestHiveFile::snapshotReadsOneState() {
    TempHive hive;
    for (int i = 0; i < 5; ++i) {
        hive.setString(QStringLiteral("Tree\\K%1").arg(i), QStringLiteral("v"),
                       QStringLiteral("old"));
    }
    HiveRegistry reader(hive.path());
    HiveRegistry& writer = hive.registry();
    RegKey tree = 0;
    {
        HiveSnapshot snapshot(reader);
        QCOMPARE(snapshot.status(), kErrorSuccess);
        QCOMPARE(reader.openKey(kHkeyLocalMachine, "Tree", 0, kKeyRead, &tree), kErrorSuccess);
        QString name;
        QCOMPARE(reader.enumKey(tree, 0, &name), kErrorSuccess);

        // Another program that would delete the tree meanwhile waits for the reader, up to its
        // lock wait, and then says it stayed locked, having changed nothing.
        writer.setLockWait(100);
        QCOMPARE(writer.deleteTree(kHkeyLocalMachine, "Tree"), kErrorRegistryIoFailed);
        QVERIFY(writer.stayedLocked());
        writer.setLockWait(HiveRegistry::kDefaultLockWaitMs);

        QStringList names{name};
        for (std::uint32_t index = 1; reader.enumKey(tree, index, &name) == kErrorSuccess;
             ++index) {
            names.append(name);
        }
        QCOMPARE(names, (QStringList{"K0", "K1", "K2", "K3", "K4"}));
        RegKey k3 = 0;
        QCOMPARE(reader.openKey(tree, "K3", 0, kKeyRead, &k3), kErrorSuccess);
        RegValue value;
        QCOMPARE(reader.queryValue(k3, "v", &value), kErrorSuccess);
        QCOMPARE(decodeRegString(value.data), QStringLiteral("old"));
        reader.closeKey(k3);
        // Reading only.
        QCOMPARE(reader.setValue(tree, "v", sz("x")), kErrorAccessDenied);
    }
    // Once the reader is done, the write goes in, and the reader sees the file as it is now.
    QCOMPARE(writer.deleteTree(kHkeyLocalMachine, "Tree"), kErrorSuccess);
    RegValue value;
    QCOMPARE(reader.queryValue(tree, "v", &value), kErrorKeyDeleted);
    reader.closeKey(tree);
    QCOMPARE(reader.openKey(kHkeyLocalMachine, "Tree", 0, kKeyRead, &tree), kErrorFileNotFound);
}

void TestHiveFile::enumerationFollowsChanges() {
    // Continuing from where the last call stopped must give what counting from the start
    // gives, also when this or another object changed the key in between.
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    HiveRegistry other(hive.path());
    for (const char* name : {"b", "d", "f"}) {
        hive.createKey(QStringLiteral("List\\") + QLatin1String(name));
    }
    RegKey list = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "List", 0, kKeyAllAccess, &list), kErrorSuccess);
    QString name;
    QCOMPARE(reg.enumKey(list, 0, &name), kErrorSuccess);
    QCOMPARE(name, QStringLiteral("b"));
    // The list is now a, b, d, f, so index 1 is b again. Going on from the remembered place after
    // b would wrongly give d.
    hive.createKey(QStringLiteral("List\\a"));  // through this object
    QCOMPARE(reg.enumKey(list, 1, &name), kErrorSuccess);
    QCOMPARE(name, QStringLiteral("b"));
    RegKey made = 0;
    // Added through the other object, so reg can learn of it only from the file. The list becomes
    // a, b, c, d, f and index 2 is c.
    QCOMPARE(other.createKey(kHkeyLocalMachine, "List\\c", kKeyAllAccess, &made), kErrorSuccess);
    other.closeKey(made);
    QCOMPARE(reg.enumKey(list, 2, &name), kErrorSuccess);
    QCOMPARE(name, QStringLiteral("c"));
    // The same index twice, then a step back to 0: neither is the next one in line, so the
    // remembered place must not be used as if it were.
    QCOMPARE(reg.enumKey(list, 2, &name), kErrorSuccess);
    QCOMPARE(name, QStringLiteral("c"));
    QCOMPARE(reg.enumKey(list, 0, &name), kErrorSuccess);
    QCOMPARE(name, QStringLiteral("a"));
    // Five names end at index 4. Asking past the end must not spoil the place either, as the call
    // for index 4 after it still has to give f.
    QCOMPARE(reg.enumKey(list, 5, &name), kErrorNoMoreItems);
    QCOMPARE(reg.enumKey(list, 4, &name), kErrorSuccess);
    QCOMPARE(name, QStringLiteral("f"));
    QCOMPARE(reg.enumKey(list, 5, &name), kErrorNoMoreItems);
    reg.closeKey(list);
}

// The first two names each end in half of a surrogate pair. A conversion that puts a replacement
// character for such a half would make them the same name, and one would overwrite the other.
void TestHiveFile::loneSurrogatesStayApart() {
    TempHive hive;
    const QString high = QStringLiteral("n") + QChar(0xD800);
    const QString low = QStringLiteral("n") + QChar(0xDC00);
    const QString pair = QStringLiteral("n") + QChar(0xD83D) + QChar(0xDE00);
    for (const QString& name : {high, low, pair}) {
        hive.setString(QStringLiteral("Names"), name, name);
        hive.createKey(QStringLiteral("Names\\") + name);
    }
    // Reads through another object, so the names come from the file and not from what the writing
    // object remembers.
    HiveRegistry fresh(hive.path());
    RegKey key = 0;
    QCOMPARE(fresh.openKey(kHkeyLocalMachine, "Names", 0, kKeyRead, &key), kErrorSuccess);
    QStringList values;
    QStringList keys;
    QString name;
    for (std::uint32_t i = 0; fresh.enumValue(key, i, &name, nullptr) == kErrorSuccess; ++i) {
        values.append(name);
    }
    for (std::uint32_t i = 0; fresh.enumKey(key, i, &name) == kErrorSuccess; ++i) {
        keys.append(name);
    }
    fresh.closeKey(key);
    // In the order of their UTF-8 bytes: D800, DC00, then the pair above both.
    const QStringList expected{high, low, pair};
    QCOMPARE(values, expected);
    QCOMPARE(keys, expected);
    for (const QString& text : expected) {
        QCOMPARE(hive.stringAt(QStringLiteral("Names"), text), text);
        QVERIFY(hive.keyExists(QStringLiteral("Names\\") + text));
    }
}

void TestHiveFile::valuesBeyondTheLimitAreRefused() {
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    hive.setString(QStringLiteral("Sizes"), QStringLiteral("v"), QStringLiteral("kept"));
    RegKey key = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Sizes", 0, kKeyAllAccess, &key), kErrorSuccess);
    // Counts as refused only if the status is right and its explanation also names the limit.
    const auto refused = [&](qint64 size) {
        // Never written to, so the pages are never really taken.
        const QByteArray data(size, Qt::Uninitialized);
        const RegStatus status = reg.setValue(key, "v", RegValue{kRegBinary, data});
        return status == kErrorInvalidParameter &&
               reg.describeStatus(status).contains(QStringLiteral("at most"));
    };
    // Sizes whose lower 32 bits look small or negative.
    QVERIFY(refused(qint64(4) * 1024 * 1024 * 1024 + 16));
    // This is 2147483664, which as a signed 32-bit number is -2147483632 and would pass a plain
    // "not greater than" check.
    QVERIFY(refused(qint64(INT_MAX) + 17));
    QCOMPARE(hive.stringAt(QStringLiteral("Sizes"), QStringLiteral("v")), QStringLiteral("kept"));

    reg.limitValueSize(1000);
    QCOMPARE(reg.maxValueSize(), qint64(1000));
    // The limit itself is still allowed: 1001 bytes are refused and 1000 are stored.
    QVERIFY(refused(1001));
    QCOMPARE(reg.setValue(key, "v", RegValue{kRegBinary, QByteArray(1000, 'x')}), kErrorSuccess);
    reg.closeKey(key);
    QCOMPARE(hive.valueAt(kHkeyLocalMachine, QStringLiteral("Sizes"), QStringLiteral("v"))->data,
             QByteArray(1000, 'x'));
}

void TestHiveFile::lockHeldElsewhereEndsTheWaitSoon() {
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    hive.setString(QStringLiteral("Locked"), QStringLiteral("v"), QStringLiteral("1"));
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(hive.path()).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    QCOMPARE(reg.lockWait(), HiveRegistry::kDefaultLockWaitMs);
    reg.setLockWait(300);
    RegKey key = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Locked", 0, kKeyAllAccess, &key), kErrorSuccess);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reg.setValue(key, "v", sz("2")), kErrorRegistryIoFailed);
    // The wait set, not the default one.
    QVERIFY(timer.elapsed() >= 300 && timer.elapsed() < HiveRegistry::kDefaultLockWaitMs);
    QVERIFY(reg.stayedLocked());
    QVERIFY2(reg.describeStatus(kErrorRegistryIoFailed)
                 .contains(QStringLiteral("stayed locked by another program")),
             qPrintable(reg.describeStatus(kErrorRegistryIoFailed)));
    // Reading is not held up.
    RegValue value;
    QCOMPARE(reg.queryValue(key, "v", &value), kErrorSuccess);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(reg.setValue(key, "v", sz("2")), kErrorSuccess);
    QVERIFY(!reg.stayedLocked());
    reg.closeKey(key);
    QCOMPARE(hive.stringAt(QStringLiteral("Locked"), QStringLiteral("v")), QStringLiteral("2"));
}

void TestHiveFile::holdsFileKnowsTheHiveAndItsSideFiles() {
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    // The write opens the hive and creates its -wal file, both of which the checks below need.
    hive.setString(QStringLiteral("A"), QStringLiteral("v"), QStringLiteral("1"));
    const QString folder = hive.dirPath();
    QVERIFY(QFile::link(hive.path(), folder + QStringLiteral("/link.db")));
    // A hard link is a second name for the same file with no link to resolve, so comparing
    // cleaned-up paths would miss it; the identity of the file has to be compared.
    QCOMPARE(::link(QFile::encodeName(hive.path()).constData(),
                    QFile::encodeName(folder + QStringLiteral("/hard.db")).constData()),
             0);
    QVERIFY(writeFile(folder + QStringLiteral("/other.reg"), "x"));
    // The last entry leaves the folder and comes back in by its name, so the text of the path
    // differs while the file is the same.
    const QStringList same{"registry.db", "link.db", "hard.db", "registry.db-wal",
                           "./../" + QFileInfo(folder).fileName() + "/registry.db"};
    for (const QString& name : same) {
        QVERIFY2(reg.holdsFile(folder + QLatin1Char('/') + name), qPrintable(name));
    }
    // One is a real file beside the hive, the other does not exist; a path with nothing there must
    // simply give false.
    for (const QString& name : QStringList{"other.reg", "missing.reg"}) {
        QVERIFY2(!reg.holdsFile(folder + QLatin1Char('/') + name), qPrintable(name));
    }
}

void TestHiveFile::keysInACircleEndTheCall() {
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    hive.setString(QStringLiteral("Ring\\Inner"), QStringLiteral("v"), QStringLiteral("1"));
    RegKey ring = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Ring", 0, kKeyAllAccess, &ring), kErrorSuccess);
    // Someone else makes Ring a child of its own child: every key still has a parent, but a walk
    // down from Ring never ends.
    QVERIFY(runSql(hive.path(),
                   "UPDATE keys SET parent = (SELECT id FROM keys WHERE name = "
                   "'Inner') WHERE name = 'Ring'"));
    // Stopped by the bound on the work of a call, which counts SQLite's steps, not time; said
    // so, and not called damaged for it (the full check tells), so the next call works.
    QCOMPARE(reg.deleteTree(ring, QString()), kErrorRegistryIoFailed);
    QVERIFY2(reg.describeStatus(kErrorRegistryIoFailed).contains(hive.path()),
             qPrintable(reg.describeStatus(kErrorRegistryIoFailed)));
    reg.closeKey(ring);
    hive.setString(QStringLiteral("Other"), QStringLiteral("v"), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestHiveFile)
#include "tst_hivefile.moc"
