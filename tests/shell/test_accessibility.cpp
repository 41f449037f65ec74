// SPDX-License-Identifier: MIT
// What assistive technology gets of the main window through Qt's accessibility interfaces, and
// the keys that let a keyboard alone reach every function: a banner opened with Return or
// Space, the pages turned with Ctrl+Tab and its sisters.
#include "MainWindowFixture.h"
#include "shell/AppearanceSetup.h"
#include "shell/SplashWindow.h"
#include "shell/TabControl.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QtTest>

namespace {

const QString kCommandLine = QStringLiteral("explorer https://store.sponsor.example/");
// Picture 8, which every banner shows until the first tick.
const QString kDesignBanner = QStringLiteral("Starwick Online: opens the sponsor's page");

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QStringList actionsOf(QAccessibleInterface* iface) {
    QAccessibleActionInterface* actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyControl_data();
    void everyControl();
    void tabsArePageTabsFocusedOnlyWithTheFocus();
    void onlyTheFocusOrderTakesTheFocus();
    void pressActionsDoWhatAClickDoes();
    void bannerNameFollowsThePicture();
    void focusedPictureBoxShowsItsFrame_data();
    void focusedPictureBoxShowsItsFrame();
    void returnAndSpaceOpenTheFocusedBanner_data();
    void returnAndSpaceOpenTheFocusedBanner();
    void keysTurnThePage_data();
    void keysTurnThePage();
};

void TestAccessibility::initTestCase() {
    shell::applyApplicationLook(*qApp);
}

void TestAccessibility::everyControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("actions");  // the ones that must be there
    const QString press = QAccessibleActionInterface::pressAction();
    const QString mtuTip = QStringLiteral(
        "Please enter your ISP's MaxMTU setting in this field. Contact your ISP to find out what "
        "it is if you're not sure.");
    const QString rwinTip = QStringLiteral(
        "You don't have to enter anything here unless you really know what you're doing.");
    const auto row = [](const char* control, QAccessible::Role role, const QString& name,
                        const QString& description = {}, const QStringList& actions = {}) {
        QTest::newRow(control) << control << int(role) << name << description << actions;
    };
    row("frmMain", QAccessible::Window, "Linkpace 2000");
    // The plain containers: passed over by screen readers.
    row("frameMain", QAccessible::Client, "");
    row("SSTab1", QAccessible::Client, "");
    row("SSTab1TabBar", QAccessible::PageTabList, "");
    row("txtMTU", QAccessible::EditableText, "MaxMTU Setting:", mtuTip);
    row("txtRWIN", QAccessible::EditableText, "RWIN Setting:", rwinTip);
    row("cmdSaveMTU", QAccessible::Button, "Save MTU and RWIN", {}, {press});
    row("cmdResetMTU", QAccessible::Button, "Reset To Default", {}, {press});
    row("cmdSave", QAccessible::Button, "Save MTU and RWIN", {}, {press});
    row("cmdReset", QAccessible::Button, "Reset To Default", {}, {press});
    row("cmdExit", QAccessible::Button, "Quit", {}, {press});
    for (const char* box : {"Picture1", "Picture3", "Picture4", "Picture5"}) {
        row(box, QAccessible::Button, kDesignBanner, {}, {press});
    }
    row("Picture2", QAccessible::Grouping, "Linkpace 2000 Information");
    for (const char* line : {"lineInformation", "lineMtu", "lineRwin"}) {
        row(line, QAccessible::Separator, "");
    }
    row("lblInformationHeading", QAccessible::StaticText, "Linkpace 2000 Information");
    row("lblMtuHeading", QAccessible::StaticText, "MTU Settings");
    row("lblRwinHeading", QAccessible::StaticText, "RWIN Settings");
    row("lblMtuCaption", QAccessible::StaticText, "MaxMTU Setting:");
    row("lblRwinCaption", QAccessible::StaticText, "RWIN Setting:");
    for (const char* prompt : {"Label5", "Label6", "Label7"}) {
        row(prompt, QAccessible::StaticText, "Just Click Here -->");
    }
    row("lblInformationDonationPrompt", QAccessible::StaticText,
        "Send donations via UPS or FedEx to:");
    row("lblExitDonationPrompt", QAccessible::StaticText,
        "PLEASE\nSend donations via UPS or FedEx to:");
}

