// SPDX-License-Identifier: MIT
// The baseline of the start-up figures: a bare frameless Qt window of the splash's size, and
// with --hand-over a second one of the main window's size shown by a precise 1250 ms timer.
// It prints the same milestones as pacetune does when its start-up trace is on.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

void trace(const char* milestone) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::fprintf(stderr, "pacetune.startup: %s %lld\n", milestone,
                 static_cast<long long>(now.count()));
}

class BareWindow final : public QWidget {
public:
    BareWindow(QSize size, const char* name) : QWidget(nullptr, Qt::FramelessWindowHint) {
        setFixedSize(size);
        std::snprintf(painted_, sizeof painted_, "%s-painted", name);
        std::snprintf(exposed_, sizeof exposed_, "%s-exposed", name);
    }

protected:
    void showEvent(QShowEvent*) override {
        // As in pacetune: the native window exists now, and its exposure is its mapping.
        windowHandle()->installEventFilter(this);
    }

    void paintEvent(QPaintEvent*) override {
        if (!painted_[0]) {
            return;
        }
        trace(painted_);
        painted_[0] = '\0';
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && windowHandle()->isExposed() && exposed_[0]) {
            trace(exposed_);
            exposed_[0] = '\0';
        }
        return false;
    }

private:
    char painted_[32];
    char exposed_[32];
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool handOver = argc > 1 && std::strcmp(argv[1], "--hand-over") == 0;

    BareWindow splash(QSize(306, 277), "splash");
    BareWindow main(QSize(378, 373), "main");
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1250);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        trace("hand-over");
        main.show();
        splash.close();
    });
    if (handOver) {
        timer.start();
        trace("splash-load");
    }
    splash.show();
    return app.exec();
}
