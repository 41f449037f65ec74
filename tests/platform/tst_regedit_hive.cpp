// SPDX-License-Identifier: MIT
// The registry control on the hive, where a denied key also refuses a new sub-key below it
// (Windows does the same; Wine does not check it).
#include "TempHive.h"
#include "platform/OperationError.h"
#include "platform/RegEdit.h"

#include <QtTest>

using namespace platform;

class TestRegEditHive : public QObject {
    Q_OBJECT

private slots:
    void subKeyBelowADeniedKeyIsRefused();
};

void TestRegEditHive::subKeyBelowADeniedKeyIsRefused() {
    TempHive hive;
    hive.deny("System\\Denied");
    RegEdit control(hive.registry());
    control.setHKey(reHKEY_LOCAL_MACHINE);
    control.setSubKeyPath("\\System\\Denied\\Below");
    QString raised;
    try {
        control.WriteKey();
    } catch (const OperationError& error) {
        raised = error.description();
    }
    QCOMPARE(raised,
             QStringLiteral("Cannot create or open key HKEY_LOCAL_MACHINE\\System\\Denied\\Below: "
                            "Access is denied."));
    QVERIFY(!hive.keyExists("System\\Denied\\Below"));
}

QTEST_MAIN(TestRegEditHive)
#include "tst_regedit_hive.moc"
