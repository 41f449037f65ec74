// SPDX-License-Identifier: MIT
#include "BadRegistryPaths.h"
#include "InvalidHandleCalls.h"
#include "TempHive.h"
#include "TestFiles.h"

#include "platform/registry/HiveRegistry.h"
#include "platform/registry/RegistryPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

using namespace platform;

namespace {

RegValue sz(const QString& text) {
    return RegValue{kRegSz, encodeRegString(text)};
}

// Runs SQL on a file with SQLite itself, to make files the hive must refuse.
bool runSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A real hive with a few keys and values, made in its own file.
QByteArray sampleHiveBytes(const QString& folder) {
    const QString path = folder + QStringLiteral("/sample.db");
    {
        HiveRegistry hive(path);
        RegKey key = 0;
        for (int i = 0; i < 40; ++i) {
            if (hive.createKey(kHkeyLocalMachine, QStringLiteral("Sample\\Key%1").arg(i),
                               kKeyAllAccess, &key) != kErrorSuccess) {
                return {};
            }
            hive.setString(key, QStringLiteral("Text"), QString(200, QLatin1Char('x')));
            hive.closeKey(key);
        }
    }
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

}  // namespace

class TestHiveRegistry : public QObject {
    Q_OBJECT

private slots:
    void badPathsAreRefused_data();
    void badPathsAreRefused();
    void treesReachAtMost512Levels_data();
    void treesReachAtMost512Levels();
    void denyRefusesWritingOnly_data();
    void denyRefusesWritingOnly();
    void foreignOrDamagedFileIsReportedAndLeftAlone_data();
    void foreignOrDamagedFileIsReportedAndLeftAlone();
    void emptyFileBecomesAHive();
    void unusableLocationIsAnIoFailure_data();
    void unusableLocationIsAnIoFailure();
    void nothingIsTouchedBeforeTheFirstCall();
    void unknownHandlesAreInvalid_data();
    void unknownHandlesAreInvalid();
    void handleRightsAreChecked();
    void valuesSurviveReopening();
    void valuesOfAKeyJustMadeCanBeWrittenAgain();
    void aFailedStepTakesBackOnlyItself();
    void valuesWrittenAfterACopyComeLast();
    void keysMadeBelowNewKeysInOneTransaction_data();
    void keysMadeBelowNewKeysInOneTransaction();
};

void TestHiveRegistry::badPathsAreRefused_data() {
    addBadRegistryPathRows();
}

void TestHiveRegistry::badPathsAreRefused() {
    // The other calls are checked for every backend; the deny flag is the hive's own.
    QFETCH(QString, path);
    QFETCH(RegStatus, status);
    TempHive hive;
    QCOMPARE(hive.registry().setDenied(kHkeyLocalMachine, path, true), status);
    QVERIFY(!hive.keyExists(QStringLiteral("Bad")));
}

void TestHiveRegistry::treesReachAtMost512Levels_data() {
    QTest::addColumn<int>("handleLevels");  // 0: the call starts at the root
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("deny");
    QTest::addColumn<RegStatus>("status");
    QTest::newRow("512 from the root") << 0 << 512 << false << kErrorSuccess;
    QTest::newRow("513 from the root") << 0 << 513 << false << kErrorInvalidParameter;
    QTest::newRow("512 below an open key") << 500 << 12 << false << kErrorSuccess;
    QTest::newRow("513 below an open key") << 500 << 13 << false << kErrorInvalidParameter;
    QTest::newRow("denying at 512") << 0 << 512 << true << kErrorSuccess;
    QTest::newRow("denying at 513") << 0 << 513 << true << kErrorInvalidParameter;
    QTest::newRow("denying at 513 below an open key")
        << 500 << 13 << true << kErrorInvalidParameter;
}

void TestHiveRegistry::treesReachAtMost512Levels() {
    QFETCH(int, handleLevels);
    QFETCH(int, levels);
    QFETCH(bool, deny);
    QFETCH(RegStatus, status);
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    const auto chain = [](int count, const QString& name) {
        return QStringList(count, name).join(QLatin1Char('\\'));
    };
    hive.createKey(QStringLiteral("Other"));
    RegKey start = kHkeyLocalMachine;
    QString full = chain(levels, QStringLiteral("n"));
    if (handleLevels > 0) {
        QCOMPARE(reg.createKey(kHkeyLocalMachine, chain(handleLevels, QStringLiteral("h")),
                               kKeyAllAccess, &start),
                 kErrorSuccess);
        full = chain(handleLevels, QStringLiteral("h")) + QLatin1Char('\\') + full;
    }
    const QByteArray before = hive.fileBytes();

    RegKey key = 0;
    const QString path = chain(levels, QStringLiteral("n"));
    QCOMPARE(
        deny ? reg.setDenied(start, path, true) : reg.createKey(start, path, kKeyAllAccess, &key),
        status);
    reg.closeKey(start);
    if (status == kErrorSuccess) {
        reg.closeKey(key);
        QVERIFY(hive.keyExists(full));
        QCOMPARE(hive.isDenied(full), deny);
        return;
    }
    QCOMPARE(key, RegKey(0));
    QCOMPARE(hive.fileBytes(), before);
    QVERIFY(!hive.keyExists(full.section(QLatin1Char('\\'), 0, handleLevels)));
    const QString description = reg.describeStatus(status);
    QVERIFY2(description.startsWith(QStringLiteral("The parameter is incorrect. ")) &&
                 description.contains(QStringLiteral("at most 512 levels")),
             qPrintable(description));
    // The reason belongs to this refusal only, not to the next one of the same code.
    QCOMPARE(reg.openKey(kHkeyLocalMachine, QStringLiteral("Other"), 1, kKeyRead, &key),
             kErrorInvalidParameter);
    QVERIFY2(!reg.describeStatus(kErrorInvalidParameter).contains(QStringLiteral("levels")),
             qPrintable(reg.describeStatus(kErrorInvalidParameter)));
}

namespace {

// What a test does to the denied key "Locked\Key", holding the value "Old" = "old", and the
// status it gets.
using DeniedOperation = std::function<RegStatus(HiveRegistry&)>;

RegStatus withHandle(HiveRegistry& reg, const QString& path, RegAccess access,
                     const std::function<RegStatus(RegKey)>& use) {
    RegKey key = 0;
    const RegStatus opened = reg.openKey(kHkeyLocalMachine, path, 0, access, &key);
    if (opened != kErrorSuccess) {
        return opened;
    }
    const RegStatus status = use(key);
    reg.closeKey(key);
    return status;
}

}  // namespace

void TestHiveRegistry::denyRefusesWritingOnly_data() {
    QTest::addColumn<DeniedOperation>("operation");
    QTest::addColumn<RegStatus>("whileDenied");

    const QString key = QStringLiteral("Locked\\Key");
    const auto openWith = [key](RegAccess access) {
        return DeniedOperation([key, access](HiveRegistry& reg) {
            return withHandle(reg, key, access, [](RegKey) { return kErrorSuccess; });
        });
    };
    const auto createWith = [](QString path, RegAccess access) {
        return DeniedOperation([path, access](HiveRegistry& reg) {
            RegKey handle = 0;
            const RegStatus status = reg.createKey(kHkeyLocalMachine, path, access, &handle);
            reg.closeKey(handle);
            return status;
        });
    };

    QTest::newRow("open for writing") << openWith(kKeyWrite) << kErrorAccessDenied;
    QTest::newRow("open for setting values") << openWith(kKeySetValue) << kErrorAccessDenied;
    QTest::newRow("open with the reset's rights") << openWith(0x2003F) << kErrorAccessDenied;
    QTest::newRow("create existing for writing")
        << createWith(key, kKeyAllAccess) << kErrorAccessDenied;
    QTest::newRow("create a sub-key below")
        << createWith(key + QStringLiteral("\\Sub"), kKeyRead) << kErrorAccessDenied;
    QTest::newRow("set a value") << DeniedOperation([key](HiveRegistry& reg) {
        return withHandle(reg, key, kKeySetValue,
                          [&](RegKey h) { return reg.setValue(h, "Old", sz("old")); });
    }) << kErrorAccessDenied;
    QTest::newRow("delete a value") << DeniedOperation([key](HiveRegistry& reg) {
        return withHandle(reg, key, kKeySetValue, [&](RegKey h) {
            const RegStatus status = reg.deleteValue(h, "Old");
            return status == kErrorSuccess ? reg.setValue(h, "Old", sz("old")) : status;
        });
    }) << kErrorAccessDenied;
    QTest::newRow("delete the key") << DeniedOperation([key](HiveRegistry& reg) {
        const RegStatus status = reg.deleteTree(kHkeyLocalMachine, key);
        if (status == kErrorSuccess) {
            RegKey h = 0;
            reg.createKey(kHkeyLocalMachine, key, kKeyAllAccess, &h);
            reg.setValue(h, "Old", sz("old"));
            reg.closeKey(h);
        }
        return status;
    }) << kErrorAccessDenied;
    QTest::newRow("delete the tree holding it") << DeniedOperation([](HiveRegistry& reg) {
        const RegStatus status = reg.deleteTree(kHkeyLocalMachine, "Locked");
        if (status == kErrorSuccess) {
            RegKey h = 0;
            reg.createKey(kHkeyLocalMachine, "Locked\\Key", kKeyAllAccess, &h);
            reg.setValue(h, "Old", sz("old"));
            reg.closeKey(h);
        }
        return status;
    }) << kErrorAccessDenied;
    QTest::newRow("open for reading") << openWith(kKeyRead) << kErrorSuccess;
    QTest::newRow("create existing for reading") << createWith(key, kKeyRead) << kErrorSuccess;
    QTest::newRow("query a value") << DeniedOperation([key](HiveRegistry& reg) {
        return withHandle(reg, key, kKeyRead, [&](RegKey h) {
            RegValue value;
            const RegStatus status = reg.queryValue(h, "Old", &value);
            return status == kErrorSuccess && value.data != sz("old").data ? kErrorInvalidParameter
                                                                           : status;
        });
    }) << kErrorSuccess;
    QTest::newRow("create a sibling")
        << createWith("Locked\\Other", kKeyAllAccess) << kErrorSuccess;
}

void TestHiveRegistry::denyRefusesWritingOnly() {
    QFETCH(DeniedOperation, operation);
    QFETCH(RegStatus, whileDenied);
    TempHive hive;
    const QString key = QStringLiteral("Locked\\Key");
    hive.setString(key, QStringLiteral("Old"), QStringLiteral("old"));
    hive.deny(key);
    QVERIFY(hive.isDenied(key));

    QCOMPARE(operation(hive.registry()), whileDenied);
    QCOMPARE(hive.stringAt(key, QStringLiteral("Old")), QStringLiteral("old"));
    QVERIFY(!hive.keyExists(key + QStringLiteral("\\Sub")));

    hive.allow(key);
    QVERIFY(!hive.isDenied(key));
    QCOMPARE(operation(hive.registry()), kErrorSuccess);
}

namespace {

// Puts a file the hive must refuse at path.
using BadFileMaker = std::function<bool(const QString& path, const QString& folder)>;

}  // namespace

void TestHiveRegistry::foreignOrDamagedFileIsReportedAndLeftAlone_data() {
    QTest::addColumn<BadFileMaker>("make");
    QTest::addColumn<QString>("reason");

    QTest::newRow("text file") << BadFileMaker([](const QString& path, const QString&) {
        return writeFile(path, "MaxMTU=576\r\nDefaultRcvWindow=2144\r\n");
    }) << "is not a pacetune registry hive.";
    QTest::newRow("short file") << BadFileMaker([](const QString& path, const QString&) {
        return writeFile(path, QByteArray("SQLite format 3\0", 16));
    }) << "is not a pacetune registry hive.";
    QTest::newRow("foreign SQLite database")
        << BadFileMaker([](const QString& path, const QString&) {
               return runSql(path,
                             "CREATE TABLE songs (title TEXT); "
                             "INSERT INTO songs VALUES ('one');");
           })
        << "SQLite database of another program";
    QTest::newRow("foreign SQLite database in WAL mode")
        << BadFileMaker([](const QString& path, const QString&) {
               return runSql(path,
                             "PRAGMA journal_mode = WAL; CREATE TABLE t (x); "
                             "INSERT INTO t VALUES (1);");
           })
        << "SQLite database of another program";
    QTest::newRow("hive of an unknown format") << BadFileMaker([](const QString& path,
                                                                  const QString& folder) {
        return writeFile(path, sampleHiveBytes(folder)) && runSql(path, "PRAGMA user_version = 7");
    }) << "format 7";
    QTest::newRow("truncated hive") << BadFileMaker([](const QString& path, const QString& folder) {
        return writeFile(path, sampleHiveBytes(folder).left(4096 + 100));
    }) << "is damaged";
    QTest::newRow("hive with scrambled pages")
        << BadFileMaker([](const QString& path, const QString& folder) {
               QByteArray bytes = sampleHiveBytes(folder);
               for (qsizetype i = 4096; i < bytes.size(); i += 7) {
                   bytes[i] = char(bytes[i] ^ 0x5a);
               }
               return bytes.size() > 4096 && writeFile(path, bytes);
           })
        << "is damaged";
}

void TestHiveRegistry::foreignOrDamagedFileIsReportedAndLeftAlone() {
    QFETCH(BadFileMaker, make);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.db"));
    QVERIFY(make(path, dir.path()));
    const QByteArray before = readFile(path);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    HiveRegistry reg(path);
    RegKey key = 0;
    RegValue value;
    QString name;
    const QList<std::pair<const char*, std::function<RegStatus()>>> calls = {
        {"open", [&] { return reg.open(); }},
        {"createKey", [&] { return reg.createKey(kHkeyLocalMachine, "New", kKeyAllAccess, &key); }},
        {"openKey", [&] { return reg.openKey(kHkeyLocalMachine, "Sample", 0, kKeyRead, &key); }},
        {"setValue", [&] { return reg.setValue(kHkeyLocalMachine, "v", sz("x")); }},
        {"queryValue", [&] { return reg.queryValue(kHkeyLocalMachine, "v", &value); }},
        {"deleteValue", [&] { return reg.deleteValue(kHkeyLocalMachine, "v"); }},
        {"enumKey", [&] { return reg.enumKey(kHkeyLocalMachine, 0, &name); }},
        {"enumValue", [&] { return reg.enumValue(kHkeyLocalMachine, 0, &name, &value); }},
        {"deleteTree", [&] { return reg.deleteTree(kHkeyLocalMachine, "Sample"); }},
        {"setDenied", [&] { return reg.setDenied(kHkeyLocalMachine, "Sample", true); }},
        {"transact", [&] { return reg.transact([] { return kErrorSuccess; }); }},
    };
    for (const auto& [what, call] : calls) {
        QVERIFY2(call() == kErrorBadDatabase, what);
    }
    QVERIFY(!reg.isDenied(kHkeyLocalMachine, "Sample"));

    const QString description = reg.describeStatus(kErrorBadDatabase);
    QVERIFY2(
        description.startsWith(QStringLiteral("The configuration registry database is corrupt. ")),
        qPrintable(description));
    QVERIFY2(description.contains(QDir::toNativeSeparators(path)), qPrintable(description));
    QVERIFY2(description.contains(reason), qPrintable(description));
    QCOMPARE(reg.lastError(), description.section(QStringLiteral("corrupt. "), 1));

    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

void TestHiveRegistry::emptyFileBecomesAHive() {
    TempHive hive;
    QVERIFY(writeFile(hive.path(), QByteArray()));
    hive.setString(QStringLiteral("A"), QStringLiteral("v"), QStringLiteral("1"));
    QCOMPARE(hive.stringAt(QStringLiteral("a"), QStringLiteral("V")), QStringLiteral("1"));
    QVERIFY(hive.fileBytes().startsWith(QByteArray("SQLite format 3\0", 16)));
    QCOMPARE(hive.fileBytes().mid(68, 4), QByteArray("PTRG"));
}

void TestHiveRegistry::unusableLocationIsAnIoFailure_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder below a file") << "plain-file/registry.db"
                                         << "is a file, not a folder";
    QTest::newRow("hive is a folder") << "folder"
                                      << "is a folder, not a registry hive file";
}

void TestHiveRegistry::unusableLocationIsAnIoFailure() {
    QFETCH(QString, relativePath);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("plain-file")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    HiveRegistry reg(dir.filePath(relativePath));
    QCOMPARE(reg.open(), kErrorRegistryIoFailed);
    RegKey key = 0;
    QCOMPARE(reg.createKey(kHkeyLocalMachine, "A", kKeyAllAccess, &key), kErrorRegistryIoFailed);
    const QString description = reg.describeStatus(kErrorRegistryIoFailed);
    QVERIFY2(description.startsWith(registryStatusText(kErrorRegistryIoFailed)),
             qPrintable(description));
    QVERIFY2(description.contains(reason), qPrintable(description));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("plain-file"))), QByteArray("x"));
}

