// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// How a box's text appears in a message or a caption. The boxes have no length limit and their
// texts are stored in full, but a message box laid out around a text of a million characters
// takes seconds to appear and to repaint. Up to kShownTextLength characters are shown as they
// are; a longer text shows its beginning, an ellipsis and how long it is in all.
namespace tuning {

inline constexpr qsizetype kShownTextLength = 64;

QString shownText(const QString& text);

}  // namespace tuning
