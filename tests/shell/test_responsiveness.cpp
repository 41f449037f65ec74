// SPDX-License-Identifier: MIT
// The window under load: a pasted text of a mebibyte, and a registry that another program holds
// locked. The window must store the text whole yet show it short, go idle when the user stops,
// and show that it is busy while it waits for the registry.
#include "MainWindowFixture.h"
#include "ServicesFixture.h"
#include "TempHive.h"
#include "TuningValuesInRegistry.h"
#include "shell/CursorBlinkTimeout.h"
#include "shell/MainWindow.h"
#include "tuning/ShownText.h"
#include "tuning/TuningLocations.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace platform;

namespace {

constexpr qsizetype kMebibyte = 1024 * 1024;

// Pastes text into the box with Ctrl+V, as a user does.
void paste(MainWindowFixture& f, const QString& objectName, const QString& text) {
    QLineEdit* box = f.box(objectName);
    f.showPageOf(box);
    box->setFocus();
    QApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

// A text of n characters that is no number and has blanks in it, so that it would wrap.
QString longWords(qsizetype n) {
    QString text;
    text.reserve(n);
    const QString word = QStringLiteral("MTU \u00e9t\u00e9 ");
    while (text.size() < n) {
        text += word;
    }
    text.truncate(n);
    return text;
}

// Holds the hive locked from another program: the sqlite3 shell keeps an exclusive transaction
// open until its input ends.
class HiveLocker {
public:
    explicit HiveLocker(const QString& path) {
        shell_.start(QStringLiteral("sqlite3"), {path});
        shell_.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
        locked_ = shell_.waitForReadyRead(10000) && shell_.readAll().contains("locked");
    }
    ~HiveLocker() {
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished(10000)) {
            shell_.kill();
            shell_.waitForFinished();
        }
    }
    bool locked() const { return locked_; }

private:
    QProcess shell_;
    bool locked_ = false;
};

// Forwards to a real registry and notes, at every call, whether the busy cursor was showing.
class CursorWatchingRegistry final : public Registry {
public:
    explicit CursorWatchingRegistry(Registry& real) : real_(real) {}

    QList<bool> busyAtCall;

    RegStatus createKey(RegKey parent, const QString& subKey, RegAccess access, RegKey* result,
                        bool* created) override {
        note();
        return real_.createKey(parent, subKey, access, result, created);
    }
    RegStatus openKey(RegKey parent, const QString& subKey, std::uint32_t options, RegAccess access,
                      RegKey* result) override {
        note();
        return real_.openKey(parent, subKey, options, access, result);
    }
    RegStatus setValue(RegKey key, const QString& name, const RegValue& value) override {
        note();
        return real_.setValue(key, name, value);
    }
    RegStatus queryValue(RegKey key, const QString& name, RegValue* value) override {
        note();
        return real_.queryValue(key, name, value);
    }
    RegStatus deleteValue(RegKey key, const QString& name) override {
        note();
        return real_.deleteValue(key, name);
    }
    RegStatus enumKey(RegKey key, std::uint32_t index, QString* name) override {
        note();
        return real_.enumKey(key, index, name);
    }
    RegStatus enumValue(RegKey key, std::uint32_t index, QString* name, RegValue* value) override {
        note();
        return real_.enumValue(key, index, name, value);
    }
    RegStatus deleteTree(RegKey key, const QString& subKey) override {
        note();
        return real_.deleteTree(key, subKey);
    }
    RegStatus closeKey(RegKey key) override { return real_.closeKey(key); }
    QString describeStatus(RegStatus status) const override { return real_.describeStatus(status); }

private:
    void note() {
        const QCursor* cursor = QApplication::overrideCursor();
        busyAtCall.append(cursor && cursor->shape() == Qt::WaitCursor);
    }
    Registry& real_;
};

}  // namespace

class TestResponsiveness : public QObject {
    Q_OBJECT

private slots:
    void pastedMebibyteIsStoredWholeAndShownShort_data();
    void pastedMebibyteIsStoredWholeAndShownShort();
    void longNumberGivesAShortFormula();
    void shownTextKeepsShortTextsAndWholeCharacters();
    void cursorRestsWhenInputStops();
    void registryCallsRunUnderTheBusyCursor_data();
    void registryCallsRunUnderTheBusyCursor();
    void lockedHiveEndsInOneClearMessage_data();
    void lockedHiveEndsInOneClearMessage();
};

