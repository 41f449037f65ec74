// SPDX-License-Identifier: MIT
// One suite of registry cases, written once against the Registry interface and run on the
// backend the program uses on this system: the hive here, the Windows registry (through a
// scratch tree, see ScratchRegistry) on Windows and under Wine. Where the two disagree, the
// Windows registry is the reference.
//
// Intended differences, which this suite therefore leaves out:
// - The hive's deny flag stands in for an access list. On the hive it also refuses creating a
//   sub-key directly below the key and deleting a tree that holds it, as Windows documents
//   (creating needs KEY_CREATE_SUB_KEY on the parent, deleting needs DELETE); Wine checks
//   neither. Only opening for writing and writing are checked here.
// - Depth: the hive refuses a key more than 512 levels below its root, the limit Windows
//   documents; Wine has no limit. Only 512 levels are checked here.
// - Open options: the interface asks for 0 and the hive refuses anything else with
//   ERROR_INVALID_PARAMETER; Wine ignores options it does not know.
// - Handles: the hive knows only its own, so a handle of another hive object or a predefined
//   key it does not hold (HKEY_PERFORMANCE_DATA) is invalid there.
// - REG_SZ data without its terminating NUL: Wine adds one when the character after the data
//   happens to be NUL, which depends on memory beyond what the caller handed over; the hive
//   stores exactly the bytes it is given.
// - Files: damaged or foreign hive files, and the folder the hive lives in, are the hive's own.
#include "BadRegistryPaths.h"
#include "InvalidHandleCalls.h"
#include "ScratchRegistry.h"

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryPath.h"

#include <QTest>

using namespace platform;

namespace {

RegValue sz(const QString& text) {
    return RegValue{kRegSz, encodeRegString(text)};
}

QString chain(int count, const QString& name) {
    return QStringList(count, name).join(QLatin1Char('\\'));
}

}  // namespace

class TestRegistryConformance : public QObject {
    Q_OBJECT

private slots:
    void namesIgnoreCaseAndOneLeadingBackslash_data();
    void namesIgnoreCaseAndOneLeadingBackslash();
    void upperCaseIsTakenOneCharacterAtATime();
    void createKeyMakesEveryLevel();
    void badPathsAreRefused_data();
    void badPathsAreRefused();
    void treesReach512Levels_data();
    void treesReach512Levels();
    void valuesKeepTheirTypeAndBytes();
    void enumerationAndDeletion();
    void handleRightsAreChecked();
    void accessListRefusesWriting();
    void unknownHandlesAreInvalid_data();
    void unknownHandlesAreInvalid();
    void deletedKeyHandleGivesKeyDeleted();
};

void TestRegistryConformance::namesIgnoreCaseAndOneLeadingBackslash_data() {
    QTest::addColumn<QString>("writePath");
    QTest::addColumn<QString>("writeName");
    QTest::addColumn<QString>("readPath");
    QTest::addColumn<QString>("readName");

    const QString path = QStringLiteral("System\\CurrentControlSet\\Services\\VxD\\MSTCP");
    QTest::newRow("same spelling") << path << "DefaultRcvWindow" << path << "DefaultRcvWindow";
    QTest::newRow("key in other case")
        << path << "DefaultRcvWindow" << path.toLower() << "DefaultRcvWindow";
    QTest::newRow("value in other case")
        << path << "DefaultRcvWindow" << path << "DEFAULTRCVWINDOW";
    QTest::newRow("written with backslash")
        << "\\" + path << "DefaultRcvWindow" << path << "defaultrcvwindow";
    QTest::newRow("read with backslash") << path << "DefaultRcvWindow"
                                         << "\\" + path.toUpper() << "DefaultRcvWindow";
    QTest::newRow("non-ASCII letters") << "Dienste\\Überträger"
                                       << "Größe"
                                       << "DIENSTE\\üBERTRÄGER"
                                       << "GRÖßE";
}

