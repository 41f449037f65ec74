// SPDX-License-Identifier: MIT
#pragma once

#include "RegistryStatus.h"

#include <QString>
#include <QStringList>

// Sub-key paths as every backend reads them: components separated by backslashes, where one
// leading backslash adds no level ("\System\X" and "System\X" name the same key).
namespace platform {

inline constexpr int kMaxKeyNameLength = 255;

// Splits path into its components. An empty path yields no components (the key itself).
// Returns kErrorBadPathname for an empty component ("A\\B", a trailing backslash) and
// kErrorInvalidParameter for a component longer than kMaxKeyNameLength.
RegStatus splitRegistryPath(const QString& path, QStringList* components);

// The path without its one leading backslash.
QString withoutLeadingBackslash(const QString& path);

// The form in which names compare: Windows compares key and value names case-insensitively.
QString foldRegistryName(const QString& name);

}  // namespace platform
