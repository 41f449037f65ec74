// SPDX-License-Identifier: MIT
#pragma once

#include "BannerBox.h"

#include <QRect>
#include <QString>

namespace banners {
class BannerSlot;
}

// Pieces that stand on more than one page of the main window.
namespace shell {

// A rectangle given in twips relative to the tab control, as a rectangle on a page.
QRect onPage(int left, int top, int width, int height);

// The blue donation prompt and the postal address below it.
void addDonationLabels(QWidget* page, const QString& namePrefix, const QRect& promptRect,
                       const QRect& addressRect, const QString& prompt);

// A sunken picture box of 124 x 64 pixels at rect's corner holding a banner slot whose 120 x 60
// picture fills the box's inside. Returns the slot; *container receives the box.
banners::BannerSlot* addBannerSlot(QWidget* parent, const QString& containerName,
                                   const QString& slotName, const QRect& containerRect,
                                   BannerBox** container);

}  // namespace shell