void TestRegistryConformance::namesIgnoreCaseAndOneLeadingBackslash() {
    QFETCH(QString, writePath);
    QFETCH(QString, writeName);
    QFETCH(QString, readPath);
    QFETCH(QString, readName);
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();

    RegKey written = 0;
    QCOMPARE(reg.createKey(kHkeyLocalMachine, writePath, kKeyAllAccess, &written), kErrorSuccess);
    QCOMPARE(reg.setString(written, writeName, QStringLiteral("2144")), kErrorSuccess);
    QCOMPARE(reg.closeKey(written), kErrorSuccess);

    RegKey read = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, readPath, 0, kKeyAllAccess, &read), kErrorSuccess);
    RegValue value;
    QCOMPARE(reg.queryValue(read, readName, &value), kErrorSuccess);
    QCOMPARE(decodeRegString(value.data), QStringLiteral("2144"));

    // Writing again through the other spelling replaces the value and keeps the first names.
    QCOMPARE(reg.setString(read, readName, QStringLiteral("1024")), kErrorSuccess);
    RegKey again = 0;
    bool created = true;
    QCOMPARE(reg.createKey(kHkeyLocalMachine, readPath, kKeyRead, &again, &created), kErrorSuccess);
    QVERIFY(!created);
    reg.closeKey(read);
    reg.closeKey(again);

    const QString keyName = writePath.section(QLatin1Char('\\'), -1);
    const QString parent = writePath.section(QLatin1Char('\\'), 0, -2);
    QCOMPARE(scratch.subKeys(parent), QStringList{keyName});
    QCOMPARE(scratch.valueNames(readPath), QStringList{writeName});
    QCOMPARE(scratch.stringAt(readPath, writeName.toLower()), QStringLiteral("1024"));
}

void TestRegistryConformance::upperCaseIsTakenOneCharacterAtATime() {
    // Sharp s has no one-character upper case, so "Größe" is not "GROSSE".
    ScratchRegistry scratch;
    scratch.setString(QStringLiteral("Maße"), QStringLiteral("Größe"), QStringLiteral("1"));
    QVERIFY(!scratch.keyExists(QStringLiteral("MASSE")));
    QVERIFY(scratch.keyExists(QStringLiteral("MAßE")));
    QVERIFY(!scratch.valueExists(QStringLiteral("Maße"), QStringLiteral("GROSSE")));
    QCOMPARE(scratch.stringAt(QStringLiteral("maße"), QStringLiteral("GRÖßE")),
             QStringLiteral("1"));
}

void TestRegistryConformance::createKeyMakesEveryLevel() {
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    const QString path =
        QStringLiteral("\\System\\CurrentControlSet\\Services\\Class\\NetTrans\\0004");

    RegKey key = 0;
    bool created = false;
    QCOMPARE(reg.createKey(kHkeyLocalMachine, path, kKeyAllAccess, &key, &created), kErrorSuccess);
    QVERIFY(created);
    QVERIFY(key != 0);
    reg.closeKey(key);
    QStringList levels;
    for (const QString& part : path.mid(1).split(QLatin1Char('\\'))) {
        levels.append(part);
        QVERIFY2(scratch.keyExists(levels.join(QLatin1Char('\\'))), qPrintable(levels.join('\\')));
    }

    QCOMPARE(reg.createKey(kHkeyLocalMachine, path, kKeyAllAccess, &key, &created), kErrorSuccess);
    QVERIFY(!created);
    // Relative to an open key, and with an empty path naming the key itself.
    RegKey below = 0;
    QCOMPARE(reg.createKey(key, QStringLiteral("A\\B"), kKeyAllAccess, &below, &created),
             kErrorSuccess);
    QVERIFY(created);
    RegKey self = 0;
    QCOMPARE(reg.openKey(below, QString(), 0, kKeyRead, &self), kErrorSuccess);
    QVERIFY(self != below);
    reg.closeKey(self);
    reg.closeKey(below);
    reg.closeKey(key);
    QVERIFY(scratch.keyExists(path + QStringLiteral("\\a\\b")));
    QVERIFY(!scratch.keyExists(QStringLiteral("System\\CurrentControlSet\\Services\\Class\\B")));
}

