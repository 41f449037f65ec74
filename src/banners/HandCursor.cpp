// SPDX-License-Identifier: MIT
#include "HandCursor.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace banners {

namespace {

// A .cur file starts with a six-byte directory header; the first entry holds the hot spot as
// two 16-bit numbers at bytes 4 and 6 of the entry.
QPoint hotSpotOf(const QByteArray& file) {
    constexpr int kEntry = 6;
    if (file.size() < kEntry + 16) {
        return {0, 0};
    }
    return {qFromLittleEndian<quint16>(file.constData() + kEntry + 4),
            qFromLittleEndian<quint16>(file.constData() + kEntry + 6)};
}

}  // namespace

QCursor pointingHandCursor() {
    QFile file(QStringLiteral(":/hand.cur"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QCursor(Qt::PointingHandCursor);
    }
    const QByteArray bytes = file.readAll();
    const QImage image = QImage::fromData(bytes, "cur");
    if (image.isNull()) {
        return QCursor(Qt::PointingHandCursor);
    }
    const QPoint hotSpot = hotSpotOf(bytes);
    return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

}  // namespace banners
