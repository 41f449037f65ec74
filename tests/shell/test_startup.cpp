// SPDX-License-Identifier: MIT
// The start-up on the real splash timer, the hand-over to the main window, and the ways out.
#include "ForwardingRegistry.h"
#include "RecordingMessageBoxes.h"
#include "ServicesFixture.h"
#include "shell/MainWindow.h"
#include "shell/Program.h"
#include "shell/SplashWindow.h"
#include "shell/TabControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

int visibleTopLevelWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += widget->isVisible() ? 1 : 0;
    }
    return count;
}

// Notes whether a condition held when the watched window was first hidden.
class HideWatcher : public QObject {
public:
    explicit HideWatcher(std::function<bool()> condition) : condition_(std::move(condition)) {}

    int hides = 0;
    bool conditionAtFirstHide = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && ++hides == 1) {
            conditionAtFirstHide = condition_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> condition_;
};

// Counts how often the program asks the registry to get ready.
class ReadinessWatch final : public ForwardingRegistry {
public:
    using ForwardingRegistry::ForwardingRegistry;
    int preparations = 0;
    void prepareForCalls() override {
        ++preparations;
        ForwardingRegistry::prepareForCalls();
    }
};

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void splashHandsOverToTheMainWindowOnce();
    void quitEndsTheProgram();
    void closingTheMainWindowEndsTheProgram();
    void failedHandOverIsShownAndEnds();
};

void TestStartup::splashHandsOverToTheMainWindowOnce() {
    ServicesFixture f;
    ReadinessWatch registry(f.machine.registry());
    const shell::ShellServices& given = f.services;
    shell::ShellServices watched{registry,     given.messages,   given.launcher,
                                 given.random, given.endProgram, given.locale};
    shell::Program program(watched);

    QElapsedTimer clock;
    clock.start();
    program.start();
    QPointer<shell::SplashWindow> splash = program.splashWindow();
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QVERIFY(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    // A splash-screen window has no taskbar entry.
    QCOMPARE(splash->windowType(), Qt::SplashScreen);
    QCOMPARE(splash->size(), QSize(306, 277));
    QVERIFY(splash->tmrSplash->isActive());
    QCOMPARE(splash->tmrSplash->interval(), 1250);
    QCOMPARE(splash->tmrSplash->timerType(), Qt::PreciseTimer);
    QVERIFY(!splash->picStartup->pixmap().isNull());
    QVERIFY(!program.mainWindow());
    // The program's icon is loaded while the splash waits for its timer, not at the hand-over.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::windowIcon().isNull(), 1000);
    QVERIFY(splash && !program.mainWindow());
    // So is the registry made ready for the first Save, once.
    QCOMPARE(registry.preparations, 1);

    // Looked at the moment the splash disappears from the screen, not when it is deleted later.
    HideWatcher watcher([&] { return program.mainWindow() && program.mainWindow()->isVisible(); });
    splash->installEventFilter(&watcher);

    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 10000);
    QVERIFY(clock.elapsed() >= 1200);
    QCOMPARE(watcher.hides, 1);
    QVERIFY(watcher.conditionAtFirstHide);
    shell::MainWindow* main = program.mainWindow();
    QCOMPARE(main->SSTab1->currentIndex(), 0);
    // The program's icon, loaded while the splash was shown, is on the main window.
    QCOMPARE(main->windowIcon().availableSizes(), (QList<QSize>{{32, 32}, {16, 16}}));
    QCOMPARE(visibleTopLevelWindows(), 1);
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget* w) { return w->objectName() == "frmMain"; }),
             1);

    // Nothing brings a second main window or another tick.
    QTest::qWait(1500);
    QCOMPARE(program.mainWindow(), main);
    QCOMPARE(visibleTopLevelWindows(), 1);
    QVERIFY(f.messages.boxes.isEmpty());
    QCOMPARE(f.endProgramCalls, 0);
    QCOMPARE(registry.preparations, 1);
}

void TestStartup::quitEndsTheProgram() {
    ServicesFixture f;
    shell::MainWindow window(f.services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SSTab1->setCurrentIndex(3);
    QTest::mouseClick(window.findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
    QCOMPARE(f.endProgramCalls, 1);
    QVERIFY(!window.isVisible());
    QVERIFY(f.messages.boxes.isEmpty());
}

void TestStartup::closingTheMainWindowEndsTheProgram() {
    ServicesFixture f;
    shell::MainWindow window(f.services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.close());
    QCOMPARE(f.endProgramCalls, 1);
}

void TestStartup::failedHandOverIsShownAndEnds() {
    RecordingMessageBoxes messages;
    int ends = 0;
    auto* splash = new shell::SplashWindow(
        messages, [] { throw std::runtime_error("cannot show the main window"); }, [&] { ++ends; });
    QPointer<shell::SplashWindow> watch = splash;
    splash->show();
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
    QCOMPARE(messages.titles(), QStringList{"Linkpace 2000"});
    QCOMPARE(messages.boxes[0].prompt, QStringLiteral("cannot show the main window"));
    QCOMPARE(ends, 1);
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
