// SPDX-License-Identifier: MIT
#include "SponsorPage.h"

namespace banners {

QString sponsorPageUrl() {
    return QStringLiteral("https://store.sponsor.example/");
}

QString sponsorPageCommandLine() {
    return QStringLiteral("explorer ") + sponsorPageUrl();
}

}  // namespace banners
