// SPDX-License-Identifier: MIT
#include "BusyCursor.h"

#include <QApplication>
#include <QCursor>

namespace shell {

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace shell
