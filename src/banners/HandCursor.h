// SPDX-License-Identifier: MIT
#pragma once

#include <QCursor>

// The pointing-hand cursor of the banner slots, with its hot spot at the fingertip as the
// cursor file gives it.
namespace banners {

QCursor pointingHandCursor();

}  // namespace banners
