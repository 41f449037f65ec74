// SPDX-License-Identifier: MIT
#include "TuningLocations.h"

namespace tuning {

QString bindingKeyPath(int n) {
    Q_ASSERT(n >= 1 && n <= kBindingKeyCount);
    return QStringLiteral("System\\CurrentControlSet\\Services\\Class\\NetTrans\\%1")
        .arg(n, 4, 10, QLatin1Char('0'));
}

QString stackKeyPath() {
    return QStringLiteral("System\\CurrentControlSet\\Services\\VxD\\MSTCP");
}

QString mtuValueName() {
    return QStringLiteral("MaxMTU");
}

QString rwinValueName() {
    return QStringLiteral("DefaultRcvWindow");
}

QString withLeadingBackslash(const QString& path) {
    return QLatin1Char('\\') + path;
}

}  // namespace tuning
