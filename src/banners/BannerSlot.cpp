// SPDX-License-Identifier: MIT
#include "BannerSlot.h"

#include "HandCursor.h"

#include <QMouseEvent>

namespace banners {

BannerSlot::BannerSlot(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
    setFrameStyle(QFrame::NoFrame);
    setCursor(pointingHandCursor());
}

void BannerSlot::showPicture(int n, const QPixmap& picture) {
    pictureNumber_ = n;
    setPixmap(picture);
}

void BannerSlot::click() {
    emit clicked();
}

void BannerSlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void BannerSlot::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a press and a release of the left button over the slot, as for a button.
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        event->accept();
        if (rect().contains(event->position().toPoint())) {
            emit clicked();
        }
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace banners
