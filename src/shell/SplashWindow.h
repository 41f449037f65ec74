// SPDX-License-Identifier: MIT
#pragma once

#include "platform/HandlerGuard.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace platform {
class MessageBoxService;
}

namespace shell {

// The splash window: a frameless picture without a taskbar entry. Loading it enables its
// timer; the timer's one tick shows the main window through showMainWindow and then unloads
// the splash, which takes the timer with it.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 306;   // 4590 twips
    static constexpr int kHeight = 277;  // 4155 twips
    static constexpr int kSplashMilliseconds = 1250;

    SplashWindow(platform::MessageBoxService& messages, std::function<void()> showMainWindow,
                 std::function<void()> endProgram);

    QLabel* picStartup = nullptr;
    QTimer* tmrSplash = nullptr;

    void tmrSplash_Timer();

    // Work to do once, after the splash has first been painted, while the program waits for
    // the timer: loading what the main window will need, so that the hand-over is quick.
    void setIdleWork(std::function<void()> work);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Form_Load();

    platform::HandlerGuard guard_;
    std::function<void()> showMainWindow_;
    std::function<void()> endProgram_;
    std::function<void()> idleWork_;
};

}  // namespace shell
