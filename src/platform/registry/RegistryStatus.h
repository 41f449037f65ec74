// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>

// Status codes returned by every registry call. They are the system error codes of the
// Windows registry functions, so callers and messages mean the same on every backend.
namespace platform {

using RegStatus = std::int32_t;

inline constexpr RegStatus kErrorSuccess = 0;
inline constexpr RegStatus kErrorFileNotFound = 2;
inline constexpr RegStatus kErrorAccessDenied = 5;
inline constexpr RegStatus kErrorInvalidHandle = 6;
inline constexpr RegStatus kErrorOutOfMemory = 14;
inline constexpr RegStatus kErrorInvalidParameter = 87;
inline constexpr RegStatus kErrorBadPathname = 161;
inline constexpr RegStatus kErrorMoreData = 234;
inline constexpr RegStatus kErrorNoMoreItems = 259;
inline constexpr RegStatus kErrorBadDatabase = 1009;
inline constexpr RegStatus kErrorRegistryIoFailed = 1016;
inline constexpr RegStatus kErrorKeyDeleted = 1018;

// The sentence Windows gives for a status, e.g. "Access is denied."
QString registryStatusText(RegStatus status);

}  // namespace platform
