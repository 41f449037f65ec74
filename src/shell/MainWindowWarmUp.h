// SPDX-License-Identifier: MIT
#pragma once

// Loads, ahead of time, what building and showing the main window would otherwise load on the
// spot: the font database with the fonts of its texts, its design picture, and what the window
// system loads for the first window with a title bar. The splash
// runs it while it waits for its timer, so that the hand-over spends no time on it. It changes
// nothing that the main window shows.
namespace shell {

void warmUpForMainWindow();

}  // namespace shell
