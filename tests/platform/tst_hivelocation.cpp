// SPDX-License-Identifier: MIT
#include "TempHive.h"

#include "platform/registry/HiveLocation.h"
#include "platform/registry/HiveRegistry.h"
#include "platform/registry/SystemRegistry.h"

#include <QTest>

using namespace platform;

namespace {

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value.toUtf8());
        }
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

}  // namespace

class TestHiveLocation : public QObject {
    Q_OBJECT

private slots:
    void defaultPath_data();
    void defaultPath();
    void systemRegistryIsTheHiveAtTheDefaultPath();
};

void TestHiveLocation::defaultPath_data() {
    QTest::addColumn<QString>("registry");
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("expected");

    const QString unset;
    QTest::newRow("chosen file") << "/srv/hive.db"
                                 << "/data"
                                 << "/srv/hive.db";
    QTest::newRow("empty choice is no choice") << ""
                                               << "/data"
                                               << "/data/pacetune/registry.db";
    QTest::newRow("data home") << unset << "/data"
                               << "/data/pacetune/registry.db";
    QTest::newRow("no data home") << unset << unset
                                  << "/home/ann/.local/share/pacetune/registry.db";
    QTest::newRow("empty data home") << unset << ""
                                     << "/home/ann/.local/share/pacetune/registry.db";
    QTest::newRow("relative data home") << unset << "data"
                                        << "/home/ann/.local/share/pacetune/registry.db";
}

void TestHiveLocation::defaultPath() {
    QFETCH(QString, registry);
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    ScopedEnv home("HOME", QStringLiteral("/home/ann"));
    ScopedEnv chosen("PACETUNE_REGISTRY", registry);
    ScopedEnv data("XDG_DATA_HOME", dataHome);
    QCOMPARE(defaultHivePath(), expected);
}

void TestHiveLocation::systemRegistryIsTheHiveAtTheDefaultPath() {
    TempHive hive;
    const auto registry = createSystemRegistry();
    auto* asHive = dynamic_cast<HiveRegistry*>(registry.get());
    QVERIFY(asHive);
    QCOMPARE(asHive->path(), hive.path());
    // The program reads nothing at start: having the registry makes no file.
    QVERIFY(!QFileInfo::exists(hive.path()));

    RegKey key = 0;
    QCOMPARE(registry->createKey(kHkeyLocalMachine, "Shared", kKeyAllAccess, &key), kErrorSuccess);
    QCOMPARE(registry->setString(key, "v", "seen"), kErrorSuccess);
    registry->closeKey(key);
    QCOMPARE(hive.stringAt(QStringLiteral("Shared"), QStringLiteral("v")), QStringLiteral("seen"));
}

QTEST_GUILESS_MAIN(TestHiveLocation)
#include "tst_hivelocation.moc"