void TestResponsiveness::pastedMebibyteIsStoredWholeAndShownShort_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("digits") << QString(kMebibyte, QLatin1Char('7'));
    QTest::newRow("words") << longWords(kMebibyte);
}

void TestResponsiveness::pastedMebibyteIsStoredWholeAndShownShort() {
    QFETCH(QString, text);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QSignalSpy changes(f.box("txtMTU"), &QLineEdit::textChanged);
    paste(f, "txtMTU", text);
    // One paste is one change: the handler reads the text once, not once a character.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(f.window->txtMTU()->text(), text);

    f.click("cmdSaveMTU");
    QCOMPARE(f.messages.titles(), QStringList{"Saved!"});
    for (int n = 1; n <= tuning::kBindingKeyCount; ++n) {
        const QString stored =
            f.machine.stringAt(tuning::bindingKeyPath(n), tuning::mtuValueName());
        QVERIFY2(
            stored == text,
            qPrintable(
                QStringLiteral("binding key %1 holds %2 characters").arg(n).arg(stored.size())));
    }
    // The box shows the beginning of the text and its length, and stays small.
    const QString& prompt = f.messages.boxes[0].prompt;
    QVERIFY2(prompt.size() < 400, qPrintable(QString::number(prompt.size())));
    QVERIFY(prompt.startsWith(QStringLiteral("MaxMTU setting: ") + text.left(20)));
    QVERIFY2(prompt.contains(QStringLiteral("(%1 characters in all)").arg(kMebibyte)),
             qPrintable(prompt));
    QVERIFY(prompt.endsWith(QStringLiteral("to be active.")));
}

void TestResponsiveness::longNumberGivesAShortFormula() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    // A mebibyte that still reads as the number 1: the suggestion is made from it as always.
    const QString one = QString(kMebibyte - 1, QLatin1Char('0')) + QLatin1Char('1');
    paste(f, "txtMTU", one);
    QCOMPARE(f.window->txtRWIN()->text(), QStringLiteral("-156"));
    const QString caption = f.window->lblCalc()->text();
    QVERIFY2(caption.size() < 100, qPrintable(QString::number(caption.size())));
    QVERIFY2(caption.startsWith(QStringLiteral("(0000")) && caption.endsWith(" - 40) * 4"),
             qPrintable(caption));
    f.click("cmdSave");
    QCOMPARE(f.machine.stringAt(tuning::bindingKeyPath(6), tuning::mtuValueName()), one);
}

void TestResponsiveness::shownTextKeepsShortTextsAndWholeCharacters() {
    const QString longest(tuning::kShownTextLength, QLatin1Char('x'));
    QCOMPARE(tuning::shownText(longest), longest);
    QCOMPARE(tuning::shownText(QString()), QString());
    QCOMPARE(tuning::shownText(longest + QLatin1Char('y')),
             QString(32, QLatin1Char('x')) + QStringLiteral("\u2026 (65 characters in all)"));
    // A character beyond the 16-bit range, two UTF-16 units, across the cut stays whole.
    const QString clef = QStringLiteral("\U0001D11E");
    const QString text = QString(31, QLatin1Char('a')) + clef + QString(40, QLatin1Char('b'));
    QCOMPARE(tuning::shownText(text),
             QString(31, QLatin1Char('a')) + QStringLiteral("\u2026 (73 characters in all)"));
}

