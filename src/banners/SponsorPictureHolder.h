// SPDX-License-Identifier: MIT
#pragma once

#include <QPixmap>
#include <QWidget>

#include <array>

class QLabel;

// The hidden holder of the eleven sponsor pictures: a window that is never shown, whose image
// controls Image1 to Image11 hold pictures 1 to 11. Creating it decodes all eleven at once;
// after that a picture is only ever handed out, never read or decoded again.
namespace banners {

class SponsorPictureHolder : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPictureCount = 11;

    SponsorPictureHolder();

    // Picture n, for n = 1 to 11: the same decoded picture every time.
    const QPixmap& picture(int n) const;

    // How many pictures this holder decoded: eleven, once.
    int decodeCount() const { return decodeCount_; }

    // The holder is never shown, whatever asks for it.
    void setVisible(bool visible) override;

private:
    std::array<QPixmap, kPictureCount> pictures_;
    int decodeCount_ = 0;
};

// The resource path of sponsor picture n.
QString sponsorPicturePath(int n);

}  // namespace banners
