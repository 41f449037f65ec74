#include "FocusOrder.h"

#include <QWidget>

#include <algorithm>

namespace shell {

bool takesTabFocus(const QWidget* control) {
    return (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && control->isEnabled() &&
           control->isVisibleTo(control->window());
}

QWidget* nextInFocusOrder(const QList<QWidget*>& order, const QWidget* current, bool forward) {
    const qsizetype count = order.size();
    if (count == 0) {
        return nullptr;
    }
    qsizetype index = std::find(order.begin(), order.end(), current) - order.begin();
    if (index == count) {
        index = forward ? count - 1 : 0;  // so that the first step lands on the first control
    }
    for (qsizetype step = 1; step <= count; ++step) {
        QWidget* candidate = order[(index + (forward ? step : count - step)) % count];
        if (takesTabFocus(candidate)) {
            return candidate;
        }
    }
    return nullptr;
}

}  // namespace shell
