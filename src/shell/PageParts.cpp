// SPDX-License-Identifier: MIT
#include "PageParts.h"

#include "TabControl.h"
#include "Texts.h"
#include "Twips.h"
#include "banners/BannerSlot.h"

#include <QLabel>

namespace shell {

QRect onPage(int left, int top, int width, int height) {
    return TabControl::pageRect(twipsRect(left, top, width, height));
}

void addDonationLabels(QWidget* page, const QString& namePrefix, const QRect& promptRect,
                       const QRect& addressRect, const QString& prompt) {
    makeBlueLabel(page, namePrefix + QStringLiteral("DonationPrompt"), promptRect, prompt);
    makeBlueLabel(page, namePrefix + QStringLiteral("DonationAddress"), addressRect,
                  texts::donationAddress());
}

banners::BannerSlot* addBannerSlot(QWidget* parent, const QString& containerName,
                                   const QString& slotName, const QRect& containerRect,
                                   BannerBox** container) {
    auto* box = new BannerBox(parent);
    box->setObjectName(containerName);
    box->setGeometry(containerRect);
    banners::BannerSlot* slot = box->slot();
    slot->setObjectName(slotName);
    // Positions inside a picture box count from the inside of its border.
    const QRect inside = box->contentsRect();
    slot->setGeometry(twipsRect(0, 0, 1800, 900).translated(inside.topLeft()));
    *container = box;
    return slot;
}

}  // namespace shell
