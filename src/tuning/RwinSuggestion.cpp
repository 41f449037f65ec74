// SPDX-License-Identifier: MIT
#include "RwinSuggestion.h"

#include "ShownText.h"
#include "platform/NumberText.h"

#include <cmath>

namespace tuning {

namespace {

constexpr double kHeaderBytes = 40;
constexpr double kSegments = 4;

std::optional<double> suggestionFor(const QString& mtuText, const QLocale& locale) {
    const std::optional<double> mtu = platform::textToNumber(mtuText, locale);
    if (!mtu) {
        return std::nullopt;
    }
    const double suggestion = suggestedRwin(*mtu);
    if (!std::isfinite(suggestion)) {
        return std::nullopt;
    }
    return suggestion;
}

}  // namespace

double suggestedRwin(double mtu) {
    return (mtu - kHeaderBytes) * kSegments;
}

std::optional<QString> suggestedRwinText(const QString& mtuText, const QLocale& locale) {
    const std::optional<double> suggestion = suggestionFor(mtuText, locale);
    if (!suggestion) {
        return std::nullopt;
    }
    return platform::numberToText(*suggestion, locale);
}

QString formulaCaption(const QString& mtuText) {
    return QStringLiteral("(") + shownText(mtuText) + QStringLiteral(" - 40) * 4");
}

std::optional<bool> rwinMatchesSuggestion(const QString& mtuText, const QString& rwinText,
                                          const QLocale& locale) {
    const std::optional<double> rwin = platform::textToNumber(rwinText, locale);
    if (!rwin) {
        return std::nullopt;
    }
    const std::optional<double> suggestion = suggestionFor(mtuText, locale);
    if (!suggestion) {
        return std::nullopt;
    }
    return *suggestion == *rwin;
}

}  // namespace tuning