void TestRegistryConformance::badPathsAreRefused_data() {
    addBadRegistryPathRows();
}

void TestRegistryConformance::badPathsAreRefused() {
    QFETCH(QString, path);
    QFETCH(RegStatus, status);
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    RegKey key = 0;
    QCOMPARE(reg.createKey(kHkeyLocalMachine, path, kKeyAllAccess, &key), status);
    QCOMPARE(key, RegKey(0));
    QCOMPARE(reg.openKey(kHkeyLocalMachine, path, 0, kKeyRead, &key), status);
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, path), status);
    QVERIFY(!scratch.keyExists(QStringLiteral("Bad")));
    // The longest name is still a name.
    const QString longest(kMaxKeyNameLength, QLatin1Char('k'));
    scratch.createKey(QStringLiteral("Good\\") + longest);
    // A forward slash is part of a name, not a separator.
    scratch.createKey(QStringLiteral("Good\\a/b"));
    QCOMPARE(scratch.subKeys(QStringLiteral("Good")),
             (QStringList{QStringLiteral("a/b"), longest}));
}

void TestRegistryConformance::treesReach512Levels_data() {
    QTest::addColumn<int>("handleLevels");  // 0: the call starts at the root
    QTest::addColumn<int>("levels");
    QTest::newRow("512 from the root") << 0 << 512;
    QTest::newRow("512 below an open key") << 500 << 12;
}

void TestRegistryConformance::treesReach512Levels() {
    QFETCH(int, handleLevels);
    QFETCH(int, levels);
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    RegKey start = kHkeyLocalMachine;
    QString full = chain(levels, QStringLiteral("n"));
    if (handleLevels > 0) {
        QCOMPARE(reg.createKey(kHkeyLocalMachine, chain(handleLevels, QStringLiteral("h")),
                               kKeyAllAccess, &start),
                 kErrorSuccess);
        full = chain(handleLevels, QStringLiteral("h")) + QLatin1Char('\\') + full;
    }
    RegKey key = 0;
    QCOMPARE(reg.createKey(start, chain(levels, QStringLiteral("n")), kKeyAllAccess, &key),
             kErrorSuccess);
    QCOMPARE(reg.setString(key, QStringLiteral("v"), QStringLiteral("deep")), kErrorSuccess);
    reg.closeKey(key);
    reg.closeKey(start);
    QCOMPARE(scratch.stringAt(full, QStringLiteral("V")), QStringLiteral("deep"));
    const QString top = full.section(QLatin1Char('\\'), 0, 0);
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, top), kErrorSuccess);
    QVERIFY(!scratch.keyExists(top));
}

