// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryPath.h"

#include <QStringList>

// Makes every call of the Registry interface on the handle, and names those that did not refuse
// it with ERROR_INVALID_HANDLE: an empty list when the handle is refused everywhere. The handle
// is closed last.
inline QStringList callsAcceptingHandle(platform::Registry& reg, platform::RegKey handle) {
    using namespace platform;
    QStringList accepted;
    const auto expectRefused = [&](const char* call, RegStatus status) {
        if (status != kErrorInvalidHandle) {
            accepted << QStringLiteral("%1 gave %2").arg(QLatin1String(call)).arg(status);
        }
    };
    RegKey key = 0;
    RegValue value;
    QString name;
    expectRefused("createKey", reg.createKey(handle, "Sub", kKeyAllAccess, &key));
    expectRefused("openKey", reg.openKey(handle, QString(), 0, kKeyRead, &key));
    expectRefused("setValue", reg.setValue(handle, "v",
                                           RegValue{kRegSz, encodeRegString(QStringLiteral("2"))}));
    expectRefused("queryValue", reg.queryValue(handle, "v", &value));
    expectRefused("deleteValue", reg.deleteValue(handle, "v"));
    expectRefused("enumKey", reg.enumKey(handle, 0, &name));
    expectRefused("enumValue", reg.enumValue(handle, 0, &name, &value));
    expectRefused("deleteTree", reg.deleteTree(handle, QString()));
    expectRefused("closeKey", reg.closeKey(handle));
    return accepted;
}
