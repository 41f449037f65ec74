// SPDX-License-Identifier: MIT
#include "MainWindowWarmUp.h"

#include "AppearanceSetup.h"
#include "StartupTrace.h"
#include "banners/BannerRotation.h"
#include "banners/SponsorPictureHolder.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QWidget>

namespace shell {

void warmUpForMainWindow() {
    // The first font lookup loads the font database; each font then opens its face.
    for (const QFont& font : {applicationFont(), headingFont()}) {
        QFontMetrics(font).horizontalAdvance(QStringLiteral("Linkpace 2000"));
    }
    // A picture loaded from a file stays in Qt's pixmap cache, where the main window's load
    // of the same file finds it.
    QPixmap(banners::sponsorPicturePath(banners::kDesignPicture));
    // The first native window with a title bar is dear under Wine, whose display drivers load
    // then (0.3 s): one made here and dropped unshown leaves the main window's quick.
    QWidget().winId();
    traceStartup("warmed-up");
}

}  // namespace shell
