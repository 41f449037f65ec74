// SPDX-License-Identifier: MIT
// The hive when its file changes under it at the worst moment: replaced or deleted in the
// middle of a save, moved away while a program has it open, a symlink swapped between the
// look at the file and SQLite's open, and a reader that keeps one state while a writer waits.
#include "ForwardingRegistry.h"
#include "TempHive.h"
#include "TestFiles.h"

#include "platform/OperationError.h"
#include "platform/RegEdit.h"
#include "platform/registry/HiveRegistry.h"
#include "tuning/SaveTuning.h"
#include "tuning/TuningLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Forwards every call to the real hive and, after the given number of values were written,
// runs a step of the test once: the file changes in the middle of whatever is writing.
class StepAfterWrites final : public ForwardingRegistry {
public:
    StepAfterWrites(Registry& real, int writes, std::function<void()> step)
        : ForwardingRegistry(real), writesLeft_(writes), step_(std::move(step)) {}

    RegStatus setValue(RegKey key, const QString& name, const RegValue& value) override {
        const RegStatus status = ForwardingRegistry::setValue(key, name, value);
        if (--writesLeft_ == 0) {
            step_();
        }
        return status;
    }

private:
    int writesLeft_;
    std::function<void()> step_;
};

// How many of the save's seven values the hive file at path holds with the given texts.
int savedValuesIn(const QString& path, const QString& mtu, const QString& rwin) {
    HiveRegistry hive(path);
    int found = 0;
    QList<std::pair<QString, QString>> locations;
    for (const int n : tuning::kSaveBindingOrder) {
        locations.append({tuning::bindingKeyPath(n), tuning::mtuValueName()});
    }
    locations.append({tuning::stackKeyPath(), tuning::rwinValueName()});
    for (const auto& [keyPath, name] : locations) {
        RegKey key = 0;
        if (hive.openKey(kHkeyLocalMachine, keyPath, 0, kKeyRead, &key) != kErrorSuccess) {
            continue;
        }
        RegValue value;
        if (hive.queryValue(key, name, &value) == kErrorSuccess &&
            decodeRegString(value.data) == (name == tuning::rwinValueName() ? rwin : mtu)) {
            ++found;
        }
        hive.closeKey(key);
    }
    return found;
}

QString readAfresh(const QString& path, const QString& key) {
    HiveRegistry hive(path);
    RegKey handle = 0;
    if (hive.openIfExists() != kErrorSuccess ||
        hive.openKey(kHkeyLocalMachine, key, 0, kKeyRead, &handle) != kErrorSuccess) {
        return QString();
    }
    RegValue value;
    const RegStatus status = hive.queryValue(handle, QStringLiteral("v"), &value);
    hive.closeKey(handle);
    return status == kErrorSuccess ? decodeRegString(value.data) : QString();
}

bool rename(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// SQLite's unix system calls, swapped for ones of the test while an object lives.
class SystemCallHook {
public:
    SystemCallHook(const char* name, sqlite3_syscall_ptr hook) : name_(name) {
        vfs_ = sqlite3_vfs_find("unix");
        previous_ = vfs_->xGetSystemCall(vfs_, name);
        vfs_->xSetSystemCall(vfs_, name, hook);
    }
    ~SystemCallHook() { vfs_->xSetSystemCall(vfs_, name_, previous_); }
    SystemCallHook(const SystemCallHook&) = delete;
    SystemCallHook& operator=(const SystemCallHook&) = delete;
    sqlite3_syscall_ptr previous() const { return previous_; }

private:
    const char* name_;
    sqlite3_vfs* vfs_ = nullptr;
    sqlite3_syscall_ptr previous_ = nullptr;
};

// The swap of the link between the look at the file and SQLite's open of it.
struct LinkSwap {
    QByteArray link;
    QByteArray checked;
    QByteArray other;
    sqlite3_syscall_ptr realLstat = nullptr;
    sqlite3_syscall_ptr realOpen = nullptr;
    bool swapped = false;
    bool swappedBack = false;
};
LinkSwap* linkSwap = nullptr;

void pointLinkAt(const QByteArray& link, const QByteArray& target) {
    const QByteArray fresh = link + ".new";
    ::unlink(fresh.constData());
    if (::symlink(target.constData(), fresh.constData()) != 0 ||
        ::rename(fresh.constData(), link.constData()) != 0) {
        qFatal("cannot point %s at %s", link.constData(), target.constData());
    }
}

// SQLite looks at the link when it makes the full name of the file: then it names the other one.
int swappingLstat(const char* path, struct stat* info) {
    if (!linkSwap->swapped && linkSwap->link == path) {
        pointLinkAt(linkSwap->link, linkSwap->other);
        linkSwap->swapped = true;
    }
    return reinterpret_cast<int (*)(const char*, struct stat*)>(linkSwap->realLstat)(path, info);
}

// And once SQLite has the other file open, the link names the checked one again.
int swappingOpen(const char* path, int flags, mode_t mode) {
    const int fd =
        reinterpret_cast<int (*)(const char*, int, mode_t)>(linkSwap->realOpen)(path, flags, mode);
    if (linkSwap->swapped && !linkSwap->swappedBack) {
        pointLinkAt(linkSwap->link, linkSwap->checked);
        linkSwap->swappedBack = true;
    }
    return fd;
}

}  // namespace

