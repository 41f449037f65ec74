// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>

// An operation that failed, carrying the description the user is shown.
namespace platform {

class OperationError : public std::runtime_error {
public:
    explicit OperationError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description)
    {
    }
    const QString& description() const { return description_; }

private:
    QString description_;
};

}  // namespace platform
