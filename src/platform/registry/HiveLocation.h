// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace platform {

// Where the hive lives: $PACETUNE_REGISTRY when set and not empty, else registry.db in the
// pacetune folder of the user's data folder ($XDG_DATA_HOME, by default ~/.local/share).
QString defaultHivePath();

}  // namespace platform
