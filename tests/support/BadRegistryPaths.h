// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryPath.h"

#include <QString>
#include <QTest>

// Sub-key paths that every registry call refuses, with the status it refuses them with: the
// rows of a data-driven test with the columns "path" and "status".
inline void addBadRegistryPathRows() {
    using namespace platform;
    QTest::addColumn<QString>("path");
    QTest::addColumn<RegStatus>("status");
    QTest::newRow("empty component") << "Bad\\\\Key" << kErrorBadPathname;
    QTest::newRow("trailing backslash") << "Bad\\Key\\" << kErrorBadPathname;
    QTest::newRow("two leading backslashes") << "\\\\Bad\\Key" << kErrorBadPathname;
    QTest::newRow("component too long")
        << "Bad\\" + QString(kMaxKeyNameLength + 1, QLatin1Char('k')) << kErrorInvalidParameter;
}
