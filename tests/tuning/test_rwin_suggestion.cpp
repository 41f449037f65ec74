// SPDX-License-Identifier: MIT
// The RWIN proposal while the MTU is typed, and the formula beside the RWIN box.
#include "MainWindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QtTest>

class TestRwinSuggestion : public QObject {
    Q_OBJECT

private slots:
    void mtuGivesSuggestion_data();
    void mtuGivesSuggestion();
    void typingKeyByKey();
    void rwinEditsHideAndShowTheFormula_data();
    void rwinEditsHideAndShowTheFormula();
    void pastedMtuWithUnchangedSuggestionStillChecks();
    void nonNumbersChangeNothing_data();
    void nonNumbersChangeNothing();
    void rwinTypedWhileMtuEmpty();
    void decimalCommaLocale_data();
    void decimalCommaLocale();
};

void TestRwinSuggestion::mtuGivesSuggestion_data() {
    QTest::addColumn<QString>("mtu");
    QTest::addColumn<QString>("rwin");
    QTest::newRow("296") << "296"
                         << "1024";
    QTest::newRow("1500") << "1500"
                          << "5840";
    QTest::newRow("1450") << "1450"
                          << "5640";
    QTest::newRow("576") << "576"
                         << "2144";
    QTest::newRow("40 gives zero") << "40"
                                   << "0";
    QTest::newRow("1 gives a negative") << "1"
                                        << "-156";
    QTest::newRow("fraction") << "1500.5"
                              << "5842";
    QTest::newRow("caption keeps the typed text") << "1500.0"
                                                  << "5840";
    QTest::newRow("15 significant digits") << "1500.1"
                                           << "5840.4";
    QTest::newRow("group separator read") << "1,500"
                                          << "5840";
    QTest::newRow("blanks around") << " 576 "
                                   << "2144";
    QTest::newRow("exponent") << "1.5e3"
                              << "5840";
    QTest::newRow("16 digits go to exponent") << "250000000000040"
                                              << "1E+15";
    QTest::newRow("15 digits stay plain") << "25000000000040"
                                          << "100000000000000";
}

void TestRwinSuggestion::mtuGivesSuggestion() {
    QFETCH(QString, mtu);
    QFETCH(QString, rwin);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    f.typeInto("txtMTU", mtu);
    QCOMPARE(f.window->txtRWIN()->text(), rwin);
    QCOMPARE(f.window->lblCalc()->text(), "(" + mtu + " - 40) * 4");
    QVERIFY(!f.window->lblCalc()->isHidden());
    QVERIFY(f.messages.boxes.isEmpty());
    QVERIFY(f.recorder.calls.isEmpty());  // the suggestion touches no registry value
}

void TestRwinSuggestion::typingKeyByKey() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    f.showPageOf(f.window->txtMTU());
    QStringList seen;
    for (QChar digit : QStringLiteral("1500")) {
        QTest::keyClick(f.window->txtMTU(), digit.toLatin1());
        seen << f.window->txtRWIN()->text();
        QVERIFY(!f.window->lblCalc()->isHidden());
    }
    QCOMPARE(seen, (QStringList{"-156", "-100", "440", "5840"}));
    QCOMPARE(f.window->lblCalc()->text(), QStringLiteral("(1500 - 40) * 4"));
}

void TestRwinSuggestion::rwinEditsHideAndShowTheFormula_data() {
    QTest::addColumn<QString>("rwin");
    QTest::addColumn<bool>("visible");
    QTest::newRow("another number hides") << "6000" << false;
    QTest::newRow("the proposal shows") << "5840" << true;
    QTest::newRow("the proposal in other notation shows") << "5840.0" << true;
    QTest::newRow("grouped proposal shows") << "5,840" << true;
    QTest::newRow("close is not equal") << "5840.0001" << false;
}

