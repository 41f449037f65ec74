// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

namespace platform {
class RandomSource;
}

// The draw behind each banner change: re-seed from the clock, draw r in [0, 1) and turn it
// into a picture number floor(r * 11 + 1), 1 to 11, each about equally likely. Which slots
// change is the main window's work.
namespace banners {

inline constexpr int kBannerMilliseconds = 1750;
inline constexpr int kDesignPicture = 8;

qint16 drawAdNumber(platform::RandomSource& random);

// Whether n names a sponsor picture.
bool isSponsorPicture(int n);

}  // namespace banners
