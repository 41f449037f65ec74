// SPDX-License-Identifier: MIT
#include "BannerRotation.h"

#include "SponsorPictureHolder.h"
#include "platform/RandomSource.h"

#include <cmath>

namespace banners {

qint16 drawAdNumber(platform::RandomSource& random) {
    random.reseedFromClock();
    const float r = random.next();
    // In double precision: r below 1 keeps r * 11 + 1 below 12.
    return static_cast<qint16>(std::floor(static_cast<double>(r) * 11.0 + 1.0));
}

bool isSponsorPicture(int n) {
    return n >= 1 && n <= SponsorPictureHolder::kPictureCount;
}

}  // namespace banners
