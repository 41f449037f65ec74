// SPDX-License-Identifier: MIT
#include "SponsorPictureHolder.h"

#include "platform/OperationError.h"

#include <QImageReader>
#include <QLabel>

namespace banners {

QString sponsorPicturePath(int n) {
    return QStringLiteral(":/sponsors/%1.gif").arg(n);
}

SponsorPictureHolder::SponsorPictureHolder() : QWidget(nullptr) {
    setObjectName(QStringLiteral("frmSponsors"));
    for (int n = 1; n <= kPictureCount; ++n) {
        // Decoded here from the file, not through Qt's pixmap cache, so the holder's pictures are
        // its own and no other load can stand in for them.
        QImageReader reader(sponsorPicturePath(n));
        const QImage decoded = reader.read();
        if (decoded.isNull()) {
            throw platform::OperationError(
                QStringLiteral("Sponsor picture %1 could not be decoded: %2")
                    .arg(n)
                    .arg(reader.errorString()));
        }
        ++decodeCount_;
        QPixmap& picture = pictures_[n - 1];
        picture = QPixmap::fromImage(decoded);
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image%1").arg(n));
        image->setPixmap(picture);
    }
}

const QPixmap& SponsorPictureHolder::picture(int n) const {
    if (n < 1 || n > kPictureCount) {
        throw platform::OperationError(QStringLiteral("There is no sponsor picture %1.").arg(n));
    }
    return pictures_[n - 1];
}

void SponsorPictureHolder::setVisible(bool) {
    QWidget::setVisible(false);
}

}  // namespace banners
