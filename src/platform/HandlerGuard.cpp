// SPDX-License-Identifier: MIT
#include "HandlerGuard.h"

#include "MessageBoxService.h"
#include "OperationError.h"

#include <QDebug>

#include <exception>

namespace platform {

bool HandlerGuard::run(const std::function<void()>& handler) const {
    try {
        handler();
        return true;
    } catch (const OperationError& error) {
        report(error.description());
    } catch (const std::exception& error) {
        report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(QStringLiteral("An unexpected error occurred."));
    }
    return false;
}

void HandlerGuard::report(const QString& description) const {
    // The box itself may fail (no display left, out of memory); that must not escape either.
    try {
        messages_.show(parent_, description, kApplicationTitle);
    } catch (...) {
        qCritical().noquote() << kApplicationTitle << ":" << description;
    }
}

}  // namespace platform
