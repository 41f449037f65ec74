// SPDX-License-Identifier: MIT
#include "RegistryStatus.h"

namespace platform {

QString registryStatusText(RegStatus status) {
    switch (status) {
        case kErrorSuccess:
            return QStringLiteral("The operation completed successfully.");
        case kErrorFileNotFound:
            return QStringLiteral("The system cannot find the file specified.");
        case kErrorAccessDenied:
            return QStringLiteral("Access is denied.");
        case kErrorInvalidHandle:
            return QStringLiteral("The handle is invalid.");
        case kErrorOutOfMemory:
            return QStringLiteral(
                "Not enough memory resources are available to complete this "
                "operation.");
        case kErrorInvalidParameter:
            return QStringLiteral("The parameter is incorrect.");
        case kErrorBadPathname:
            return QStringLiteral("The specified path is invalid.");
        case kErrorMoreData:
            return QStringLiteral("More data is available.");
        case kErrorNoMoreItems:
            return QStringLiteral("No more data is available.");
        case kErrorBadDatabase:
            return QStringLiteral("The configuration registry database is corrupt.");
        case kErrorRegistryIoFailed:
            return QStringLiteral(
                "An I/O operation initiated by the registry failed "
                "unrecoverably.");
        case kErrorKeyDeleted:
            return QStringLiteral(
                "Illegal operation attempted on a registry key that has been "
                "marked for deletion.");
        default:
            return QStringLiteral("Registry error %1.").arg(status);
    }
}

}  // namespace platform
