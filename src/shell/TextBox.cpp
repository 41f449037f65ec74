#include "TextBox.h"

#include <QFocusEvent>

namespace shell {

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) {}

void TextBox::focusInEvent(QFocusEvent* event) {
    const bool byTabKey =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (!byTabKey) {
        QLineEdit::focusInEvent(event);
        return;
    }
    // The same focus-in, minus the select-all that Qt ties to the tab reasons.
    QFocusEvent plain(event->type(), Qt::OtherFocusReason);
    QLineEdit::focusInEvent(&plain);
}

}  // namespace shell