void TestHiveRegistry::nothingIsTouchedBeforeTheFirstCall() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("not/yet"));
    const QString path = folder + QStringLiteral("/registry.db");
    {
        HiveRegistry reg(path);
        QCOMPARE(reg.closeKey(kHkeyLocalMachine), kErrorSuccess);
        QCOMPARE(reg.closeKey(0x1234), kErrorInvalidHandle);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("not"))));
        QVERIFY(reg.lastError().isEmpty());
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("not"))));

    {
        HiveRegistry reg(path);
        QCOMPARE(reg.open(), kErrorSuccess);
        QVERIFY(QFileInfo(path).isFile());
        // Between writes the file is all there is of the hive, also while it is open.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("registry.db")}));
    }
    // Only the hive is left: no journal, no half-made file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("registry.db")});
}

void TestHiveRegistry::unknownHandlesAreInvalid_data() {
    QTest::addColumn<int>("kind");
    // Zero, made-up and closed handles are checked for every backend.
    QTest::newRow("other predefined key") << 2;
    QTest::newRow("from another hive object") << 4;
}

void TestHiveRegistry::unknownHandlesAreInvalid() {
    QFETCH(int, kind);
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    hive.setString(QStringLiteral("Known"), QStringLiteral("v"), QStringLiteral("1"));

    RegKey handle = 0;
    switch (kind) {
        case 2:
            handle = 0x80000004u;  // performance data: not a root of this registry
            break;
        case 4: {
            HiveRegistry other(hive.path());
            QCOMPARE(other.openKey(kHkeyLocalMachine, "Known", 0, kKeyAllAccess, &handle),
                     kErrorSuccess);
            break;
        }
    }

    QCOMPARE(reg.setDenied(handle, QString(), true), kErrorInvalidHandle);
    QCOMPARE(callsAcceptingHandle(reg, handle), QStringList());
    QCOMPARE(hive.stringAt(QStringLiteral("Known"), QStringLiteral("v")), QStringLiteral("1"));
    QVERIFY(!hive.keyExists(QStringLiteral("Known\\Sub")));
}

