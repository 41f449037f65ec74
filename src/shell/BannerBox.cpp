// SPDX-License-Identifier: MIT
#include "BannerBox.h"

#include "banners/BannerSlot.h"

#include <QKeyEvent>

namespace shell {

BannerBox::BannerBox(QWidget* parent)
    : PictureBox(Border::Sunken, parent), slot_(new banners::BannerSlot(this)) {}

void BannerBox::keyPressEvent(QKeyEvent* event) {
    const bool opens =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (!opens) {
                break;
            }
            event->accept();
            // A held key repeats; it must not start a browser for each repeat.
            if (!event->isAutoRepeat()) {
                slot_->click();
            }
            return;
        default:
            break;
    }
    // Everything else goes on to the containers: Ctrl+Tab turns the page.
    PictureBox::keyPressEvent(event);
}

}  // namespace shell
