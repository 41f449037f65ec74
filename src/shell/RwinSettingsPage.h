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

// Page 2, "RWIN Settings": the RWIN box with the formula beside it, and the save and reset
// buttons.
class RwinSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit RwinSettingsPage(QWidget* parent = nullptr);

    QLineEdit* txtRWIN = nullptr;
    QLabel* lblCalc = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdReset = nullptr;
    QLabel* Label7 = nullptr;
    BannerBox* Picture4 = nullptr;
    banners::BannerSlot* imgAds3 = nullptr;
};

}  // namespace shell