void TestHiveRegistry::handleRightsAreChecked() {
    // Rights of read and write handles are checked for every backend; here, the deny flag.
    TempHive hive;
    HiveRegistry& reg = hive.registry();
    hive.setString(QStringLiteral("Key"), QStringLiteral("v"), QStringLiteral("1"));
    RegValue value;

    // As on Windows, a handle keeps the rights it was granted when its key is denied later.
    RegKey writer = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Key", 0, kKeyAllAccess, &writer), kErrorSuccess);
    hive.deny(QStringLiteral("Key"));
    QCOMPARE(reg.setValue(writer, "v", sz("4")), kErrorSuccess);
    reg.closeKey(writer);

    // A predefined root is opened anew by each call, so its flag counts every time.
    hive.deny(QString(), kHkeyCurrentUser);
    QCOMPARE(reg.setValue(kHkeyCurrentUser, "v", sz("5")), kErrorAccessDenied);
    QCOMPARE(reg.queryValue(kHkeyCurrentUser, "v", &value), kErrorFileNotFound);
    hive.allow(QString(), kHkeyCurrentUser);
    QCOMPARE(reg.setValue(kHkeyCurrentUser, "v", sz("5")), kErrorSuccess);

    RegKey result = 0x99;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Key", 1, kKeyRead, &result), kErrorInvalidParameter);
    QCOMPARE(result, RegKey(0));
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Key", 0, kKeyRead, nullptr), kErrorInvalidParameter);
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Missing", 0, kKeyRead, &result), kErrorFileNotFound);
}

