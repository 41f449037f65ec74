// SPDX-License-Identifier: MIT
// The make-up of the main window where a fault would matter: names, captions, tooltips, the
// design state, the focus order, keys that must press nothing, and text that fits its label.
#include "MainWindowFixture.h"
#include "shell/AppearanceSetup.h"
#include "shell/SplashWindow.h"
#include "shell/TabControl.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QTabBar>
#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void isAFixedFramelessWindow();
    void tabsInOrder();
    void captions_data();
    void captions();
    void tooltipsWordForWord();
    void opensInItsDesignState();
    void focusCyclesThroughThePage_data();
    void focusCyclesThroughThePage();
    void tabbingBackIntoATextBoxKeepsItsText();
    void enterAndEscapePressNothing_data();
    void enterAndEscapePressNothing();
    void everyTextFitsItsControl();
    void renderPages();
};

void TestMainWindow::initTestCase() {
    shell::applyApplicationLook(*qApp);
}

void TestMainWindow::isAFixedFramelessWindow() {
    MainWindowFixture f;
    QCOMPARE(f.window->objectName(), QStringLiteral("frmMain"));
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Linkpace 2000"));
    QVERIFY(f.window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!f.window->windowFlags().testFlag(Qt::Tool));  // it has a taskbar button
    QCOMPARE(f.window->size(), QSize(378, 373));
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
    QCOMPARE(f.find("SSTab1")->geometry(), QRect(8, 16, 363, 353));
}

void TestMainWindow::tabsInOrder() {
    MainWindowFixture f;
    QTabBar* tabs = f.window->SSTab1->tabBar();
    QCOMPARE(tabs->count(), 4);
    const QStringList expected = {"Information", "MTU Settings", "RWIN Settings",
                                  "Exit Linkpace 2000"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tabs->tabText(i), expected[i]);
    }
    QCOMPARE(f.window->SSTab1->currentIndex(), 0);
}

void TestMainWindow::captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("save on page 1") << "cmdSaveMTU"
                                    << "Save MTU and RWIN";
    QTest::newRow("reset on page 1") << "cmdResetMTU"
                                     << "Reset To Default";
    QTest::newRow("save on page 2") << "cmdSave"
                                    << "Save MTU and RWIN";
    QTest::newRow("reset on page 2") << "cmdReset"
                                     << "Reset To Default";
    QTest::newRow("quit") << "cmdExit"
                          << "Quit";
    QTest::newRow("heading 0") << "lblInformationHeading"
                               << "Linkpace 2000 Information";
    QTest::newRow("heading 1") << "lblMtuHeading"
                               << "MTU Settings";
    QTest::newRow("heading 2") << "lblRwinHeading"
                               << "RWIN Settings";
    QTest::newRow("MTU caption") << "lblMtuCaption"
                                 << "MaxMTU Setting:";
    QTest::newRow("RWIN caption") << "lblRwinCaption"
                                  << "RWIN Setting:";
    QTest::newRow("prompt 5") << "Label5"
                              << "Just Click Here -->";
    QTest::newRow("prompt 6") << "Label6"
                              << "Just Click Here -->";
    QTest::newRow("prompt 7") << "Label7"
                              << "Just Click Here -->";
    QTest::newRow("donation 0") << "lblInformationDonationPrompt"
                                << "Send donations via UPS or FedEx to:";
    QTest::newRow("donation 1") << "lblMtuDonationPrompt"
                                << "Send donations via UPS or FedEx to:";
    QTest::newRow("donation 2") << "lblRwinDonationPrompt"
                                << "Send donations via UPS or FedEx to:";
    QTest::newRow("donation 3, two lines") << "lblExitDonationPrompt"
                                           << "PLEASE\nSend donations via UPS or FedEx to:";
}

void TestMainWindow::captions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    MainWindowFixture f;
    QWidget* widget = f.find(name);
    QVERIFY2(widget, qPrintable(name));
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), caption);
    } else {
        QCOMPARE(qobject_cast<QLabel*>(widget)->text(), caption);
    }
}

