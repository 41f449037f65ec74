// SPDX-License-Identifier: MIT
#pragma once

class QGuiApplication;

namespace shell {

// Tells Qt, and through it the window system, who the program is: its name, maker, version and
// the desktop entry its windows belong to (which lets a desktop show the entry's icon and name
// for them).
void setApplicationIdentity(QGuiApplication& app);

}  // namespace shell
