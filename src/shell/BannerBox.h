// SPDX-License-Identifier: MIT
#pragma once

#include "Controls.h"

namespace banners {
class BannerSlot;
}

namespace shell {

// A sunken picture box that holds a banner slot. Return, Enter or Space on the focused box does
// what a click on its banner does, so the sponsor page can be reached without a mouse.
class BannerBox : public PictureBox {
    Q_OBJECT
public:
    explicit BannerBox(QWidget* parent = nullptr);

    banners::BannerSlot* slot() const { return slot_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    banners::BannerSlot* slot_;
};

}  // namespace shell