void TestResponsiveness::cursorRestsWhenInputStops() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    const int flashTime = QApplication::cursorFlashTime();
    QVERIFY(flashTime > 0);
    shell::CursorBlinkTimeout* rest = f.window->blinkTimeout();
    QVERIFY(rest);
    f.typeInto("txtMTU", "576");
    QVERIFY(rest->isBlinking());
    QCOMPARE(QApplication::cursorFlashTime(), flashTime);
    // No input for a while: the cursor stands still, so nothing repaints any more.
    QTRY_VERIFY_WITH_TIMEOUT(!rest->isBlinking(), 15000);
    QCOMPARE(QApplication::cursorFlashTime(), 0);
    // The next key brings the blinking back, in either box.
    f.typeInto("txtRWIN", "1");
    QVERIFY(rest->isBlinking());
    QCOMPARE(QApplication::cursorFlashTime(), flashTime);
    // A window that goes away leaves the setting as it found it.
    QTRY_VERIFY_WITH_TIMEOUT(!rest->isBlinking(), 15000);
    f.window.reset();
    QCOMPARE(QApplication::cursorFlashTime(), flashTime);
}

void TestResponsiveness::registryCallsRunUnderTheBusyCursor_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("save") << "cmdSave"
                          << "Saved!";
    QTest::newRow("reset") << "cmdResetMTU"
                           << "Reset";
}

void TestResponsiveness::registryCallsRunUnderTheBusyCursor() {
    QFETCH(QString, button);
    QFETCH(QString, title);
    ServicesFixture fixture;
    fillTuningLocations(fixture.machine, "1500", "8192");
    CursorWatchingRegistry watcher(fixture.machine.registry());
    shell::ShellServices services{watcher, fixture.messages,       fixture.launcher, fixture.random,
                                  [] {},   fixture.services.locale};
    shell::MainWindow window(services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.txtMTU()->setText("576");
    QTest::mouseClick(window.findChild<QPushButton*>(button), Qt::LeftButton);

    // Every registry call ran under the busy cursor, and it was gone before the message came.
    QVERIFY(!watcher.busyAtCall.isEmpty());
    QCOMPARE(watcher.busyAtCall, QList<bool>(watcher.busyAtCall.size(), true));
    QCOMPARE(fixture.messages.titles(), QStringList{title});
    QVERIFY(!QApplication::overrideCursor());
}

void TestResponsiveness::lockedHiveEndsInOneClearMessage_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("firstChange");
    // The save stops at its first write; the reset would meet the lock at every step, so it
    // stops at the first one too, instead of waiting once a location.
    QTest::newRow("save") << "cmdSaveMTU"
                          << "set \\System\\CurrentControlSet\\Services\\Class\\NetTrans\\0002|"
                             "MaxMTU=576 -> 1016";
    QTest::newRow("reset") << "cmdResetMTU"
                           << "delete System\\CurrentControlSet\\Services\\Class\\NetTrans\\0001|"
                              "MaxMTU -> 1016";
}

void TestResponsiveness::lockedHiveEndsInOneClearMessage() {
    QFETCH(QString, button);
    QFETCH(QString, firstChange);
    MainWindowFixture f;
    fillTuningLocations(f.machine, "1500", "8192");
    const QByteArray before = f.machine.hive().fileBytes();
    QVERIFY(f.showWindow());
    f.typeInto("txtMTU", "576");
    f.recorder.calls.clear();
    {
        HiveLocker locker(f.machine.hive().path());
        QVERIFY(locker.locked());
        f.click(button);
    }
    QVERIFY(!QApplication::overrideCursor());
    // One attempt to change the hive, which waited for the lock and gave up.
    QStringList changes =
        f.recorder.callsStartingWith("set ") + f.recorder.callsStartingWith("delete ");
    QCOMPARE(changes, QStringList{firstChange});
    QCOMPARE(f.messages.titles(), QStringList{"Linkpace 2000"});
    const QString& prompt = f.messages.boxes[0].prompt;
    QVERIFY2(prompt.contains(QStringLiteral("stayed locked")), qPrintable(prompt));
    QVERIFY2(prompt.contains(f.machine.hive().path()), qPrintable(prompt));
    QCOMPARE(prompt.count(QStringLiteral("stayed locked")), 1);
    // Nothing was written: every location keeps what it had.
    QCOMPARE(tuningValuesLeft(f.machine).size(), 7);
    QCOMPARE(f.machine.stringAt(tuning::bindingKeyPath(1), tuning::mtuValueName()),
             QStringLiteral("1500"));
    QCOMPARE(f.machine.hive().fileBytes(), before);
}

QTEST_MAIN(TestResponsiveness)
#include "test_responsiveness.moc"
