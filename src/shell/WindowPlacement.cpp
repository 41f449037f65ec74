// SPDX-License-Identifier: MIT
#include "WindowPlacement.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace shell {

namespace {

const QString kKeeperName = QStringLiteral("windowKeeper");

QScreen* screenOf(const QWidget* window) {
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// The frame geometry that a window of its present size has when centred on screen.
QRect centredFrame(const QWidget* window, const QScreen* screen) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    return frame;
}

// Watches a window for moves and resizes that it did not ask for and undoes them. The events
// of one drag are answered by one correction, once the event loop has settled.
class WindowKeeper : public QObject {
public:
    WindowKeeper(QWidget* window, QScreen* screen)
        : QObject(window), window_(window), screen_(screen), size_(window->size()) {
        setObjectName(kKeeperName);
        correction_.setSingleShot(true);
        correction_.setInterval(0);
        connect(&correction_, &QTimer::timeout, this, &WindowKeeper::correct);
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { correction_.start(); });
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            correction_.start();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void correct() {
        // Should its screen go away (a monitor unplugged), the window keeps to the one it is on.
        const QScreen* screen = screen_ ? screen_.data() : screenOf(window_);
        if (!screen || !window_->isVisible()) {
            return;
        }
        const QRect found = window_->frameGeometry();
        // Home is the centred frame of the kept size, with the frame's margins as they are.
        QRect home(QPoint(0, 0), size_.grownBy(frameMargins()));
        home.moveCenter(screen->availableGeometry().center());
        std::optional<SentHome> last = sentHome_;
        if (last) {
            last->millisecondsAgo = sinceSent_.elapsed();
        }
        const std::optional<SentHome> now = sendingHome(found, home, last);
        if (!now) {
            return;
        }
        sentHome_ = now;
        sinceSent_.start();
        if (window_->size() != size_) {
            window_->resize(size_);
        }
        window_->move(home.topLeft());
    }

    QMargins frameMargins() const {
        const QRect frame = window_->frameGeometry();
        const QRect inner = window_->geometry();
        return {inner.left() - frame.left(), inner.top() - frame.top(),
                frame.right() - inner.right(), frame.bottom() - inner.bottom()};
    }

    QWidget* window_;
    QPointer<QScreen> screen_;
    const QSize size_;
    QTimer correction_;
    std::optional<SentHome> sentHome_;
    QElapsedTimer sinceSent_;
};

}  // namespace

void keepCentred(QWidget* window, platform::WindowActions allowed) {
    QScreen* screen = screenOf(window);
    if (!screen) {
        return;
    }
    window->move(centredFrame(window, screen).topLeft());
    if (window->findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly)) {
        return;
    }
    platform::forbidMoveAndResize(*window, allowed);
    new WindowKeeper(window, screen);
}

std::optional<SentHome> sendingHome(const QRect& found, const QRect& home,
                                    const std::optional<SentHome>& last) {
    if (found == home) {
        return std::nullopt;
    }
    const bool putBack =
        last && last->from == found && last->millisecondsAgo < kTugOfWarMilliseconds;
    if (putBack && last->timesInARow >= kTimesToSendHome) {
        return std::nullopt;  // the window manager wins
    }
    return SentHome{found, putBack ? last->timesInARow + 1 : 1, 0};
}

}  // namespace shell