class TestHiveRaces : public QObject {
    Q_OBJECT

private slots:
    void replacedDuringASaveIsNotSaved_data();
    void replacedDuringASaveIsNotSaved();
    void movedAwayKeepsWhatWasSaved_data();
    void movedAwayKeepsWhatWasSaved();
    void linkSwappedBeforeSqliteOpensIsRefused();
    void longReaderHoldsUpAWriterUntilDone();
};

void TestHiveRaces::replacedDuringASaveIsNotSaved_data() {
    QTest::addColumn<int>("writes");
    QTest::addColumn<QString>("how");
    for (int writes = 1; writes < 7; ++writes) {
        QTest::addRow("replaced after %d values", writes) << writes << "replace";
    }
    QTest::addRow("deleted after 3 values") << 3 << "delete";
}

void TestHiveRaces::replacedDuringASaveIsNotSaved() {
    QFETCH(int, writes);
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    const QString kept = dir.filePath("old.db");
    const QString backup = dir.filePath("backup.db");
    {
        HiveRegistry first(path);
        QCOMPARE(first.open(), kErrorSuccess);
        // The backup holds a key of its own, which it must keep.
        HiveRegistry other(backup);
        RegKey own = 0;
        QCOMPARE(other.createKey(kHkeyLocalMachine, "Soft\\FromBackup", kKeyAllAccess, &own),
                 kErrorSuccess);
        QCOMPARE(other.setString(own, "v", "b"), kErrorSuccess);
        other.closeKey(own);
    }
    // The file the save began in stays reachable under another name.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);

    HiveRegistry hive(path);
    QCOMPARE(hive.open(), kErrorSuccess);
    StepAfterWrites registry(hive, writes, [&] {
        if (how == QLatin1String("replace")) {
            QVERIFY(rename(backup, path));
        } else {
            QVERIFY(QFile::remove(path));
        }
    });
    RegEdit regEdit(registry);
    const QString mtu = QStringLiteral("1492");
    const QString rwin = QStringLiteral("5808");
    bool saved = true;
    QString error;
    // One transaction for the whole save, as the program's save makes it.
    const RegStatus status = registry.transact([&] {
        try {
            tuning::saveTuningValues(regEdit, mtu, rwin);
        } catch (const OperationError& failure) {
            saved = false;
            error = failure.description();
        }
        return saved ? kErrorSuccess : kErrorRegistryIoFailed;
    });
    if (status != kErrorSuccess && saved) {
        saved = false;
        error = registry.describeStatus(status);
    }
    // "Saved!" only when all seven values are in the file at the hive's path; one save writes
    // one file, never some values here and some there.
    const int atPath = savedValuesIn(path, mtu, rwin);
    const int inOld = savedValuesIn(kept, mtu, rwin);
    QVERIFY2(
        !saved || atPath == 7,
        qPrintable(
            QStringLiteral("saved, but %1 of 7 values are in the file at the path").arg(atPath)));
    QVERIFY2((atPath == 0 || atPath == 7) && (inOld == 0 || inOld == 7),
             qPrintable(QStringLiteral("the save is split: %1 values at the path, %2 in the "
                                       "file it began in")
                            .arg(atPath)
                            .arg(inOld)));
    if (!saved) {
        QVERIFY2(error.contains(path), qPrintable(error));
    }
    // The file put in place keeps what it held: nothing of the other file's log reaches it.
    if (how == QLatin1String("replace")) {
        QCOMPARE(readAfresh(path, "Soft\\FromBackup"), QStringLiteral("b"));
    }
}

void TestHiveRaces::movedAwayKeepsWhatWasSaved_data() {
    QTest::addColumn<bool>("writeAgain");
    QTest::newRow("then written again") << true;
    QTest::newRow("then closed") << false;
}

