// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

class QWidget;

// Runs one event handler so that no C++ exception reaches Qt's event loop. A failure ends the
// handler where it happened, keeps what it had done, and is shown in a box titled with the
// application title; the program then goes on.
namespace platform {

class MessageBoxService;

inline const QString kApplicationTitle = QStringLiteral("Linkpace 2000");

class HandlerGuard {
public:
    HandlerGuard(MessageBoxService& messages, QWidget* parent)
        : messages_(messages), parent_(parent) {}

    // Returns false when the handler failed.
    bool run(const std::function<void()>& handler) const;

    // Wraps a handler for connecting to a signal.
    std::function<void()> wrap(std::function<void()> handler) const {
        return [guard = *this, handler = std::move(handler)] { guard.run(handler); };
    }

private:
    void report(const QString& description) const;

    MessageBoxService& messages_;
    QWidget* parent_;
};

}  // namespace platform
