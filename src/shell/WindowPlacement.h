// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WindowManagerHints.h"

#include <QRect>

#include <optional>

class QWidget;

namespace shell {

// Centres a top-level window on its screen's available area and keeps it there at its size:
// the window manager is asked to let the user neither move nor resize it, and should the
// window be moved or resized all the same, it goes back. It stays centred on the screen it
// was placed on, also when that screen's area changes. Call it before the window is first
// shown; calling it again only centres the window anew.
void keepCentred(QWidget* window, platform::WindowActions allowed);

// A window manager that puts a kept window back where it was just sent home from is answered
// this many times in a row; after that it wins, so that a tug of war with it ends.
inline constexpr int kTimesToSendHome = 3;
// Put back within this many milliseconds of being sent home counts as the same tug of war.
inline constexpr int kTugOfWarMilliseconds = 1000;

// The latest sending home of a kept window: from which frame geometry, how many times in a
// row from there, and how long ago.
struct SentHome {
    QRect from;
    int timesInARow = 0;
    qint64 millisecondsAgo = 0;
};

// Whether a kept window found at frame geometry `found` is to be sent back to `home`, given
// the latest sending home: always when it is elsewhere, unless the window manager keeps putting
// it there (see above). Returns the sending home to make now, or nothing.
std::optional<SentHome> sendingHome(const QRect& found, const QRect& home,
                                    const std::optional<SentHome>& last);

}  // namespace shell
