// SPDX-License-Identifier: MIT
#pragma once

#include "RegistryProbe.h"
#include "tuning/TuningLocations.h"

#include <QStringList>

// Puts tuning values into all seven locations of a test registry, and tells which are there.

inline void fillTuningLocations(RegistryProbe& hive, const QString& mtu, const QString& rwin) {
    for (int n = 1; n <= tuning::kBindingKeyCount; ++n) {
        hive.setString(tuning::bindingKeyPath(n), tuning::mtuValueName(), mtu);
    }
    hive.setString(tuning::stackKeyPath(), tuning::rwinValueName(), rwin);
}

// The locations that hold a tuning value: "0001" to "0006" for binding keys, "MSTCP".
inline QStringList tuningValuesLeft(RegistryProbe& hive) {
    QStringList left;
    for (int n = 1; n <= tuning::kBindingKeyCount; ++n) {
        if (hive.valueExists(tuning::bindingKeyPath(n), tuning::mtuValueName())) {
            left << tuning::bindingKeyPath(n).right(4);
        }
    }
    if (hive.valueExists(tuning::stackKeyPath(), tuning::rwinValueName())) {
        left << QStringLiteral("MSTCP");
    }
    return left;
}
