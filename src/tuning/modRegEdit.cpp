// SPDX-License-Identifier: MIT
#include "modRegEdit.h"

namespace tuning::modRegEdit {

DeleteOutcome deleteRegValueOutcome(platform::Registry& registry, const QString& keyPath,
                                    const QString& valueName) {
    platform::RegKey key = 0;
    const platform::RegStatus opened =
        registry.openKey(platform::kHkeyLocalMachine, keyPath, 0, kDeleteAccess, &key);
    if (opened != platform::kErrorSuccess) {
        return {opened};  // nothing to delete and no key to close
    }
    const platform::RegStatus deleted = registry.deleteValue(key, valueName);
    registry.closeKey(key);
    return {deleted};
}

bool DeleteRegValue(platform::Registry& registry, const QString& keyPath,
                    const QString& valueName) {
    return deleteRegValueOutcome(registry, keyPath, valueName).deleted();
}

}  // namespace tuning::modRegEdit