void TestHiveRegistry::valuesSurviveReopening() {
    TempHive hive;
    const QString path = QStringLiteral("System\\CurrentControlSet\\Services\\VxD\\MSTCP");
    const QList<std::pair<QString, RegValue>> values = {
        {QStringLiteral("DefaultRcvWindow"), sz(QStringLiteral("2144"))},
        {QStringLiteral("Empty"), sz(QString())},
        {QString(), sz(QStringLiteral("default value"))},
        {QStringLiteral("Binary"), RegValue{kRegBinary, QByteArray("\0\1\2\0\xff", 5)}},
        {QStringLiteral("Nothing"), RegValue{kRegNone, QByteArray()}},
        {QStringLiteral("Number"), RegValue{kRegDword, QByteArray("\x40\x02\0\0", 4)}},
        {QStringLiteral("Odd type"), RegValue{0xFFFFFFFFu, QByteArray("odd")}},
    };
    for (const auto& [name, value] : values) {
        hive.setValue(path, name, value);
    }
    hive.deny(QStringLiteral("Locked"));

    HiveRegistry second(hive.path());
    RegKey key = 0;
    QCOMPARE(second.openKey(kHkeyLocalMachine, path, 0, kKeyRead, &key), kErrorSuccess);
    for (const auto& [name, expected] : values) {
        RegValue value;
        QCOMPARE(second.queryValue(key, name, &value), kErrorSuccess);
        QCOMPARE(value.type, expected.type);
        QCOMPARE(value.data, expected.data);
    }
    second.closeKey(key);
    QVERIFY(second.isDenied(kHkeyLocalMachine, "locked"));

    // Each object sees what the other writes.
    QCOMPARE(second.createKey(kHkeyLocalMachine, path, kKeyAllAccess, &key), kErrorSuccess);
    QCOMPARE(second.setString(key, "FromSecond", "yes"), kErrorSuccess);
    second.closeKey(key);
    QCOMPARE(hive.stringAt(path, QStringLiteral("FromSecond")), QStringLiteral("yes"));
}

