// SPDX-License-Identifier: MIT
#include "HiveLocation.h"

#include <QDir>

namespace platform {

QString defaultHivePath() {
    const QString chosen = qEnvironmentVariable("PACETUNE_REGISTRY");
    if (!chosen.isEmpty()) {
        return chosen;
    }
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules say.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data)) {
        data = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return data + QStringLiteral("/pacetune/registry.db");
}

}  // namespace platform
