// SPDX-License-Identifier: MIT
#include "HiveLocation.h"
#include "HiveRegistry.h"
#include "SystemRegistry.h"

namespace platform {

std::unique_ptr<Registry> createSystemRegistry() {
    return std::make_unique<HiveRegistry>(defaultHivePath());
}

}  // namespace platform
