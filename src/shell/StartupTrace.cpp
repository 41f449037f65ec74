// SPDX-License-Identifier: MIT
#include "StartupTrace.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>

namespace shell {

Q_LOGGING_CATEGORY(lcStartup, "pacetune.startup", QtWarningMsg)

void traceStartup(const char* milestone) {
    if (!lcStartup().isDebugEnabled()) {
        return;
    }
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    qCDebug(lcStartup).noquote() << milestone << now.count();
}

namespace {

class FirstShowWatcher final : public QObject {
public:
    FirstShowWatcher(QWidget* window, const QString& name)
        : QObject(window),
          window_(window),
          painted_((name + QStringLiteral("-painted")).toLatin1()),
          exposed_((name + QStringLiteral("-exposed")).toLatin1()) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !watchingWindow_) {
            // The native window exists once the widget is shown; its exposure is its mapping.
            if (QWindow* handle = window_->windowHandle()) {
                handle->installEventFilter(this);
                watchingWindow_ = true;
            }
        } else if (watched == window_ && event->type() == QEvent::Paint && !paintSeen_) {
            paintSeen_ = true;
            traceStartup(painted_.constData());
        } else if (watched != window_ && event->type() == QEvent::Expose && !exposeSeen_) {
            auto* handle = static_cast<QWindow*>(watched);
            if (handle->isExposed()) {
                exposeSeen_ = true;
                traceStartup(exposed_.constData());
                handle->removeEventFilter(this);
            }
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QByteArray painted_;
    QByteArray exposed_;
    bool watchingWindow_ = false;
    bool paintSeen_ = false;
    bool exposeSeen_ = false;
};

}  // namespace

void traceFirstShow(QWidget* window, const QString& name) {
    if (lcStartup().isDebugEnabled()) {
        new FirstShowWatcher(window, name);
    }
}

}  // namespace shell
