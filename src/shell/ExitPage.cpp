// SPDX-License-Identifier: MIT
#include "ExitPage.h"

#include "PageParts.h"
#include "Texts.h"

namespace shell {

ExitPage::ExitPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageExit"));
    // The prompt is wider than drawn (2055 twips) so that its second line holds the whole
    // sentence; the banner box to its right leaves that width free.
    addDonationLabels(this, QStringLiteral("lblExit"), onPage(240, 1680, 2895, 495),
                      onPage(240, 2160, 1815, 1335), texts::exitPageDonationPrompt());
    imgAds4 = addBannerSlot(this, QStringLiteral("Picture5"), QStringLiteral("imgAds4"),
                            onPage(3240, 2160, 1860, 960), &Picture5);
    cmdExit = makeButton(this, QStringLiteral("cmdExit"), onPage(2040, 3960, 1215, 495),
                         texts::quitButton());
}

}  // namespace shell
