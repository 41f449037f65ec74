// SPDX-License-Identifier: MIT
#include "SplashWindow.h"

#include "Controls.h"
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
    picStartup->setPixmap(QPixmap(QStringLiteral(":/splash.jpg")));

    tmrSplash = new QTimer(picStartup);
    tmrSplash->setObjectName(QStringLiteral("tmrSplash"));
    tmrSplash->setInterval(kSplashMilliseconds);
    connect(tmrSplash, &QTimer::timeout, this, [this] { tmrSplash_Timer(); });

    guard_.run([this] { Form_Load(); });
}

void SplashWindow::Form_Load() {
    tmrSplash->start();
}

void SplashWindow::tmrSplash_Timer() {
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
