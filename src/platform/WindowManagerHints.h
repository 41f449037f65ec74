// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace platform {

// What the window manager may still let the user do with a window that stays where the
// program put it.
enum class WindowActions {
    None,              // a splash: nothing at all
    MinimizeAndClose,  // a main window: to the taskbar and back, and the close command
};

// Asks the window manager to let the user neither move nor resize the top-level window (nor
// maximize it, which would do both), only the given actions. Call it before the window is
// first shown; where the request takes a program of its own (under Wine), that is started once
// the window is shown, and nothing waits for it. Where the window system has no such request,
// or a window without a frame cannot be moved by the user anyway, it does nothing; the program
// still keeps the window in place.
void forbidMoveAndResize(QWidget& window, WindowActions allowed);

}  // namespace platform
