#include "SponsorPictureHolder.h"

#include "platform/OperationError.h"

#include <QLabel>

namespace banners {

QString sponsorPicturePath(int n) {
    return QStringLiteral(":/sponsors/%1.gif").arg(n);
}

SponsorPictureHolder::SponsorPictureHolder() : QWidget(nullptr) {
    setObjectName(QStringLiteral("frmSponsors"));
    for (int n = 1; n <= kPictureCount; ++n) {
        QPixmap& picture = pictures_[n - 1];
        if (!picture.load(sponsorPicturePath(n))) {
            throw platform::OperationError(
                QStringLiteral("Sponsor picture %1 could not be decoded.").arg(n));
        }
        ++decodeCount_;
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
