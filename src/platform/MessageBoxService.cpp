// SPDX-License-Identifier: MIT
#include "MessageBoxService.h"

#include <QMessageBox>

namespace platform {

void QtMessageBoxService::show(QWidget* parent, const QString& prompt, const QString& title) {
    QMessageBox box(QMessageBox::Warning, title, prompt, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace platform