void TestAccessibility::everyControl() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QStringList, actions);
    MainWindowFixture f;
    QObject* object = control == f.window->objectName() ? f.window.get() : f.find(control);
    QVERIFY2(object, qPrintable(control));
    QAccessibleInterface* iface = accessible(object);
    QVERIFY(iface && iface->isValid());
    QCOMPARE(iface->role(), QAccessible::Role(role));
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), description);
    const QStringList offered = actionsOf(iface);
    for (const QString& action : actions) {
        QVERIFY2(offered.contains(action), qPrintable(offered.join(", ")));
    }
    if (role == QAccessible::Button && control.startsWith("Picture")) {
        // The box stands for its banner: no nameless picture below it.
        QCOMPARE(iface->childCount(), 0);
    }
}

void TestAccessibility::tabsArePageTabsFocusedOnlyWithTheFocus() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QApplication::setActiveWindow(f.window.get());
    QTRY_VERIFY(f.window->isActiveWindow());
    QTabBar* strip = f.window->SSTab1->tabBar();
    QAccessibleInterface* list = accessible(strip);
    QCOMPARE(list->childCount(), 4);
    const QStringList captions = {"Information", "MTU Settings", "RWIN Settings",
                                  "Exit Linkpace 2000"};
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* tab = list->child(i);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), captions[i]);
        QCOMPARE(tab->parent(), list);
        QCOMPARE(list->indexOfChild(tab), i);
        QCOMPARE(list->child(i), tab);  // the same interface every time
        QVERIFY(actionsOf(tab).contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(strip->rect().contains(strip->mapFromGlobal(tab->rect().center())));
        QCOMPARE(list->childAt(tab->rect().center().x(), tab->rect().center().y()), tab);
    }

    // The focus on the MTU box: tab 1 is current, selected and not focused.
    f.showPageOf(f.box("txtMTU"));
    f.box("txtMTU")->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(f.box("txtMTU")->hasFocus());
    QAccessibleInterface* current = list->child(1);
    QVERIFY(current->state().selected);
    QVERIFY(!current->state().focused);
    QVERIFY(!list->child(0)->state().selected);
    QCOMPARE(list->focusChild(), nullptr);

    // The focus on the strip: now the current tab has it, and only that one.
    strip->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(strip->hasFocus());
    QVERIFY(current->state().focused);
    QCOMPARE(list->focusChild(), current);
    QVERIFY(!accessible(f.window->SSTab1)->state().focused);  // it hands its focus on
    for (int i : {0, 2, 3}) {
        QVERIFY(!list->child(i)->state().focused);
    }
}

void TestAccessibility::onlyTheFocusOrderTakesTheFocus() {
    // The focus order of the window, the tab strip standing for SSTab1; no picture outside it,
    // nor any other control, takes the focus.
    MainWindowFixture f;
    const QStringList order = {"Picture1", "txtMTU",   "cmdSaveMTU", "cmdResetMTU", "txtRWIN",
                               "cmdSave",  "cmdReset", "cmdExit",    "Picture5",    "Picture4",
                               "SSTab1",   "Picture3", "Picture2"};
    for (QWidget* widget : f.window->findChildren<QWidget*>()) {
        const bool inOrder =
            order.contains(widget->objectName()) || widget == f.window->SSTab1->tabBar();
        const bool takesFocus = widget->focusPolicy() != Qt::NoFocus;
        // Pages that are not shown count too; only what is hidden for good (the strip's
        // scroll buttons) does not.
        if (!inOrder && !widget->isHidden()) {
            QVERIFY2(!takesFocus, qPrintable(widget->objectName()));
        }
        if (inOrder && widget != f.window->SSTab1) {
            QVERIFY2(takesFocus, qPrintable(widget->objectName()));
            QVERIFY2(!accessible(widget)->text(QAccessible::Name).isEmpty() ||
                         widget == f.window->SSTab1->tabBar(),
                     qPrintable(widget->objectName()));
        }
    }
    // The splash picture cannot act either.
    shell::SplashWindow splash(
        f.messages, [] {}, [] {});
    splash.tmrSplash->stop();
    QCOMPARE(splash.picStartup->focusPolicy(), Qt::NoFocus);
}

