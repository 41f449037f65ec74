// SPDX-License-Identifier: MIT
#include "SystemRegistry.h"
#include "Win32Registry.h"

namespace platform {

std::unique_ptr<Registry> createSystemRegistry() {
    return std::make_unique<Win32Registry>();
}

}  // namespace platform
