// SPDX-License-Identifier: MIT
#include "NumberText.h"

#include <cmath>

namespace platform {

std::optional<double> textToNumber(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

QString numberToText(double value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    if (value == 0.0) {
        value = 0.0;  // no "-0"
    }
    return plain.toString(value, 'G', 15);
}

}  // namespace platform
