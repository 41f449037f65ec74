// SPDX-License-Identifier: MIT
#include "SplashWindow.h"

#include "Controls.h"
#include "SplashPicture.h"
#include "StartupTrace.h"
#include "Twips.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace shell {

SplashWindow::SplashWindow(platform::MessageBoxService& messages,
                           std::function<void()> showMainWindow, std::function<void()> endProgram)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint),
      guard_(messages, this),
      showMainWindow_(std::move(showMainWindow)),
      endProgram_(std::move(endProgram)) {
    setObjectName(QStringLiteral("frmStartup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);

    QFrame* frame = makeWindowFrame(this, QStringLiteral("frameStartup"),
                                    twipsRect(0, -70, 4575, 4215), px(70));

    picStartup = new QLabel(frame);
    picStartup->setObjectName(QStringLiteral("picStartup"));
    picStartup->setGeometry(twipsRect(130, 225, 4335, 3855));
    picStartup->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    picStartup->setLineWidth(2);
    // At its natural size from the top-left of the inside, clipped by the box.
    picStartup->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picStartup->setPixmap(QPixmap::fromImage(splashPicture()));

    tmrSplash = new QTimer(picStartup);
    tmrSplash->setObjectName(QStringLiteral("tmrSplash"));
    tmrSplash->setInterval(kSplashMilliseconds);
    // A coarse timer may fire up to 5 % late; the hand-over should come on time.
    tmrSplash->setTimerType(Qt::PreciseTimer);
    connect(tmrSplash, &QTimer::timeout, this, [this] { tmrSplash_Timer(); });

    guard_.run([this] { Form_Load(); });
}

void SplashWindow::Form_Load() {
    tmrSplash->start();
    traceStartup("splash-load");
}

void SplashWindow::setIdleWork(std::function<void()> work) {
    idleWork_ = std::move(work);
}

void SplashWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (idleWork_) {
        // Queued, so that it runs once this first picture is on the screen.
        QTimer::singleShot(0, this, std::exchange(idleWork_, {}));
    }
}

void SplashWindow::tmrSplash_Timer() {
    traceStartup("hand-over");
    // The tick runs once: the timer goes with the window at the end of it.
    tmrSplash->stop();
    const bool shown = guard_.run([this] {
        showMainWindow_();
        close();
    });
    if (!shown) {
        // Without the main window there is nothing to go on with.
        close();
        endProgram_();
    }
}

}  // namespace shell
