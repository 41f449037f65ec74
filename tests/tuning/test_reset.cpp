// SPDX-License-Identifier: MIT
// The reset to defaults through the main window's buttons, and the delete routine under it.
#include "MainWindowFixture.h"
#include "TuningValuesInRegistry.h"
#include "tuning/TuningLocations.h"
#include "tuning/modRegEdit.h"

#include <QLabel>
#include <QtTest>

using tuning::bindingKeyPath;
using tuning::mtuValueName;
using tuning::rwinValueName;
using tuning::stackKeyPath;

namespace {

const platform::RegKey kLocalMachine = platform::kHkeyLocalMachine;

}  // namespace

class TestReset : public QObject {
    Q_OBJECT

private slots:
    void saveThenResetLeavesNoTuningValue();
    void bothButtonsResetAlike_data();
    void bothButtonsResetAlike();
    void someBindingKeysMissing();
    void secondResetStillConfirms();
    void deniedKeyIsReportedAndTheRestReset();
    void boxesAreLeftAlone();
    void deleteRegValueResults_data();
    void deleteRegValueResults();
};

void TestReset::saveThenResetLeavesNoTuningValue() {
    MainWindowFixture f;
    f.machine.setString(bindingKeyPath(3), "DriverDesc", "TCP/IP");
    f.machine.setString(stackKeyPath(), "MaxConnections", "100");
    QVERIFY(f.showWindow());
    f.typeInto("txtMTU", "576");
    f.click("cmdSaveMTU");
    QCOMPARE(tuningValuesLeft(f.machine).size(), 7);

    f.click("cmdResetMTU");
    QCOMPARE(tuningValuesLeft(f.machine), QStringList());
    for (int n = 1; n <= tuning::kBindingKeyCount; ++n) {
        QVERIFY(f.machine.keyExists(bindingKeyPath(n)));  // keys the save created survive
    }
    QVERIFY(f.machine.keyExists(stackKeyPath()));
    QCOMPARE(f.machine.stringAt(kLocalMachine, bindingKeyPath(3), "DriverDesc"),
             QStringLiteral("TCP/IP"));
    QCOMPARE(f.machine.stringAt(kLocalMachine, stackKeyPath(), "MaxConnections"),
             QStringLiteral("100"));
    QCOMPARE(f.messages.boxes.size(), 2);
    QCOMPARE(f.messages.boxes[1].prompt, QStringLiteral("Settings reset!"));
    QCOMPARE(f.messages.boxes[1].title, QStringLiteral("Reset"));
}

void TestReset::bothButtonsResetAlike_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("cmdResetMTU") << "cmdResetMTU";
    QTest::newRow("cmdReset") << "cmdReset";
}

void TestReset::bothButtonsResetAlike() {
    QFETCH(QString, button);
    MainWindowFixture f;
    fillTuningLocations(f.machine, "1450", "5640");
    QVERIFY(f.showWindow());
    f.click(button);

    QStringList expected;
    for (int n = 1; n <= 6; ++n) {
        expected << "delete " + bindingKeyPath(n) + "|MaxMTU";
    }
    expected << "delete " + stackKeyPath() + "|DefaultRcvWindow";
    QCOMPARE(f.recorder.callsStartingWith("delete "), expected);
    // Each key is opened without the leading backslash and with the rights that deleting needs.
    QCOMPARE(f.recorder.callsStartingWith("open ").size(), 7);
    QCOMPARE(f.recorder.callsStartingWith("open ").first(),
             "open " + bindingKeyPath(1) + " (0x2003f)");
    QCOMPARE(f.messages.titles(), QStringList{"Reset"});
}

void TestReset::someBindingKeysMissing() {
    MainWindowFixture f;
    f.machine.setString(bindingKeyPath(1), mtuValueName(), "1500");
    f.machine.setString(bindingKeyPath(3), mtuValueName(), "1500");
    QVERIFY(f.showWindow());
    f.click("cmdReset");
    QCOMPARE(tuningValuesLeft(f.machine), QStringList());
    QVERIFY(!f.machine.keyExists(bindingKeyPath(2)));  // the reset creates nothing
    QCOMPARE(f.messages.titles(), QStringList{"Reset"});
}

