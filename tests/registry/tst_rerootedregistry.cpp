// SPDX-License-Identifier: MIT
// The decorator that serves the root keys from a scratch tree, on a hive whose real roots show
// where each call landed.
#include "TempHive.h"

#include "platform/registry/RerootedRegistry.h"

#include <QTest>

using namespace platform;

class TestRerootedRegistry : public QObject {
    Q_OBJECT

private slots:
    void rootsLandBelowTheBase();
    void rootsCannotBeDeletedNorClosed();
};

void TestRerootedRegistry::rootsLandBelowTheBase() {
    TempHive hive;
    RegKey base = 0;
    QCOMPARE(hive.registry().createKey(kHkeyCurrentUser, "Software\\Scratch", kKeyAllAccess, &base),
             kErrorSuccess);
    {
        RerootedRegistry reg(hive.registry(), base);
        RegKey key = 0;
        QCOMPARE(reg.createKey(kHkeyLocalMachine, "\\System\\X", kKeyAllAccess, &key),
                 kErrorSuccess);
        QCOMPARE(reg.setString(key, "MaxMTU", "576"), kErrorSuccess);
        reg.closeKey(key);
        QCOMPARE(reg.setString(kHkeyCurrentUser, "Top", "1"), kErrorSuccess);
        RegValue value;
        QCOMPARE(reg.queryValue(kHkeyCurrentUser, "top", &value), kErrorSuccess);
        QString name;
        QCOMPARE(reg.enumKey(kHkeyLocalMachine, 0, &name), kErrorSuccess);
        QCOMPARE(name, QStringLiteral("System"));
        QCOMPARE(reg.deleteValue(kHkeyCurrentUser, "Top"), kErrorSuccess);
        QCOMPARE(reg.deleteValue(kHkeyCurrentUser, "Top"), kErrorFileNotFound);
        QCOMPARE(reg.openKey(kHkeyLocalMachine, "System\\X", 0, kKeyRead, &key), kErrorSuccess);
        QCOMPARE(reg.queryValue(key, "MaxMTU", &value), kErrorSuccess);
        QCOMPARE(decodeRegString(value.data), QStringLiteral("576"));
        reg.closeKey(key);
    }
    hive.registry().closeKey(base);

    QVERIFY(!hive.keyExists(QStringLiteral("System")));
    QCOMPARE(hive.stringAt(kHkeyCurrentUser,
                           QStringLiteral("Software\\Scratch\\HKEY_LOCAL_MACHINE\\System\\X"),
                           QStringLiteral("MaxMTU")),
             QStringLiteral("576"));
    QCOMPARE(hive.subKeys(QStringLiteral("Software\\Scratch"), kHkeyCurrentUser),
             (QStringList{"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}));
    QVERIFY(hive.valueNames(QString(), kHkeyCurrentUser).isEmpty());
}

void TestRerootedRegistry::rootsCannotBeDeletedNorClosed() {
    TempHive hive;
    RegKey base = 0;
    QCOMPARE(hive.registry().createKey(kHkeyCurrentUser, "Scratch", kKeyAllAccess, &base),
             kErrorSuccess);
    RerootedRegistry reg(hive.registry(), base);
    hive.setString(QStringLiteral("Scratch\\HKEY_LOCAL_MACHINE\\Keep"), QStringLiteral("v"),
                   QStringLiteral("1"), kHkeyCurrentUser);
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, QString()), kErrorAccessDenied);
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, QStringLiteral("\\")), kErrorAccessDenied);
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, QStringLiteral("a\\\\b")), kErrorBadPathname);
    QCOMPARE(reg.closeKey(kHkeyLocalMachine), kErrorSuccess);
    // The stand-in is still open after the root was closed.
    RegValue value;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "Keep", 0, kKeyRead, nullptr), kErrorInvalidParameter);
    RegKey keep = 0;
    QCOMPARE(reg.openKey(kHkeyLocalMachine, "keep", 0, kKeyRead, &keep), kErrorSuccess);
    QCOMPARE(reg.queryValue(keep, "V", &value), kErrorSuccess);
    reg.closeKey(keep);
    QCOMPARE(reg.deleteTree(kHkeyLocalMachine, QStringLiteral("Keep")), kErrorSuccess);
    QVERIFY(!hive.keyExists(QStringLiteral("Scratch\\HKEY_LOCAL_MACHINE\\Keep"), kHkeyCurrentUser));
    QVERIFY(hive.keyExists(QStringLiteral("Scratch\\HKEY_LOCAL_MACHINE"), kHkeyCurrentUser));
    hive.registry().closeKey(base);
}

QTEST_GUILESS_MAIN(TestRerootedRegistry)
#include "tst_rerootedregistry.moc"
