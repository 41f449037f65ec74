// SPDX-License-Identifier: MIT
#pragma once

#include "Registry.h"

#include <memory>

namespace platform {

// The registry of this machine: the Windows registry on Windows, the hive file elsewhere.
std::unique_ptr<Registry> createSystemRegistry();

}  // namespace platform
