// SPDX-License-Identifier: MIT
#include "ShownText.h"

namespace tuning {

namespace {

// Long enough to recognise the text, short enough that an unbroken one fits a message box.
constexpr qsizetype kShownBeginning = 32;

}  // namespace

QString shownText(const QString& text) {
    if (text.size() <= kShownTextLength) {
        return text;
    }
    qsizetype cut = kShownBeginning;
    // Never split a character that takes two UTF-16 units.
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) {
        --cut;
    }
    return text.left(cut) + QStringLiteral("\u2026 (%1 characters in all)").arg(text.size());
}

}  // namespace tuning
