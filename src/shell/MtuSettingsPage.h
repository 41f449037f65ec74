// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace banners {
class BannerSlot;
}

namespace shell {

class BannerBox;

// Page 1, "MTU Settings": the MTU box and the save and reset buttons.
class MtuSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit MtuSettingsPage(QWidget* parent = nullptr);

    QLineEdit* txtMTU = nullptr;
    QPushButton* cmdSaveMTU = nullptr;
    QPushButton* cmdResetMTU = nullptr;
    QLabel* Label6 = nullptr;
    BannerBox* Picture3 = nullptr;
    banners::BannerSlot* imgAds2 = nullptr;
};

}  // namespace shell
