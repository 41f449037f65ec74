// SPDX-License-Identifier: MIT
#pragma once

#include <QPixmap>

#include <memory>

// Hands out the sponsor pictures, creating their holder at the first request and keeping it
// until this object goes, at the end of the program.
namespace banners {

class SponsorPictureHolder;

class SponsorPictures {
public:
    SponsorPictures();
    ~SponsorPictures();

    // Sponsor picture n (1 to 11).
    const QPixmap& picture(int n);

    // The holder, or null before the first request.
    SponsorPictureHolder* holder() const { return holder_.get(); }

private:
    std::unique_ptr<SponsorPictureHolder> holder_;
};

}  // namespace banners
