// SPDX-License-Identifier: MIT
// The registry control on a scratch registry of the real backend: its design settings, its limits,
// and what its two write operations do and say when they fail.
#include "ScratchRegistry.h"
#include "platform/OperationError.h"
#include "platform/RegEdit.h"

#include <QtTest>

using namespace platform;

namespace {

QString raisedBy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const OperationError& error) {
        return error.description();
    }
    return QString();
}

}  // namespace

class TestRegEdit : public QObject {
    Q_OBJECT

private slots:
    void designSettingsAndNoWriteBeforeAsked();
    void propertyLimits_data();
    void propertyLimits();
    void valueIsTheControlsOwnCopy();
    void writeValueCreatesTheKeyOrOnlyOpensIt();
    void storesEachValueType();
    void failuresSayWhatWhereAndWhy();
};

void TestRegEdit::designSettingsAndNoWriteBeforeAsked() {
    ScratchRegistry hive;
    RegEdit control(hive.registry());
    QCOMPARE(control.hKey(), qint16(reHKEY_CLASSES_ROOT));
    QVERIFY(control.SubKeyPath().isEmpty());
    QVERIFY(control.ValueName().isEmpty());
    QVERIFY(!control.Value().isValid());
    QCOMPARE(control.ValueType(), qint16(reStringType));

    control.setHKey(reHKEY_LOCAL_MACHINE);
    control.setSubKeyPath("\\System\\X");
    control.setValueName("MaxMTU");
    control.setValue(QStringLiteral("296"));
    QVERIFY(!hive.keyExists("System"));  // setting properties only records them

    // An unset Value stores the empty text.
    RegEdit fresh(hive.registry());
    fresh.setHKey(reHKEY_LOCAL_MACHINE);
    fresh.setSubKeyPath("\\System\\Y");
    fresh.setValueName("Empty");
    QVERIFY(fresh.WriteValue(reOpenAndCreate));
    QCOMPARE(hive.stringAt("System\\Y", "Empty"), QStringLiteral(""));
}

void TestRegEdit::propertyLimits_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("path of 256") << "SubKeyPath" << QVariant(QString(256, 'k')) << true;
    QTest::newRow("path of 257") << "SubKeyPath" << QVariant(QString(257, 'k')) << false;
    QTest::newRow("name of 255") << "ValueName" << QVariant(QString(255, 'n')) << true;
    QTest::newRow("name of 256") << "ValueName" << QVariant(QString(256, 'n')) << false;
    QTest::newRow("root 4") << "hKey" << QVariant(4) << true;
    QTest::newRow("root 9") << "hKey" << QVariant(9) << false;
    QTest::newRow("number type") << "ValueType" << QVariant(int(reNumberType)) << true;
    QTest::newRow("type 2") << "ValueType" << QVariant(2) << false;
}

void TestRegEdit::propertyLimits() {
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    ScratchRegistry hive;
    RegEdit control(hive.registry());
    const QString error = raisedBy([&] {
        if (property == "SubKeyPath") {
            control.setSubKeyPath(value.toString());
        } else if (property == "ValueName") {
            control.setValueName(value.toString());
        } else if (property == "hKey") {
            control.setHKey(qint16(value.toInt()));
        } else {
            control.setValueType(qint16(value.toInt()));
        }
    });
    QCOMPARE(error.isNull(), accepted);
    if (!accepted) {
        QVERIFY2(error.startsWith("Invalid property value: "), qPrintable(error));
        // A refused setting leaves the one before it.
        QCOMPARE(control.property(qPrintable(property)),
                 RegEdit(hive.registry()).property(qPrintable(property)));
    }
}

void TestRegEdit::valueIsTheControlsOwnCopy() {
    ScratchRegistry hive;
    RegEdit control(hive.registry());
    control.setHKey(reHKEY_LOCAL_MACHINE);
    control.setValueName("MaxMTU");
    {
        QString text = QStringLiteral("1450");
        control.setValue(text);
        text[0] = QLatin1Char('9');
    }  // the caller's string is gone before the writes
    for (const char* key : {"\\A", "\\B", "\\C"}) {
        control.setSubKeyPath(key);
        QVERIFY(control.WriteKey());
        QVERIFY(control.WriteValue(reOpenAndCreate));
    }
    for (const char* key : {"A", "B", "C"}) {
        QCOMPARE(hive.stringAt(key, "MaxMTU"), QStringLiteral("1450"));
    }
}