void TestRegistryConformance::valuesKeepTheirTypeAndBytes() {
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    const QString path = QStringLiteral("System\\CurrentControlSet\\Services\\VxD\\MSTCP");
    const QList<std::pair<QString, RegValue>> values = {
        {QStringLiteral("DefaultRcvWindow"), sz(QStringLiteral("2144"))},
        {QStringLiteral("Empty"), sz(QString())},
        {QString(), sz(QStringLiteral("default value"))},
        {QStringLiteral("Unicode"), sz(QString::fromUtf8("Ünïcødé 日本 🙂"))},
        {QStringLiteral("Binary"), RegValue{kRegBinary, QByteArray("\0\1\2\0\xff", 5)}},
        {QStringLiteral("Nothing"), RegValue{kRegNone, QByteArray()}},
        {QStringLiteral("Number"), RegValue{kRegDword, QByteArray("\x40\x02\0\0", 4)}},
        // Types and sizes are not checked against each other.
        {QStringLiteral("Short number"), RegValue{kRegDword, QByteArray("\x40\x02", 2)}},
        {QStringLiteral("Odd type"), RegValue{0x7FFFFFFFu, QByteArray("odd")}},
        {QStringLiteral("Long"), sz(QString(20000, QLatin1Char('7')))},
        // Value names are not paths: a backslash is just a character there.
        {QStringLiteral("With\\Backslash"), sz(QStringLiteral("b"))},
    };
    for (const auto& [name, value] : values) {
        scratch.setValue(path, name, value);
    }
    // REG_SZ as Windows stores it: UTF-16LE with a terminating NUL.
    QCOMPARE(encodeRegString(QStringLiteral("576")), QByteArray("5\0007\0006\0\0\0", 8));

    RegKey key = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, path, 0, kKeyRead, &key), kErrorSuccess);
    for (const auto& [name, expected] : values) {
        RegValue value;
        QCOMPARE(reg.queryValue(key, name, &value), kErrorSuccess);
        QCOMPARE(value.type, expected.type);
        QCOMPARE(value.data, expected.data);
    }
    // Asking only whether a value is there.
    QCOMPARE(reg.queryValue(key, QStringLiteral("Binary"), nullptr), kErrorSuccess);
    QCOMPARE(reg.queryValue(key, QStringLiteral("Absent"), nullptr), kErrorFileNotFound);
    reg.closeKey(key);
    QCOMPARE(scratch.stringAt(path, QStringLiteral("Empty")), QStringLiteral(""));
    QVERIFY(!scratch.keyExists(path + QStringLiteral("\\With")));
}

void TestRegistryConformance::enumerationAndDeletion() {
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    for (const char* name : {"gamma", "Alpha", "beta", "_x", "Z1"}) {
        scratch.createKey(QStringLiteral("List\\") + QLatin1String(name));
    }
    // Values come in the order they were made, which Wine does not keep (it lists them by
    // name): made here in name order, they come in one order on every backend.
    for (const char* name : {"Alpha", "beta", "gamma", "Z1", "_x"}) {
        scratch.setString(QStringLiteral("List"), QLatin1String(name), QLatin1String(name));
    }
    scratch.setString(QStringLiteral("List\\beta\\Deep"), QStringLiteral("v"), QStringLiteral("1"));
    // Case-insensitive name order, upper case: '_' comes after the letters.
    const QStringList order = {QStringLiteral("Alpha"), QStringLiteral("beta"),
                               QStringLiteral("gamma"), QStringLiteral("Z1"), QStringLiteral("_x")};
    QCOMPARE(scratch.subKeys(QStringLiteral("List")), order);
    QCOMPARE(scratch.valueNames(QStringLiteral("List")), order);

    RegKey list = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "List", 0, kKeyAllAccess, &list), kErrorSuccess);
    QString name;
    RegValue value;
    QCOMPARE(reg.enumKey(list, 5, &name), kErrorNoMoreItems);
    QCOMPARE(reg.enumValue(list, 5, &name, &value), kErrorNoMoreItems);
    QCOMPARE(reg.enumValue(list, 1, &name, &value), kErrorSuccess);
    QCOMPARE(name, QStringLiteral("beta"));
    QCOMPARE(decodeRegString(value.data), QStringLiteral("beta"));

    QCOMPARE(reg.deleteValue(list, "BETA"), kErrorSuccess);
    QCOMPARE(reg.deleteValue(list, "beta"), kErrorFileNotFound);
    QCOMPARE(reg.deleteTree(list, "Beta"), kErrorSuccess);
    QCOMPARE(reg.deleteTree(list, "Beta"), kErrorFileNotFound);
    reg.closeKey(list);

    const QStringList left = {QStringLiteral("Alpha"), QStringLiteral("gamma"),
                              QStringLiteral("Z1"), QStringLiteral("_x")};
    QCOMPARE(scratch.subKeys(QStringLiteral("List")), left);
    QCOMPARE(scratch.valueNames(QStringLiteral("List")), left);
    QVERIFY(!scratch.keyExists(QStringLiteral("List\\beta\\Deep")));
    QCOMPARE(scratch.stringAt(QStringLiteral("List"), QStringLiteral("gamma")),
             QStringLiteral("gamma"));
}

