// SPDX-License-Identifier: MIT
#include "SponsorNames.h"

#include "SponsorPictureHolder.h"

#include <array>

namespace banners {

QString sponsorName(int n) {
    // As the pictures spell them.
    static const std::array<const char*, SponsorPictureHolder::kPictureCount> names = {
        "Cirrolink Modems",
        "Kettleby Coffee",
        "Fletchway Hosting",
        "Quillory Office 2.0",
        "Tallpine Computers",
        "Harborly Savings Bank",
        "Lumenby",
        "Starwick Online",
        "Redleaf Books",
        "Farwing Travel",
        "Bastionex Antivirus",
    };
    if (n < 1 || n > SponsorPictureHolder::kPictureCount) {
        return {};
    }
    return QString::fromLatin1(names[n - 1]);
}

QString bannerName(int n) {
    const QString sponsor = sponsorName(n);
    const QString action = QStringLiteral("opens the sponsor's page");
    return (sponsor.isEmpty() ? QStringLiteral("Sponsor banner") : sponsor) + QStringLiteral(": ") +
           action;
}

}  // namespace banners
