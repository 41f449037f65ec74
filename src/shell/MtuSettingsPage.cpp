// SPDX-License-Identifier: MIT
#include "MtuSettingsPage.h"

#include "PageParts.h"
#include "TabControl.h"
#include "Texts.h"
#include "Twips.h"

#include <QLabel>
#include <QLineEdit>

namespace shell {

MtuSettingsPage::MtuSettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageMtuSettings"));
    makeHeading(this, QStringLiteral("lblMtuHeading"), onPage(230, 360, 5055, 495),
                texts::mtuHeading());
    makeSeparator(this, QStringLiteral("lineMtu"), px(110), px(5270), TabControl::pageY(px(675)));
    makeLabel(this, QStringLiteral("lblMtuText"), onPage(120, 840, 5175, 1815), texts::mtuText(),
              true);
    QLabel* caption = makeLabel(this, QStringLiteral("lblMtuCaption"), onPage(240, 3000, 1335, 255),
                                texts::mtuCaption());
    txtMTU = makeTextBox(this, QStringLiteral("txtMTU"), onPage(1560, 3000, 975, 285),
                         texts::mtuToolTip());
    // The caption is the box's name for assistive technology; the tooltip its description.
    caption->setBuddy(txtMTU);
    cmdSaveMTU = makeButton(this, QStringLiteral("cmdSaveMTU"), onPage(3480, 2760, 1815, 495),
                            texts::saveButton());
    cmdResetMTU = makeButton(this, QStringLiteral("cmdResetMTU"), onPage(3480, 3240, 1815, 495),
                             texts::resetButton());
    addDonationLabels(this, QStringLiteral("lblMtu"), onPage(345, 3720, 2655, 255),
                      onPage(345, 3960, 1815, 1335), texts::donationPrompt());
    Label6 = makeLabel(this, QStringLiteral("Label6"), onPage(2630, 4320, 735, 495),
                       texts::bannerPrompt(), true);
    imgAds2 = addBannerSlot(this, QStringLiteral("Picture3"), QStringLiteral("imgAds2"),
                            onPage(3470, 4080, 1860, 960), &Picture3);
}

}  // namespace shell
