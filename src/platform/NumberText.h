// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// Conversions between text and double-precision numbers in the user's locale.
namespace platform {

// The number a text spells in locale: the locale's decimal and group separators, blanks around
// it and an exponent are accepted. An empty text, a non-number, a number beyond the double range
// and the spellings of infinity and NaN give no number: only finite numbers count.
std::optional<double> textToNumber(const QString& text, const QLocale& locale);

// The text for a number: at most 15 significant digits, the locale's decimal separator, no
// group separators, and exponent notation for very large or very small magnitudes. Whole
// numbers of up to 15 digits come out as plain digits.
QString numberToText(double value, const QLocale& locale);

}  // namespace platform