void TestAccessibility::pressActionsDoWhatAClickDoes() {
    MainWindowFixture f;
    const QString press = QAccessibleActionInterface::pressAction();
    for (const char* box : {"Picture1", "Picture3", "Picture4", "Picture5"}) {
        accessible(f.find(box))->actionInterface()->doAction(press);
    }
    QCOMPARE(f.launcher.commandLines, QStringList(4, kCommandLine));
    QAccessibleInterface* list = accessible(f.window->SSTab1->tabBar());
    list->child(2)->actionInterface()->doAction(press);
    QCOMPARE(f.window->SSTab1->currentIndex(), 2);
    QVERIFY(f.find("pageRwinSettings")->isVisibleTo(f.window.get()));
}

void TestAccessibility::bannerNameFollowsThePicture() {
    MainWindowFixture f;
    f.random.draws = {0.0f, 0.95f};  // pictures 1 and 11
    QAccessibleInterface* banner = accessible(f.find("Picture3"));
    f.window->tmrAds_Timer();
    QCOMPARE(banner->text(QAccessible::Name),
             QStringLiteral("Cirrolink Modems: opens the sponsor's page"));
    f.window->tmrAds_Timer();
    QCOMPARE(banner->text(QAccessible::Name),
             QStringLiteral("Bastionex Antivirus: opens the sponsor's page"));
}

void TestAccessibility::focusedPictureBoxShowsItsFrame_data() {
    QTest::addColumn<QString>("box");
    for (const char* box : {"Picture1", "Picture2", "Picture3", "Picture4", "Picture5"}) {
        QTest::newRow(box) << box;
    }
}

void TestAccessibility::focusedPictureBoxShowsItsFrame() {
    QFETCH(QString, box);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QApplication::setActiveWindow(f.window.get());
    QTRY_VERIFY(f.window->isActiveWindow());
    QWidget* picture = f.find(box);
    f.showPageOf(picture);
    f.window->SSTab1->tabBar()->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(!picture->hasFocus());
    const QColor highlight = picture->palette().color(QPalette::Highlight);
    const auto edge = [picture] {
        const QImage image = picture->grab().toImage();
        return QList<QColor>{image.pixelColor(0, 0), image.pixelColor(1, image.height() / 2),
                             image.pixelColor(image.width() - 1, image.height() - 1)};
    };
    for (const QColor& colour : edge()) {
        QVERIFY(colour != highlight);
    }
    const int children = accessible(picture)->childCount();
    picture->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(picture->hasFocus());
    for (const QColor& colour : edge()) {
        QCOMPARE(colour, highlight);
    }
    // The frame is drawn, not a control: a screen reader finds nothing new.
    QCOMPARE(accessible(picture)->childCount(), children);
}

void TestAccessibility::returnAndSpaceOpenTheFocusedBanner_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    for (const char* box : {"Picture1", "Picture3", "Picture4", "Picture5"}) {
        QTest::newRow(qPrintable(QString("%1 Return").arg(box))) << box << int(Qt::Key_Return);
        QTest::newRow(qPrintable(QString("%1 Space").arg(box))) << box << int(Qt::Key_Space);
    }
    QTest::newRow("Picture1 keypad Enter") << "Picture1" << int(Qt::Key_Enter);
}

