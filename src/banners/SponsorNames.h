// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Who each sponsor picture advertises, for those who cannot see the picture.
namespace banners {

// The sponsor that picture n (1 to 11) shows; empty for any other n.
QString sponsorName(int n);

// What a screen reader says for a banner showing picture n: the sponsor, and what pressing it
// does. Every banner opens the one sponsor page, whoever the picture shows.
QString bannerName(int n);

}  // namespace banners