// Values written into a key made in the same transaction go straight to the insert; a value
// written twice there, or under another spelling of its name, is still one value.
void TestHiveRegistry::valuesOfAKeyJustMadeCanBeWrittenAgain() {
    TempHive hive;
    RegKey key = 0;
    const RegStatus status = hive.registry().transact([&] {
        RegStatus result = hive.registry().createKey(
            kHkeyLocalMachine, QStringLiteral("Made\\Here"), kKeyAllAccess, &key);
        for (const char* text : {"one", "two"}) {
            if (result == kErrorSuccess) {
                result = hive.registry().setString(key, QStringLiteral("Value"), text);
            }
        }
        if (result == kErrorSuccess) {
            result = hive.registry().setString(key, QStringLiteral("VALUE"), "three");
        }
        // After the first, though its name comes before.
        if (result == kErrorSuccess) {
            result = hive.registry().setString(key, QStringLiteral("Alpha"), "a");
        }
        return result;
    });
    QCOMPARE(status, kErrorSuccess);
    hive.registry().closeKey(key);
    QCOMPARE(hive.stringAt(QStringLiteral("Made\\Here"), QStringLiteral("value")),
             QStringLiteral("three"));
    QCOMPARE(hive.valueNames(QStringLiteral("Made\\Here")),
             (QStringList{QStringLiteral("Value"), QStringLiteral("Alpha")}));

    // In a later transaction the key is no longer new: its value is changed in place.
    QCOMPARE(hive.registry().createKey(kHkeyLocalMachine, QStringLiteral("Made\\Here"),
                                       kKeyAllAccess, &key),
             kErrorSuccess);
    QCOMPARE(hive.registry().setString(key, QStringLiteral("Value"), "four"), kErrorSuccess);
    hive.registry().closeKey(key);
    QCOMPARE(hive.stringAt(QStringLiteral("Made\\Here"), QStringLiteral("Value")),
             QStringLiteral("four"));
    QCOMPARE(hive.valueNames(QStringLiteral("Made\\Here")),
             (QStringList{QStringLiteral("Value"), QStringLiteral("Alpha")}));
}

