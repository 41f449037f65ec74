// SPDX-License-Identifier: MIT
#include "InformationPage.h"

#include "PageParts.h"
#include "TabControl.h"
#include "Texts.h"
#include "Twips.h"

namespace shell {

InformationPage::InformationPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageInformation"));
    Picture2 = makePictureBox(this, QStringLiteral("Picture2"),
                              TabControl::pageRect(twipsRect(100, 360, 5295, 4780)),
                              PictureBox::Border::None);
    // The panel takes the focus; it is named for what it shows.
    Picture2->setAccessibleName(texts::informationHeading());

    makeHeading(Picture2, QStringLiteral("lblInformationHeading"), twipsRect(120, 0, 5055, 495),
                texts::informationHeading());
    makeSeparator(Picture2, QStringLiteral("lineInformation"), px(0), px(5160), px(310));
    makeLabel(Picture2, QStringLiteral("lblInformationText"), twipsRect(0, 360, 5175, 3015),
              texts::informationText(), true);
    addDonationLabels(Picture2, QStringLiteral("lblInformation"), twipsRect(240, 3360, 2655, 255),
                      twipsRect(240, 3600, 1815, 1335), texts::donationPrompt());
    Label5 = makeLabel(Picture2, QStringLiteral("Label5"), twipsRect(2520, 3960, 735, 495),
                       texts::bannerPrompt(), true);
    imgAds = addBannerSlot(Picture2, QStringLiteral("Picture1"), QStringLiteral("imgAds"),
                           twipsRect(3360, 3720, 1860, 960), &Picture1);
}

}  // namespace shell
