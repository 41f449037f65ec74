// SPDX-License-Identifier: MIT
#pragma once

#include "RecordingLauncher.h"
#include "RecordingMessageBoxes.h"
#include "RecordingRegistry.h"
#include "ScratchRegistry.h"
#include "ScriptedRandom.h"
#include "shell/MainWindow.h"
#include "shell/ShellServices.h"
#include "shell/TabControl.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// A main window on a scratch registry of its own, with message boxes and launched programs
// recorded, chosen random draws, and the program's end counted instead of carried out. Registry
// calls pass through a recorder, so tests can check their order.
class MainWindowFixture {
public:
    // Numbers are read and shown in US English unless a test hands in another locale.
    explicit MainWindowFixture(const QLocale& locale = QLocale(QLocale::English,
                                                               QLocale::UnitedStates))
        : recorder(machine.registry()),
          services{recorder, messages, launcher, random, [this] { ++endProgramCalls; }, locale},
          window(std::make_unique<shell::MainWindow>(services)) {}

    template <typename T = QWidget>
    T* find(const QString& objectName) const {
        return window->findChild<T*>(objectName);
    }

    QLineEdit* box(const QString& objectName) const { return find<QLineEdit>(objectName); }
    QPushButton* button(const QString& objectName) const { return find<QPushButton>(objectName); }

    // Selects the tab whose page holds widget, as a user must before using it.
    void showPageOf(QWidget* widget) const {
        for (int i = 0; i < window->SSTab1->count(); ++i) {
            if (window->SSTab1->page(i)->isAncestorOf(widget)) {
                window->SSTab1->setCurrentIndex(i);
                return;
            }
        }
    }

    // Shows the window and waits until it is on the screen.
    bool showWindow() const {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Replaces a box's whole text the way a user does: select all, then type.
    void typeInto(const QString& objectName, const QString& text) const {
        QLineEdit* edit = box(objectName);
        showPageOf(edit);
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, text);
        }
    }

    void click(const QString& objectName) const {
        QPushButton* target = button(objectName);
        showPageOf(target);
        QTest::mouseClick(target, Qt::LeftButton);
    }

    ScratchRegistry machine;
    RecordingRegistry recorder;
    RecordingMessageBoxes messages;
    RecordingLauncher launcher;
    ScriptedRandom random;
    int endProgramCalls = 0;
    shell::ShellServices services;
    std::unique_ptr<shell::MainWindow> window;
};
