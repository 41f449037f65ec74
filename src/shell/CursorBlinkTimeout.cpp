// SPDX-License-Identifier: MIT
#include "CursorBlinkTimeout.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace shell {

CursorBlinkTimeout::CursorBlinkTimeout(const QList<QWidget*>& boxes,
                                       std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), flashTime_(QApplication::cursorFlashTime()) {
    idle_.setSingleShot(true);
    idle_.setInterval(timeout);
    connect(&idle_, &QTimer::timeout, this, &CursorBlinkTimeout::stop);
    for (QWidget* box : boxes) {
        box->installEventFilter(this);
    }
}

CursorBlinkTimeout::~CursorBlinkTimeout() {
    // The setting belongs to the whole application: leave it as it was found.
    if (!blinking_) {
        QApplication::setCursorFlashTime(flashTime_);
    }
}

bool CursorBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
        case QEvent::Wheel:
            resume();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlinkTimeout::resume() {
    if (!blinking_) {
        blinking_ = true;
        QApplication::setCursorFlashTime(flashTime_);
    }
    idle_.start();
}

void CursorBlinkTimeout::stop() {
    if (blinking_) {
        blinking_ = false;
        // A flash time of 0 shows the cursor steadily.
        QApplication::setCursorFlashTime(0);
    }
}

}  // namespace shell
