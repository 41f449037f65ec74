// SPDX-License-Identifier: MIT
// The splash picture through Qt's own JPEG reader, for the Windows build: Debian's mingw-w64
// toolchain has no libjpeg to link, and the deploy folder carries Qt's JPEG plugin.
#include "SplashPicture.h"

namespace shell {

QImage decodeJpeg(const QByteArray& jpeg) {
    return jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPEG");
}

QImage splashPicture() {
    return QImage(QStringLiteral(":/splash.jpg"));
}

}  // namespace shell
