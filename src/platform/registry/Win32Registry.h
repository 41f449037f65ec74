// SPDX-License-Identifier: MIT
#pragma once

#include "Registry.h"

// The Windows registry itself: each call forwards to the advapi32 function of the same shape.
// Paths are checked as the hive checks them and lose one leading backslash, so both path forms
// name the same key here too; sub-keys and values are listed in case-insensitive name order,
// as the interface promises, which Windows does not do for values.
namespace platform {

class Win32Registry final : public Registry {
public:
    RegStatus createKey(RegKey parent, const QString& subKey, RegAccess access, RegKey* result,
                        bool* created = nullptr) override;
    RegStatus openKey(RegKey parent, const QString& subKey, std::uint32_t options, RegAccess access,
                      RegKey* result) override;
    RegStatus setValue(RegKey key, const QString& name, const RegValue& value) override;
    RegStatus queryValue(RegKey key, const QString& name, RegValue* value) override;
    RegStatus deleteValue(RegKey key, const QString& name) override;
    RegStatus enumKey(RegKey key, std::uint32_t index, QString* name) override;
    RegStatus enumValue(RegKey key, std::uint32_t index, QString* name, RegValue* value) override;
    // Deleting a predefined root is refused with kErrorAccessDenied before Windows is asked.
    RegStatus deleteTree(RegKey key, const QString& subKey) override;
    RegStatus closeKey(RegKey key) override;

    QString describeStatus(RegStatus status) const override;
};

}  // namespace platform