void TestHiveRaces::movedAwayKeepsWhatWasSaved() {
    QFETCH(bool, writeAgain);
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.db");
    const QString moved = dir.filePath("moved.db");
    {
        HiveRegistry hive(path);
        RegKey key = 0;
        QCOMPARE(hive.createKey(kHkeyLocalMachine, "Soft\\First", kKeyAllAccess, &key),
                 kErrorSuccess);
        // Confirmed: the change is committed, in the file itself.
        QCOMPARE(hive.setString(key, "v", "confirmed"), kErrorSuccess);
        hive.closeKey(key);
        QVERIFY(rename(path, moved));
        if (writeAgain) {
            QCOMPARE(hive.createKey(kHkeyLocalMachine, "Soft\\Second", kKeyAllAccess, &key),
                     kErrorSuccess);
            QCOMPARE(hive.setString(key, "v", "second"), kErrorSuccess);
            hive.closeKey(key);
            QCOMPARE(readAfresh(path, "Soft\\Second"), QStringLiteral("second"));
        }
    }
    // The file that was moved away holds what was confirmed in it.
    QCOMPARE(readAfresh(moved, "Soft\\First"), QStringLiteral("confirmed"));
    // The file now at the path took nothing of the moved one's log.
    QCOMPARE(readAfresh(path, "Soft\\First"), QString());
    if (!writeAgain) {
        HiveRegistry fresh(path);
        QCOMPARE(fresh.open(), kErrorSuccess);
        QStringList problems;
        QCOMPARE(fresh.checkThoroughly(&problems), kErrorSuccess);
    }
}

void TestHiveRaces::linkSwappedBeforeSqliteOpensIsRefused() {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    // A hive opened once first, so that whatever the hive sets up in SQLite is in place before
    // the hooks go in.
    {
        HiveRegistry warmUp(folder + "/warm.db");
        QCOMPARE(warmUp.open(), kErrorSuccess);
    }
    // The link names an empty file, which would become a hive; the other file is an SQLite
    // database of another program, in the rollback journal.
    const QString checked = folder + "/empty.db";
    const QString victim = folder + "/victim.db";
    QVERIFY(writeFile(checked, QByteArray()));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(victim).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE notes (text); INSERT INTO notes VALUES ('mine')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    const QByteArray victimBefore = readFile(victim);
    const QString link = folder + "/registry.db";
    QVERIFY(QFile::link(checked, link));

    LinkSwap swap;
    swap.link = QFile::encodeName(link);
    swap.checked = QFile::encodeName(checked);
    swap.other = QFile::encodeName(victim);
    linkSwap = &swap;
    RegStatus status = kErrorSuccess;
    {
        SystemCallHook lstatHook("lstat", reinterpret_cast<sqlite3_syscall_ptr>(&swappingLstat));
        SystemCallHook openHook("open", reinterpret_cast<sqlite3_syscall_ptr>(&swappingOpen));
        swap.realLstat = lstatHook.previous();
        swap.realOpen = openHook.previous();
        HiveRegistry hive(link);
        status = hive.open();
    }
    linkSwap = nullptr;
    QVERIFY2(swap.swapped && swap.swappedBack, "SQLite never looked at the link");
    QVERIFY(status != kErrorSuccess);
    // The other program's file is as it was: not written, no journal made for it.
    QCOMPARE(readFile(victim), victimBefore);
    QVERIFY(!QFile::exists(victim + "-wal"));
    QVERIFY(!QFile::exists(victim + "-journal"));
}

void TestHiveRaces::longReaderHoldsUpAWriterUntilDone() {
    TempHive hive;
    HiveRegistry& writer = hive.registry();
    hive.setString(QStringLiteral("Read"), QStringLiteral("v"), QStringLiteral("0"));
    HiveRegistry reader(hive.path());
    RegKey key = 0;
    QCOMPARE(writer.openKey(kHkeyLocalMachine, "Read", 0, kKeyAllAccess, &key), kErrorSuccess);
    writer.setLockWait(100);
    {
        HiveSnapshot snapshot(reader);
        QCOMPARE(snapshot.status(), kErrorSuccess);
        // While the reader reads, the writer cannot commit: it waits its lock wait, says so,
        // and writes nothing.
        const RegStatus status = writer.setString(key, "v", "1");
        QCOMPARE(status, kErrorRegistryIoFailed);
        QVERIFY(writer.stayedLocked());
        QVERIFY2(writer.describeStatus(status).contains(hive.path()),
                 qPrintable(writer.describeStatus(status)));
        RegKey readKey = 0;
        QCOMPARE(reader.openKey(kHkeyLocalMachine, "Read", 0, kKeyRead, &readKey), kErrorSuccess);
        RegValue seen;
        QCOMPARE(reader.queryValue(readKey, "v", &seen), kErrorSuccess);
        QCOMPARE(decodeRegString(seen.data), QStringLiteral("0"));
        reader.closeKey(readKey);
    }
    // Once the reader is done, the same write goes in.
    QCOMPARE(writer.setString(key, "v", "1"), kErrorSuccess);
    writer.closeKey(key);
    QCOMPARE(readAfresh(hive.path(), "Read"), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestHiveRaces)
#include "tst_hiveraces.moc"
