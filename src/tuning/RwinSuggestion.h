// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The receive window proposed for an MTU, (MTU - 40) x 4, and whether a receive window text
// still holds that proposal. Texts are read in the user's locale; a text that is no finite
// number, or a proposal beyond the double range, gives no answer, and the caller then leaves
// everything as it was.
namespace tuning {

// (mtu - 40) * 4: subtract first, then multiply, both in double precision.
double suggestedRwin(double mtu);

// The proposal for an MTU text, as the text to put into the RWIN box.
std::optional<QString> suggestedRwinText(const QString& mtuText, const QLocale& locale);

// The formula shown beside the RWIN box: the MTU text exactly as typed, shortened as
// shownText() does when it is too long to show.
QString formulaCaption(const QString& mtuText);

// Whether the RWIN text holds exactly the proposal for the MTU text. The RWIN text is read
// first, so one that is no number gives no answer whatever the MTU text holds.
std::optional<bool> rwinMatchesSuggestion(const QString& mtuText, const QString& rwinText,
                                          const QLocale& locale);

}  // namespace tuning
