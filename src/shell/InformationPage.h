// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;

namespace banners {
class BannerSlot;
}

namespace shell {

class BannerBox;
class PictureBox;

// Page 0, "Information": everything stands on the information panel Picture2.
class InformationPage : public QWidget {
    Q_OBJECT
public:
    explicit InformationPage(QWidget* parent = nullptr);

    PictureBox* Picture2 = nullptr;
    BannerBox* Picture1 = nullptr;
    QLabel* Label5 = nullptr;
    banners::BannerSlot* imgAds = nullptr;
};

}  // namespace shell
