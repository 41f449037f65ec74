// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// An image control that shows a sponsor picture at its natural size from its top-left corner,
// carries the pointing-hand cursor, and reports a click made on it or asked for by click().
namespace banners {

class BannerSlot : public QLabel {
    Q_OBJECT
public:
    explicit BannerSlot(QWidget* parent = nullptr);

    // Shows sponsor picture n.
    void showPicture(int n, const QPixmap& picture);
    // The number of the picture shown; 0 before the first.
    int pictureNumber() const { return pictureNumber_; }

    // Does what a click does: from the keyboard and from assistive technology.
    void click();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    int pictureNumber_ = 0;
};

}  // namespace banners
