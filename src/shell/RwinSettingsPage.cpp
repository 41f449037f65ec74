// SPDX-License-Identifier: MIT
#include "RwinSettingsPage.h"

#include "PageParts.h"
#include "TabControl.h"
#include "Texts.h"
#include "Twips.h"

#include <QLabel>
#include <QLineEdit>

namespace shell {

RwinSettingsPage::RwinSettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageRwinSettings"));
    makeHeading(this, QStringLiteral("lblRwinHeading"), onPage(230, 360, 5055, 495),
                texts::rwinHeading());
    makeSeparator(this, QStringLiteral("lineRwin"), px(110), px(5270), TabControl::pageY(px(675)));
    makeLabel(this, QStringLiteral("lblRwinText"), onPage(120, 840, 5175, 1815), texts::rwinText(),
              true);
    QLabel* caption = makeLabel(this, QStringLiteral("lblRwinCaption"),
                                onPage(240, 3000, 1335, 255), texts::rwinCaption());
    txtRWIN = makeTextBox(this, QStringLiteral("txtRWIN"), onPage(1320, 3000, 975, 285),
                          texts::rwinToolTip());
    // The caption is the box's name for assistive technology; the tooltip its description.
    caption->setBuddy(txtRWIN);
    lblCalc = makeLabel(this, QStringLiteral("lblCalc"), onPage(2400, 3000, 975, 615), QString());
    cmdSave = makeButton(this, QStringLiteral("cmdSave"), onPage(3480, 2760, 1815, 495),
                         texts::saveButton());
    cmdReset = makeButton(this, QStringLiteral("cmdReset"), onPage(3480, 3240, 1815, 495),
                          texts::resetButton());
    addDonationLabels(this, QStringLiteral("lblRwin"), onPage(345, 3720, 2655, 255),
                      onPage(345, 3960, 1815, 1335), texts::donationPrompt());
    Label7 = makeLabel(this, QStringLiteral("Label7"), onPage(2630, 4320, 735, 495),
                       texts::bannerPrompt(), true);
    imgAds3 = addBannerSlot(this, QStringLiteral("Picture4"), QStringLiteral("imgAds3"),
                            onPage(3470, 4080, 1860, 960), &Picture4);
}

}  // namespace shell
