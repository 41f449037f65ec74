// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>

// The splash picture, decoded straight through libjpeg. Qt's own JPEG reader first looks
// through every image plugin installed, which costs the splash's first paint more time than
// the decoding itself; here the library is linked in and starts at once. The Windows build,
// which has no libjpeg, uses Qt's reader (SplashPicture_qt.cpp).
namespace shell {

// The decoded JPEG, or a null image when the data is not a JPEG that libjpeg can read.
QImage decodeJpeg(const QByteArray& jpeg);

// The splash picture from the program's resources; Qt decodes it if libjpeg cannot.
QImage splashPicture();

}  // namespace shell
