// SPDX-License-Identifier: MIT
#include "GuardedApplication.h"

#include "platform/HandlerGuard.h"
#include "platform/MessageBoxService.h"

#include <QDebug>

namespace shell {

namespace {

// Used when no box can be shown yet.
class LogOnlyMessages final : public platform::MessageBoxService {
public:
    void show(QWidget*, const QString& prompt, const QString& title) override {
        qCritical().noquote() << title << ":" << prompt;
    }
};

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    LogOnlyMessages logOnly;
    platform::MessageBoxService& messages = messages_ ? *messages_ : logOnly;
    platform::HandlerGuard(messages, nullptr).run([&] {
        result = QApplication::notify(receiver, event);
    });
    return result;
}

}  // namespace shell
