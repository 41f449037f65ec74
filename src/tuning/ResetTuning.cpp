// SPDX-License-Identifier: MIT
#include "ResetTuning.h"

#include "TuningLocations.h"
#include "modRegEdit.h"
#include "platform/registry/Registry.h"

namespace tuning {

namespace {

bool failsTheWholeRegistry(platform::RegStatus status) {
    return status == platform::kErrorRegistryIoFailed || status == platform::kErrorBadDatabase;
}

void resetOne(platform::Registry& registry, const QString& keyPath, const QString& valueName,
              ResetResult& result) {
    if (result.stopped) {
        return;
    }
    const modRegEdit::DeleteOutcome outcome =
        modRegEdit::deleteRegValueOutcome(registry, keyPath, valueName);
    if (outcome.deleted() || outcome.status == platform::kErrorFileNotFound) {
        return;
    }
    result.stopped = failsTheWholeRegistry(outcome.status);
    result.failures.append(QStringLiteral("%1 in %2\\%3: %4")
                               .arg(valueName, platform::rootKeyName(kTuningRoot), keyPath,
                                    registry.describeStatus(outcome.status)));
}

}  // namespace

ResetResult resetTuningValues(platform::Registry& registry) {
    ResetResult result;
    for (int n = 1; n <= kBindingKeyCount; ++n) {
        resetOne(registry, bindingKeyPath(n), mtuValueName(), result);
    }
    resetOne(registry, stackKeyPath(), rwinValueName(), result);
    return result;
}

QString resetConfirmationPrompt() {
    return QStringLiteral("Settings reset!");
}

QString resetConfirmationTitle() {
    return QStringLiteral("Reset");
}

QString resetFailurePrompt(const ResetResult& result) {
    QString prompt = QStringLiteral("These settings could not be reset to their defaults:\n\n") +
                     result.failures.join(QLatin1Char('\n'));
    if (result.stopped) {
        prompt += QStringLiteral(
            "\n\nThe registry itself could not be used, so the settings after this one were not "
            "tried and keep what they hold.");
    }
    return prompt;
}

}  // namespace tuning