void TestReset::secondResetStillConfirms() {
    MainWindowFixture f;
    fillTuningLocations(f.machine, "1450", "5640");
    QVERIFY(f.showWindow());
    f.click("cmdResetMTU");
    f.recorder.calls.clear();
    f.click("cmdResetMTU");
    // All seven steps run again and find nothing.
    QCOMPARE(f.recorder.callsStartingWith("delete ").size(), 7);
    for (const QString& call : f.recorder.callsStartingWith("delete ")) {
        QVERIFY2(call.endsWith(" -> 2"), qPrintable(call));
    }
    QCOMPARE(f.messages.titles(), (QStringList{"Reset", "Reset"}));
}

void TestReset::deniedKeyIsReportedAndTheRestReset() {
    MainWindowFixture f;
    fillTuningLocations(f.machine, "1450", "5640");
    f.machine.deny(bindingKeyPath(4));
    QVERIFY(f.showWindow());
    f.click("cmdResetMTU");

    QCOMPARE(tuningValuesLeft(f.machine), QStringList{"0004"});
    QCOMPARE(f.messages.boxes.size(), 1);
    QCOMPARE(f.messages.boxes[0].title, QStringLiteral("Linkpace 2000"));
    const QString& prompt = f.messages.boxes[0].prompt;
    QVERIFY2(prompt.contains("MaxMTU in HKEY_LOCAL_MACHINE\\" + bindingKeyPath(4) +
                             ": Access is denied."),
             qPrintable(prompt));
    QVERIFY2(!prompt.contains("0005") && !prompt.contains("MSTCP"), qPrintable(prompt));
}

void TestReset::boxesAreLeftAlone() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    f.typeInto("txtMTU", "1500");
    f.typeInto("txtRWIN", "6000");
    f.click("cmdSaveMTU");
    f.click("cmdReset");
    QCOMPARE(f.window->txtMTU()->text(), QStringLiteral("1500"));
    QCOMPARE(f.window->txtRWIN()->text(), QStringLiteral("6000"));
    QCOMPARE(f.window->lblCalc()->text(), QStringLiteral("(1500 - 40) * 4"));
    QVERIFY(f.window->lblCalc()->isHidden());
    // Saving again writes them back.
    f.click("cmdSave");
    QCOMPARE(tuningValuesLeft(f.machine).size(), 7);
    QCOMPARE(f.machine.stringAt(kLocalMachine, stackKeyPath(), rwinValueName()),
             QStringLiteral("6000"));
}

void TestReset::deleteRegValueResults_data() {
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("valueLeft");
    QTest::newRow("value there") << "value" << true << false;
    QTest::newRow("key missing") << "nothing" << false << false;
    QTest::newRow("value missing") << "key" << false << false;
    QTest::newRow("access refused") << "denied" << false << true;
}

void TestReset::deleteRegValueResults() {
    QFETCH(QString, prepare);
    QFETCH(bool, result);
    QFETCH(bool, valueLeft);
    ScratchRegistry hive;
    const QString path = bindingKeyPath(2);
    if (prepare == "value" || prepare == "denied") {
        hive.setString("\\" + path, mtuValueName(), "296");  // written with the backslash
    } else if (prepare == "key") {
        hive.setString(path, "Other", "x");
    }
    if (prepare == "denied") {
        hive.deny(path);
    }
    QCOMPARE(tuning::modRegEdit::DeleteRegValue(hive.registry(), path, mtuValueName()), result);
    QCOMPARE(!hive.stringAt(kLocalMachine, path, mtuValueName()).isNull(), valueLeft);
    if (prepare == "key") {
        QCOMPARE(hive.stringAt(kLocalMachine, path, "Other"), QStringLiteral("x"));
    }
}

QTEST_MAIN(TestReset)
#include "test_reset.moc"
