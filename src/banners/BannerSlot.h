// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// An image control that shows a sponsor picture at its natural size from its top-left corner,
// carries the pointing-hand cursor, and reports a click made on it.
namespace banners {

class BannerSlot : public QLabel {
    Q_OBJECT
public:
    explicit BannerSlot(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

}  // namespace banners
