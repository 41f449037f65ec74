// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class QWidget;

// Marks in the log when the start-up reaches its milestones, so that it can be timed from
// outside the program. Off unless Qt's logging rules turn it on:
//   QT_LOGGING_RULES="pacetune.startup.debug=true"
// Each line reads "pacetune.startup: MILESTONE MICROSECONDS", the time on the monotonic clock.
namespace shell {

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

void traceStartup(const char* milestone);

// Notes the first paint of a top-level window ("NAME-painted") and the moment its native window
// is first exposed, i.e. mapped on the screen ("NAME-exposed"). Does nothing while the trace is
// off.
void traceFirstShow(QWidget* window, const QString& name);

}  // namespace shell
