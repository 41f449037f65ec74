// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"

#include <QString>

// Deletes registry values below HKEY_LOCAL_MACHINE, talking to the registry directly rather
// than through the registry control. Raises nothing and shows nothing.
namespace tuning::modRegEdit {

// The rights the key is opened with: KEY_READ, KEY_WRITE and KEY_CREATE_LINK together.
inline constexpr platform::RegAccess kDeleteAccess = 0x2003F;

// What became of one deletion: the status of the open when it failed, else of the delete.
struct DeleteOutcome {
    platform::RegStatus status = platform::kErrorSuccess;
    bool deleted() const { return status == platform::kErrorSuccess; }
};

// Opens keyPath below HKEY_LOCAL_MACHINE, deletes valueName, and closes the key whatever the
// delete returned.
DeleteOutcome deleteRegValueOutcome(platform::Registry& registry, const QString& keyPath,
                                    const QString& valueName);

// True only when the key could be opened and the value was deleted.
bool DeleteRegValue(platform::Registry& registry, const QString& keyPath, const QString& valueName);

}  // namespace tuning::modRegEdit