void TestRegEdit::writeValueCreatesTheKeyOrOnlyOpensIt() {
    ScratchRegistry hive;
    RegEdit control(hive.registry());
    control.setHKey(reHKEY_LOCAL_MACHINE);
    control.setSubKeyPath("\\Deep\\Path\\Of\\Keys");
    control.setValueName("V");
    control.setValue(QStringLiteral("x"));

    const QString missing = raisedBy([&] { control.WriteValue(reOpenOnly); });
    QVERIFY2(missing.contains("cannot find"), qPrintable(missing));
    QVERIFY(!hive.keyExists("Deep"));

    QVERIFY(control.WriteValue(reOpenAndCreate));
    QCOMPARE(hive.stringAt("Deep\\Path\\Of\\Keys", "V"), QStringLiteral("x"));
    control.setValue(QStringLiteral("y"));
    QVERIFY(control.WriteValue(reOpenOnly));
    QCOMPARE(hive.stringAt("Deep\\Path\\Of\\Keys", "V"), QStringLiteral("y"));

    // WriteKey creates the key and nothing in it.
    control.setSubKeyPath("\\Other");
    QVERIFY(control.WriteKey());
    QVERIFY(hive.keyExists("Other"));
    QVERIFY(hive.valueNames("Other").isEmpty());
}

void TestRegEdit::storesEachValueType() {
    ScratchRegistry hive;
    RegEdit control(hive.registry());
    control.setHKey(reHKEY_CURRENT_USER);
    control.setSubKeyPath("\\Types");

    control.setValueName("Number");
    control.setValueType(reNumberType);
    control.setValue(1500);
    QVERIFY(control.WriteValue(reOpenAndCreate));
    const auto number = hive.valueAt(kHkeyCurrentUser, "Types", "Number");
    QVERIFY(number);
    QCOMPARE(number->type, kRegDword);
    QCOMPARE(number->data, QByteArray::fromHex("dc050000"));

    control.setValue(QStringLiteral("not a number"));
    const QString refused = raisedBy([&] { control.WriteValue(reOpenAndCreate); });
    QVERIFY2(refused.contains("not a 32-bit number"), qPrintable(refused));

    control.setValueName("Bytes");
    control.setValueType(reBinaryType);
    control.setValue(QByteArray::fromHex("00ff10"));
    QVERIFY(control.WriteValue(reOpenAndCreate));
    const auto bytes = hive.valueAt(kHkeyCurrentUser, "Types", "Bytes");
    QVERIFY(bytes);
    QCOMPARE(bytes->type, kRegBinary);
    QCOMPARE(bytes->data, QByteArray::fromHex("00ff10"));
}

void TestRegEdit::failuresSayWhatWhereAndWhy() {
    ScratchRegistry hive;
    hive.deny("System\\Denied");
    RegEdit control(hive.registry());
    control.setHKey(reHKEY_LOCAL_MACHINE);
    control.setSubKeyPath("\\System\\Denied");
    control.setValueName("MaxMTU");
    control.setValue(QStringLiteral("576"));
    QCOMPARE(raisedBy([&] { control.WriteValue(reOpenAndCreate); }),
             QStringLiteral("Cannot write MaxMTU to HKEY_LOCAL_MACHINE\\System\\Denied: Access is "
                            "denied."));
    QCOMPARE(raisedBy([&] { control.WriteKey(); }),
             QStringLiteral("Cannot create or open key HKEY_LOCAL_MACHINE\\System\\Denied: Access "
                            "is denied."));
    QCOMPARE(hive.valueNames("System\\Denied"), QStringList());
}

QTEST_MAIN(TestRegEdit)
#include "tst_regedit.moc"