// A step of a transaction that fails takes back what it wrote itself, and only that: the keys a
// store made before its value was refused go with it; the steps before and after it stay.
void TestHiveRegistry::aFailedStepTakesBackOnlyItself() {
    TempHive hive;
    HiveRegistry& registry = hive.registry();
    hive.setString(QStringLiteral("Kept"), QStringLiteral("v"), QStringLiteral("old"));
    const qint64 limit = registry.maxValueSize();
    QList<RegStatus> steps;
    const RegStatus status = registry.transact([&] {
        steps << registry.storeValue(kHkeyLocalMachine, "Kept", true, "v", sz("new"));
        steps << registry.storeValue(kHkeyLocalMachine, "Made\\Below", true, "v", sz("1"));
        registry.limitValueSize(64);
        steps << registry.storeValue(kHkeyLocalMachine, "Made\\Below\\Deep\\Key", true, "v",
                                     sz(QString(200, 'x')));
        steps << registry.storeValue(kHkeyLocalMachine, "New\\Deep\\Key", true, "v",
                                     sz(QString(200, 'x')));
        registry.limitValueSize(limit);
        steps << registry.storeValue(kHkeyLocalMachine, "Made\\Other", true, "v", sz("2"));
        return kErrorSuccess;
    });
    QCOMPARE(status, kErrorSuccess);
    QCOMPARE(steps, (QList<RegStatus>{kErrorSuccess, kErrorSuccess, kErrorInvalidParameter,
                                      kErrorInvalidParameter, kErrorSuccess}));
    HiveRegistry other(hive.path());
    RegistryProbe later(other);
    QCOMPARE(later.stringAt("Kept", "v"), QStringLiteral("new"));
    QCOMPARE(later.subKeys("Made"), (QStringList{"Below", "Other"}));
    QCOMPARE(later.subKeys("Made\\Below"), QStringList());
    QVERIFY(!hive.keyExists(QStringLiteral("New")));
    QStringList problems;
    QCOMPARE(other.checkThoroughly(&problems), kErrorSuccess);
    QCOMPARE(problems, QStringList());
}

