// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

namespace platform {
class MessageBoxService;
}

namespace shell {

// The application object. Every handler of the program already runs through a guard; this
// catches whatever else would reach Qt's event loop (a paint or layout fault), shows it like
// any failure, and lets the program go on.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);

    void setMessageBoxService(platform::MessageBoxService* messages) { messages_ = messages; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    platform::MessageBoxService* messages_ = nullptr;
};

}  // namespace shell