void TestMainWindow::tooltipsWordForWord() {
    MainWindowFixture f;
    QCOMPARE(f.box("txtMTU")->toolTip(),
             QStringLiteral("Please enter your ISP's MaxMTU setting in this field. Contact your "
                            "ISP to find out what it is if you're not sure."));
    QCOMPARE(f.box("txtRWIN")->toolTip(),
             QStringLiteral("You don't have to enter anything here unless you really know what "
                            "you're doing."));
    // Only the two text boxes have tooltips.
    for (QWidget* widget : f.window->findChildren<QWidget*>()) {
        if (widget != f.box("txtMTU") && widget != f.box("txtRWIN")) {
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        }
    }
}

void TestMainWindow::opensInItsDesignState() {
    MainWindowFixture f;
    f.machine.registry();  // whatever the registry holds is not read back
    QVERIFY(f.showWindow());
    QVERIFY(f.box("txtMTU")->text().isEmpty());
    QVERIFY(f.box("txtRWIN")->text().isEmpty());
    QVERIFY(f.window->lblCalc()->text().isEmpty());
    QVERIFY(!f.window->lblCalc()->isHidden());
    QVERIFY(f.box("txtMTU")->maxLength() >= 1 << 30);    // no length limit to speak of
    QVERIFY(f.find("RegEdit1") == nullptr);              // the registry control is no widget...
    QVERIFY(f.window->findChild<QObject*>("RegEdit1"));  // ...but is there, on page 0
    QVERIFY(f.find("pageInformation")->isVisible());
    QVERIFY(!f.find("pageMtuSettings")->isVisible());
    QVERIFY(f.recorder.calls.isEmpty());
    // The focus starts where the focus order does.
    QApplication::setActiveWindow(f.window.get());
    QTRY_VERIFY(f.window->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), f.find("Picture1"));
}

void TestMainWindow::focusCyclesThroughThePage_data() {
    // The window's focus order is Picture1, txtMTU, cmdSaveMTU, cmdResetMTU, txtRWIN, cmdSave,
    // cmdReset, cmdExit, Picture5, Picture4, SSTab1, Picture3, Picture2; each page keeps the
    // controls it shows, in that order. The tab strip is on every page, and Picture2 is the
    // information panel that carries Picture1.
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("cycle");
    QTest::newRow("Information") << 0 << QStringList{"Picture1", "SSTab1", "Picture2"};
    QTest::newRow("MTU Settings") << 1
                                  << QStringList{"txtMTU", "cmdSaveMTU", "cmdResetMTU", "SSTab1",
                                                 "Picture3"};
    QTest::newRow("RWIN Settings")
        << 2 << QStringList{"txtRWIN", "cmdSave", "cmdReset", "Picture4", "SSTab1"};
    QTest::newRow("Exit") << 3 << QStringList{"cmdExit", "Picture5", "SSTab1"};
}

void TestMainWindow::focusCyclesThroughThePage() {
    QFETCH(int, page);
    QFETCH(QStringList, cycle);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QApplication::setActiveWindow(f.window.get());
    QTRY_VERIFY(f.window->isActiveWindow());
    f.window->SSTab1->setCurrentIndex(page);
    QWidget* first = f.find(cycle.first());
    first->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(first->hasFocus());

    // The tab strip takes the focus for SSTab1; every other control takes it itself.
    const auto focusedControl = [&f] {
        QWidget* focused = QApplication::focusWidget();
        if (focused == f.window->SSTab1->tabBar()) {
            return QStringLiteral("SSTab1");
        }
        return focused ? focused->objectName() : QStringLiteral("(none)");
    };
    // Keys go to the window as the window system delivers them, not to a chosen widget.
    const auto press = [&f, &focusedControl](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(f.window->windowHandle(), key, modifiers);
        return focusedControl();
    };

    // Once round the page forwards ends where it started; backwards visits the reverse.
    QStringList forwards;
    QStringList backwards;
    for (qsizetype i = 0; i < cycle.size(); ++i) {
        forwards << press(Qt::Key_Tab, Qt::NoModifier);
    }
    for (qsizetype i = 0; i < cycle.size(); ++i) {
        backwards << press(Qt::Key_Backtab, Qt::ShiftModifier);
    }
    QStringList expectedForwards = cycle.mid(1) << cycle.first();
    QStringList expectedBackwards;
    for (qsizetype i = cycle.size() - 1; i >= 0; --i) {
        expectedBackwards << cycle[i];
    }
    QCOMPARE(forwards, expectedForwards);
    QCOMPARE(backwards, expectedBackwards);
    QCOMPARE(f.window->SSTab1->currentIndex(), page);  // the keys never turned the page
}