// A key made by a copy holds the copied values already: one written into it afterwards, in the
// same transaction, comes after them.
void TestHiveRegistry::valuesWrittenAfterACopyComeLast() {
    TempHive hive;
    HiveRegistry& registry = hive.registry();
    hive.setString(QStringLiteral("Source"), QStringLiteral("B"), QStringLiteral("1"));
    hive.setString(QStringLiteral("Source"), QStringLiteral("A"), QStringLiteral("2"));
    RegKey source = 0;
    QCOMPARE(registry.openKey(kHkeyLocalMachine, "Source", 0, kKeyRead, &source), kErrorSuccess);
    const RegStatus status = registry.transact([&] {
        bool declined = false;
        RegStatus result =
            registry.copyTree(source, 16, true, kHkeyLocalMachine, "Copy", false, &declined);
        if (result == kErrorSuccess && !declined) {
            result = registry.storeValue(kHkeyLocalMachine, "Copy", true, "C", sz("3"));
        }
        return declined ? kErrorAccessDenied : result;
    });
    registry.closeKey(source);
    QCOMPARE(status, kErrorSuccess);
    QCOMPARE(hive.valueNames(QStringLiteral("Copy")), (QStringList{"B", "A", "C"}));
}

void TestHiveRegistry::keysMadeBelowNewKeysInOneTransaction_data() {
    QTest::addColumn<QString>("course");
    QTest::newRow("5000 keys below a new key, each with a value") << "many";
    QTest::newRow("a key made again under another spelling") << "respelled";
    QTest::newRow("the keys read inside the transaction") << "read";
    QTest::newRow("a key deleted in the same transaction") << "deleted";
    QTest::newRow("a refused value, then more keys") << "refused";
    QTest::newRow("the transaction taken back, then another") << "taken back";
}