void TestRwinSuggestion::rwinEditsHideAndShowTheFormula() {
    QFETCH(QString, rwin);
    QFETCH(bool, visible);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    f.typeInto("txtMTU", "1500");
    f.typeInto("txtRWIN", "6000");  // hidden first, so that showing again is seen
    QVERIFY(f.window->lblCalc()->isHidden());
    f.typeInto("txtRWIN", rwin);
    QCOMPARE(!f.window->lblCalc()->isHidden(), visible);
    QCOMPARE(f.window->lblCalc()->text(), QStringLiteral("(1500 - 40) * 4"));
}

void TestRwinSuggestion::pastedMtuWithUnchangedSuggestionStillChecks() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    f.typeInto("txtMTU", "1500");
    f.typeInto("txtRWIN", "6000");
    QVERIFY(f.window->lblCalc()->isHidden());

    // 1540 proposes 6000, the text the RWIN box already holds.
    QApplication::clipboard()->setText("1540");
    f.showPageOf(f.window->txtMTU());
    f.window->txtMTU()->selectAll();
    QTest::keyClick(f.window->txtMTU(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.window->txtMTU()->text(), QStringLiteral("1540"));
    QCOMPARE(f.window->txtRWIN()->text(), QStringLiteral("6000"));
    QVERIFY(!f.window->lblCalc()->isHidden());
    QCOMPARE(f.window->lblCalc()->text(), QStringLiteral("(1540 - 40) * 4"));
}

void TestRwinSuggestion::nonNumbersChangeNothing_data() {
    QTest::addColumn<QString>("mtu");
    QTest::newRow("cleared") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("infinity spelled") << "inf";
    QTest::newRow("NaN spelled") << "nan";
    QTest::newRow("beyond the double range") << "1e400";
    QTest::newRow("suggestion beyond the double range") << "1.7e308";
    QTest::newRow("a lone minus sign") << "-";
}

void TestRwinSuggestion::nonNumbersChangeNothing() {
    QFETCH(QString, mtu);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    f.typeInto("txtMTU", "1500");
    f.typeInto("txtRWIN", "6000");
    // In one change, as a paste does: typed key by key, "1e40" on the way is a number.
    f.window->txtMTU()->setText(mtu);
    QCOMPARE(f.window->txtRWIN()->text(), QStringLiteral("6000"));
    QCOMPARE(f.window->lblCalc()->text(), QStringLiteral("(1500 - 40) * 4"));
    QVERIFY(f.window->lblCalc()->isHidden());
    // Not a number is no failure to report: typing on is not interrupted by boxes.
    QVERIFY(f.messages.boxes.isEmpty());
}

void TestRwinSuggestion::rwinTypedWhileMtuEmpty() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    f.typeInto("txtRWIN", "1234");
    QVERIFY(f.window->lblCalc()->text().isEmpty());
    QVERIFY(!f.window->lblCalc()->isHidden());
    // A non-number RWIN stops the check whatever the MTU holds.
    f.typeInto("txtMTU", "296");
    f.typeInto("txtRWIN", "x");
    QVERIFY(!f.window->lblCalc()->isHidden());
    QVERIFY(f.messages.boxes.isEmpty());
}

void TestRwinSuggestion::decimalCommaLocale_data() {
    QTest::addColumn<QString>("mtu");
    QTest::addColumn<QString>("rwin");
    QTest::newRow("decimal comma") << "1500,5"
                                   << "5842";
    QTest::newRow("fraction shown with a comma") << "1500,1"
                                                 << "5840,4";
    QTest::newRow("full stop groups") << "1.500"
                                      << "5840";
    QTest::newRow("whole number") << "576"
                                  << "2144";
}

void TestRwinSuggestion::decimalCommaLocale() {
    QFETCH(QString, mtu);
    QFETCH(QString, rwin);
    MainWindowFixture f(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(f.showWindow());
    f.typeInto("txtMTU", mtu);
    QCOMPARE(f.window->txtRWIN()->text(), rwin);
    QVERIFY(!f.window->lblCalc()->isHidden());
    // The same number in another notation keeps the formula.
    f.typeInto("txtRWIN", rwin.contains(',') ? rwin + "0" : rwin + ",0");
    QVERIFY(!f.window->lblCalc()->isHidden());
}

QTEST_MAIN(TestRwinSuggestion)
#include "test_rwin_suggestion.moc"