void TestRegistryConformance::handleRightsAreChecked() {
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    scratch.setString(QStringLiteral("Key\\Sub"), QString(), QStringLiteral("default"));
    scratch.setString(QStringLiteral("Key"), QStringLiteral("v"), QStringLiteral("1"));

    RegKey readOnly = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Key", 0, kKeyRead, &readOnly), kErrorSuccess);
    QCOMPARE(reg.setValue(readOnly, "v", sz("2")), kErrorAccessDenied);
    QCOMPARE(reg.deleteValue(readOnly, "v"), kErrorAccessDenied);
    RegValue value;
    QCOMPARE(reg.queryValue(readOnly, "v", &value), kErrorSuccess);
    QString name;
    QCOMPARE(reg.enumKey(readOnly, 0, &name), kErrorSuccess);
    QCOMPARE(name, QStringLiteral("Sub"));
    reg.closeKey(readOnly);

    RegKey writeOnly = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Key", 0, kKeySetValue, &writeOnly), kErrorSuccess);
    QCOMPARE(reg.queryValue(writeOnly, "v", &value), kErrorAccessDenied);
    QCOMPARE(reg.enumValue(writeOnly, 0, &name, &value), kErrorAccessDenied);
    QCOMPARE(reg.enumKey(writeOnly, 0, &name), kErrorAccessDenied);
    QCOMPARE(reg.setValue(writeOnly, "v", sz("3")), kErrorSuccess);
    reg.closeKey(writeOnly);
    QCOMPARE(scratch.stringAt(QStringLiteral("Key"), QStringLiteral("v")), QStringLiteral("3"));

    RegKey result = 0x99;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Missing", 0, kKeyRead, &result), kErrorFileNotFound);
    QCOMPARE(result, RegKey(0));
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Key", 0, kKeyRead, nullptr), kErrorInvalidParameter);
    QCOMPARE(reg.createKey(kHkeyLocalMachine, "Key", kKeyRead, nullptr), kErrorInvalidParameter);
}

void TestRegistryConformance::accessListRefusesWriting() {
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    const QString path = QStringLiteral("Locked\\Key");
    scratch.setString(path, QStringLiteral("Old"), QStringLiteral("old"));
    scratch.deny(path);

    RegKey key = 0;
    // The reset opens with READ_CONTROL and the six key rights.
    for (const RegAccess access : {kKeyWrite, kKeySetValue, RegAccess(0x2003F), kKeyAllAccess}) {
        QCOMPARE(reg.openKey(kHkeyLocalMachine, path, 0, access, &key), kErrorAccessDenied);
        QCOMPARE(key, RegKey(0));
    }
    QCOMPARE(reg.createKey(kHkeyLocalMachine, path, kKeyAllAccess, &key), kErrorAccessDenied);
    QCOMPARE(scratch.stringAt(path, QStringLiteral("Old")), QStringLiteral("old"));
    // Reading is still allowed, and so is the key next to it.
    QCOMPARE(reg.createKey(kHkeyLocalMachine, path, kKeyRead, &key), kErrorSuccess);
    reg.closeKey(key);
    scratch.setString(QStringLiteral("Locked\\Other"), QStringLiteral("v"), QStringLiteral("1"));

    scratch.allow(path);
    QCOMPARE(reg.openKey(kHkeyLocalMachine, path, 0, 0x2003F, &key), kErrorSuccess);
    QCOMPARE(reg.deleteValue(key, QStringLiteral("Old")), kErrorSuccess);
    reg.closeKey(key);
    QVERIFY(!scratch.valueExists(path, QStringLiteral("Old")));
}

