// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace platform {
class Registry;
}

// The reset to defaults: deletes MaxMTU from the six binding keys, 0001 to 0006, and then
// DefaultRcvWindow from the stack key, so the network stack uses its own defaults again. Every
// step runs whatever the steps before it met. A location whose key or value is absent is at its
// default already and counts as reset; any other failure is reported back, not shown. A failure
// of the registry as a whole (its file damaged, unusable, or held locked by another program)
// ends the run there: every later step would meet it too, and each would wait as long again.
namespace tuning {

struct ResetResult {
    // One line per location that could not be reset: the value, the key and why.
    QStringList failures;
    // Whether the run stopped at a failure of the whole registry, leaving later steps untried.
    bool stopped = false;
    bool succeeded() const { return failures.isEmpty(); }
};

ResetResult resetTuningValues(platform::Registry& registry);

QString resetConfirmationPrompt();  // "Settings reset!"
QString resetConfirmationTitle();   // "Reset"
// The message for a reset that left some locations as they were.
QString resetFailurePrompt(const ResetResult& result);

}  // namespace tuning