void TestMainWindow::tabbingBackIntoATextBoxKeepsItsText() {
    // Once round the page and back into the MTU box, typing goes on where it stopped.
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QApplication::setActiveWindow(f.window.get());
    QTRY_VERIFY(f.window->isActiveWindow());
    f.window->SSTab1->setCurrentIndex(1);
    f.box("txtMTU")->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(f.box("txtMTU")->hasFocus());
    const auto type = [&f](const char* text) {
        for (const char* c = text; *c; ++c) {
            QTest::keyClick(f.window->windowHandle(), *c);
        }
    };
    type("57");
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(f.window->windowHandle(), Qt::Key_Tab);
    }
    QVERIFY(f.box("txtMTU")->hasFocus());
    type("6");
    QCOMPARE(f.box("txtMTU")->text(), QStringLiteral("576"));
    QCOMPARE(f.box("txtRWIN")->text(), QStringLiteral("2144"));
}

void TestMainWindow::enterAndEscapePressNothing_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    for (const char* control :
         {"cmdSaveMTU", "cmdResetMTU", "cmdSave", "cmdReset", "cmdExit", "txtMTU", "txtRWIN"}) {
        QTest::newRow(qPrintable(QString("%1 Return").arg(control)))
            << control << int(Qt::Key_Return);
        QTest::newRow(qPrintable(QString("%1 Enter").arg(control)))
            << control << int(Qt::Key_Enter);
        QTest::newRow(qPrintable(QString("%1 Escape").arg(control)))
            << control << int(Qt::Key_Escape);
    }
}

void TestMainWindow::enterAndEscapePressNothing() {
    QFETCH(QString, control);
    QFETCH(int, key);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QApplication::setActiveWindow(f.window.get());
    QWidget* widget = f.find(control);
    f.showPageOf(widget);
    widget->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), widget);
    QTest::keyClick(widget, Qt::Key(key));
    QVERIFY(f.messages.boxes.isEmpty());
    QVERIFY(f.recorder.calls.isEmpty());
    QCOMPARE(f.endProgramCalls, 0);
    QVERIFY(f.window->isVisible());
}

void TestMainWindow::everyTextFitsItsControl() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    for (QLabel* label : f.window->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            continue;
        }
        const QFontMetrics metrics(label->font());
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 10000),
                                 int(label->alignment()) | Qt::TextWordWrap, label->text());
        QVERIFY2(needed.height() <= label->contentsRect().height(),
                 qPrintable(QString("%1 needs %2 px, has %3")
                                .arg(label->objectName())
                                .arg(needed.height())
                                .arg(label->contentsRect().height())));
        // The part of the label that its container shows must hold the text too.
        const QRect shown = label->geometry().intersected(label->parentWidget()->rect());
        QVERIFY2(needed.height() <= shown.height(), qPrintable(label->objectName()));
        QVERIFY2(shown.width() == label->width(), qPrintable(label->objectName()));
    }
    for (QPushButton* button : f.window->findChildren<QPushButton*>()) {
        const QFontMetrics metrics(button->font());
        QVERIFY2(metrics.horizontalAdvance(button->text()) + 8 <= button->width(),
                 qPrintable(button->objectName()));
    }
    QTabBar* tabs = f.window->SSTab1->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        const QFontMetrics metrics(tabs->font());
        QVERIFY2(metrics.horizontalAdvance(tabs->tabText(i)) + 8 <= tabs->tabRect(i).width(),
                 qPrintable(tabs->tabText(i)));
    }
}

void TestMainWindow::renderPages() {
    // Pictures of what a person sees, for looking at; they fail nothing by themselves.
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    const QString folder = qEnvironmentVariable("PACETUNE_SCREENSHOTS", QDir::currentPath());
    QDir().mkpath(folder);
    for (int page = 0; page < 4; ++page) {
        f.window->SSTab1->setCurrentIndex(page);
        QVERIFY(f.window->grab().save(QDir(folder).filePath(QString("main-page%1.png").arg(page))));
    }
    shell::SplashWindow splash(
        f.messages, [] {}, [] {});
    splash.tmrSplash->stop();
    QVERIFY(splash.grab().save(QDir(folder).filePath("splash.png")));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
