// SPDX-License-Identifier: MIT
#include "SponsorPictures.h"

#include "SponsorPictureHolder.h"

namespace banners {

SponsorPictures::SponsorPictures() = default;
SponsorPictures::~SponsorPictures() = default;

const QPixmap& SponsorPictures::picture(int n) {
    if (!holder_) {
        holder_ = std::make_unique<SponsorPictureHolder>();
    }
    return holder_->picture(n);
}

}  // namespace banners
