// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QPushButton;

namespace banners {
class BannerSlot;
}

namespace shell {

class BannerBox;

// Page 3, "Exit Linkpace 2000": the plea for donations, a banner and the Quit button.
class ExitPage : public QWidget {
    Q_OBJECT
public:
    explicit ExitPage(QWidget* parent = nullptr);

    BannerBox* Picture5 = nullptr;
    banners::BannerSlot* imgAds4 = nullptr;
    QPushButton* cmdExit = nullptr;
};

}  // namespace shell
