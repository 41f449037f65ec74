#include "WindowManagerHints.h"

namespace platform {

void forbidMoveAndResize(QWidget&, WindowActions) {
    // A window without a frame is a pop-up window here: it has no caption to drag, no sizing
    // border and no system menu, so the user can neither move nor resize it.
}

}  // namespace platform
