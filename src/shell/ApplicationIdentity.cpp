// SPDX-License-Identifier: MIT
#include "ApplicationIdentity.h"

#include <QGuiApplication>

namespace shell {

void setApplicationIdentity(QGuiApplication& app) {
    app.setApplicationName(QStringLiteral("pacetune"));
    app.setApplicationVersion(QStringLiteral(PACETUNE_VERSION));
    app.setOrganizationName(QStringLiteral("Orbelle Software"));
    app.setOrganizationDomain(QStringLiteral("orbelle.example"));
    app.setDesktopFileName(QStringLiteral(PACETUNE_APP_ID));
}

}  // namespace shell