void TestRegistryConformance::unknownHandlesAreInvalid_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("zero") << 0;
    QTest::newRow("never given") << 1;
    QTest::newRow("closed") << 2;
}

void TestRegistryConformance::unknownHandlesAreInvalid() {
    QFETCH(int, kind);
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    scratch.setString(QStringLiteral("Known"), QStringLiteral("v"), QStringLiteral("1"));

    RegKey handle = 0;
    if (kind == 1) {
        handle = 0x1234;
    } else if (kind == 2) {
        QCOMPARE(reg.openKey(kHkeyLocalMachine, "Known", 0, kKeyAllAccess, &handle), kErrorSuccess);
        QCOMPARE(reg.closeKey(handle), kErrorSuccess);
    }

    QCOMPARE(callsAcceptingHandle(reg, handle), QStringList());
    QCOMPARE(scratch.stringAt(QStringLiteral("Known"), QStringLiteral("v")), QStringLiteral("1"));
    QVERIFY(!scratch.keyExists(QStringLiteral("Known\\Sub")));
    // Closing a predefined root is allowed and changes nothing.
    QCOMPARE(reg.closeKey(kHkeyLocalMachine), kErrorSuccess);
    QCOMPARE(scratch.stringAt(QStringLiteral("Known"), QStringLiteral("v")), QStringLiteral("1"));
}

void TestRegistryConformance::deletedKeyHandleGivesKeyDeleted() {
    ScratchRegistry scratch;
    Registry& reg = scratch.registry();
    scratch.setString(QStringLiteral("Doomed\\Key"), QStringLiteral("v"), QStringLiteral("1"));

    RegKey key = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Doomed\\Key", 0, kKeyAllAccess, &key), kErrorSuccess);
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, "doomed"), kErrorSuccess);
    QVERIFY(!scratch.keyExists(QStringLiteral("Doomed")));

    // A key made again under the same name is another key.
    scratch.setString(QStringLiteral("Doomed\\Key"), QStringLiteral("v"), QStringLiteral("2"));
    RegValue value;
    QString name;
    RegKey sub = 0;
    QCOMPARE(reg.setValue(key, "v", sz("3")), kErrorKeyDeleted);
    QCOMPARE(reg.queryValue(key, "v", &value), kErrorKeyDeleted);
    QCOMPARE(reg.deleteValue(key, "v"), kErrorKeyDeleted);
    QCOMPARE(reg.enumKey(key, 0, &name), kErrorKeyDeleted);
    QCOMPARE(reg.enumValue(key, 0, &name, &value), kErrorKeyDeleted);
    QCOMPARE(reg.createKey(key, "Sub", kKeyAllAccess, &sub), kErrorKeyDeleted);
    QCOMPARE(reg.openKey(key, QString(), 0, kKeyRead, &sub), kErrorKeyDeleted);
    QCOMPARE(reg.closeKey(key), kErrorSuccess);
    QCOMPARE(scratch.stringAt(QStringLiteral("Doomed\\Key"), QStringLiteral("v")),
             QStringLiteral("2"));

    // An empty path deletes the key the handle names; a root cannot be deleted.
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Doomed\\Key", 0, kKeyAllAccess, &key), kErrorSuccess);
    QCOMPARE(reg.deleteTree(key, QString()), kErrorSuccess);
    QCOMPARE(reg.queryValue(key, "v", &value), kErrorKeyDeleted);
    reg.closeKey(key);
    QVERIFY(scratch.keyExists(QStringLiteral("Doomed")));
    QVERIFY(!scratch.keyExists(QStringLiteral("Doomed\\Key")));
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, QString()), kErrorAccessDenied);
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, QStringLiteral("\\")), kErrorAccessDenied);
    QVERIFY(scratch.keyExists(QStringLiteral("Doomed")));
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, QStringLiteral("Missing")), kErrorFileNotFound);
}

QTEST_GUILESS_MAIN(TestRegistryConformance)
#include "tst_registry_conformance.moc"