void TestAccessibility::returnAndSpaceOpenTheFocusedBanner() {
    QFETCH(QString, box);
    QFETCH(int, key);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QApplication::setActiveWindow(f.window.get());
    QTRY_VERIFY(f.window->isActiveWindow());
    // The keyboard alone: the window opens on Picture1; Ctrl+Tab turns to the box's page, and
    // Tab goes round it to the box.
    QWidget* target = f.find(box);
    QTRY_COMPARE(QApplication::focusWidget(), f.find("Picture1"));
    for (int turns = 0; !target->isVisible() && turns < 4; ++turns) {
        QTest::keyClick(f.window->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
    }
    for (int steps = 0; QApplication::focusWidget() != target && steps < 13; ++steps) {
        QTest::keyClick(f.window->windowHandle(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), target);
    QVERIFY(f.launcher.commandLines.isEmpty());
    QTest::keyClick(f.window->windowHandle(), Qt::Key(key));
    QCOMPARE(f.launcher.commandLines, QStringList{kCommandLine});
    QTest::keyClick(f.window->windowHandle(), Qt::Key(key));
    QCOMPARE(f.launcher.commandLines.size(), 2);  // each press starts a process of its own

    // A held key repeats: the repeats open nothing more.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(target, &repeat);
    QCOMPARE(f.launcher.commandLines.size(), 2);
    // With a modifier the key is not a press.
    QTest::keyClick(f.window->windowHandle(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(f.launcher.commandLines.size(), 2);
    QVERIFY(f.messages.boxes.isEmpty());
}

void TestAccessibility::keysTurnThePage_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");  // where the key is pressed
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");
    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::newRow("Ctrl+Tab on the strip") << 0 << "SSTab1" << int(Qt::Key_Tab) << ctrl << 1;
    QTest::newRow("Ctrl+Tab in the MTU box") << 1 << "txtMTU" << int(Qt::Key_Tab) << ctrl << 2;
    QTest::newRow("Ctrl+Tab on the last page wraps")
        << 3 << "cmdExit" << int(Qt::Key_Tab) << ctrl << 0;
    QTest::newRow("Ctrl+Shift+Tab on a banner")
        << 0 << "Picture1" << int(Qt::Key_Backtab) << ctrlShift << 3;
    QTest::newRow("Ctrl+Shift+Tab as Tab with Shift")
        << 2 << "cmdSave" << int(Qt::Key_Tab) << ctrlShift << 1;
    QTest::newRow("Ctrl+PageDown in the RWIN box")
        << 2 << "txtRWIN" << int(Qt::Key_PageDown) << ctrl << 3;
    QTest::newRow("Ctrl+PageDown on the last page wraps")
        << 3 << "SSTab1" << int(Qt::Key_PageDown) << ctrl << 0;
    QTest::newRow("Ctrl+PageUp on a button")
        << 1 << "cmdResetMTU" << int(Qt::Key_PageUp) << ctrl << 0;
    QTest::newRow("Ctrl+PageUp on the first page wraps")
        << 0 << "Picture2" << int(Qt::Key_PageUp) << ctrl << 3;
}

void TestAccessibility::keysTurnThePage() {
    QFETCH(int, page);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QApplication::setActiveWindow(f.window.get());
    QTRY_VERIFY(f.window->isActiveWindow());
    f.window->SSTab1->setCurrentIndex(page);
    QWidget* start = focus == "SSTab1" ? f.window->SSTab1->tabBar() : f.find(focus);
    start->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(start->hasFocus());
    f.box("txtMTU")->setText(QStringLiteral("576"));

    QTest::keyClick(f.window->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.window->SSTab1->currentIndex(), expected);
    QVERIFY(f.window->SSTab1->page(expected)->isVisible());
    // The focus left the page that went out of sight for the strip, which a screen reader
    // then reads with the new current tab.
    QCOMPARE(QApplication::focusWidget(), f.window->SSTab1->tabBar());
    QVERIFY(accessible(f.window->SSTab1->tabBar())->child(expected)->state().focused);
    // The keys typed nothing and pressed nothing.
    QCOMPARE(f.box("txtMTU")->text(), QStringLiteral("576"));
    QCOMPARE(f.box("txtRWIN")->text(), QStringLiteral("2144"));
    QVERIFY(f.messages.boxes.isEmpty());
    QVERIFY(f.launcher.commandLines.isEmpty());
    QVERIFY(f.recorder.calls.isEmpty());
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