// Keys made below a key that the same transaction made: every key is there once, with its
// values, as later calls and other programs see it; the file passes its full check and its key
// sequence is past every row.
void TestHiveRegistry::keysMadeBelowNewKeysInOneTransaction() {
    QFETCH(QString, course);
    TempHive hive;
    HiveRegistry& registry = hive.registry();
    const QString top = QStringLiteral("Made");
    QStringList expected;  // the keys below top afterwards, each holding its name as "Value"
    const auto make = [&](const QString& name, RegKey* key = nullptr) {
        RegKey made = 0;
        RegStatus status =
            registry.createKey(kHkeyLocalMachine, top + "\\" + name, kKeyAllAccess, &made);
        if (status == kErrorSuccess) {
            status = registry.setString(made, QStringLiteral("Value"), name);
        }
        if (key) {
            *key = made;
        } else {
            registry.closeKey(made);
        }
        return status;
    };
    const RegStatus status = registry.transact([&]() -> RegStatus {
        // The key above first, on its own: each key below is then one level made.
        RegKey above = 0;
        if (const RegStatus made =
                registry.createKey(kHkeyLocalMachine, top, kKeyAllAccess, &above)) {
            return made;
        }
        registry.closeKey(above);
        if (course == "many") {
            for (int i = 0; i < 5000; ++i) {
                const QString name = QStringLiteral("K%1").arg(i, 4, 10, QChar('0'));
                if (const RegStatus made = make(name)) {
                    return made;
                }
                expected << name;
            }
        } else if (course == "respelled") {
            RegKey key = 0;
            bool created = true;
            // Not right after it: the walk would find it by the path it went last.
            if (make("Key") || make("Other") ||
                registry.createKey(kHkeyLocalMachine, top + "\\KEY", kKeyAllAccess, &key,
                                   &created) ||
                registry.setString(key, QStringLiteral("Value"), "Key")) {
                return kErrorInvalidParameter;
            }
            registry.closeKey(key);
            if (created) {
                return kErrorInvalidParameter;
            }
            expected << "Key"
                     << "Other";
        } else if (course == "read") {
            for (const char* name : {"A", "B", "C"}) {
                if (make(name)) {
                    return kErrorInvalidParameter;
                }
            }
            RegistryProbe inside(registry);
            if (inside.subKeys(top) != QStringList{"A", "B", "C"} ||
                inside.stringAt(top + "\\B", "Value") != "B") {
                return kErrorInvalidParameter;
            }
            expected << "A"
                     << "B"
                     << "C";
        } else if (course == "deleted") {
            if (make("A") || make("B") || make("C") ||
                registry.deleteTree(kHkeyLocalMachine, top + "\\B") || make("D")) {
                return kErrorInvalidParameter;
            }
            expected << "A"
                     << "C"
                     << "D";
        } else if (course == "refused") {
            // A value refused as too large fails inside the transaction, before any statement,
            // and takes nothing back.
            RegKey key = 0;
            if (make("A", &key)) {
                return kErrorInvalidParameter;
            }
            const qint64 limit = registry.maxValueSize();
            registry.limitValueSize(64);
            const RegStatus refused =
                registry.setString(key, QStringLiteral("Long"), QString(200, 'x'));
            registry.limitValueSize(limit);
            registry.closeKey(key);
            if (refused == kErrorSuccess || make("B") || make("C")) {
                return kErrorInvalidParameter;
            }
            expected << "A"
                     << "B"
                     << "C";
        } else {
            for (int i = 0; i < 100; ++i) {
                if (make(QStringLiteral("K%1").arg(i))) {
                    return kErrorInvalidParameter;
                }
            }
            return kErrorAccessDenied;
        }
        return kErrorSuccess;
    });
    if (course == "taken back") {
        QCOMPARE(status, kErrorAccessDenied);
        QVERIFY(!hive.keyExists(top));
        QCOMPARE(registry.transact([&] { return make("After"); }), kErrorSuccess);
        expected << "After";
    } else {
        QCOMPARE(status, kErrorSuccess);
    }

    HiveRegistry other(hive.path());
    RegistryProbe later(other);
    QCOMPARE(later.subKeys(top), expected);
    for (const QString& name : expected) {
        QCOMPARE(later.stringAt(top + "\\" + name, "Value"), name);
    }
    QStringList problems;
    QCOMPARE(other.checkThoroughly(&problems), kErrorSuccess);
    QCOMPARE(problems, QStringList());
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(hive.path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db,
                                "SELECT (SELECT seq FROM sqlite_sequence WHERE name = 'keys') >= "
                                "(SELECT max(id) FROM keys)",
                                -1, &statement, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

QTEST_GUILESS_MAIN(TestHiveRegistry)
#include "tst_hiveregistry.moc"
