#pragma once

#include <QList>

class QWidget;

namespace shell {

// A window's keyboard focus order, kept as a list of its controls instead of in Qt's focus
// chain. The chain holds every widget, containers included, and Qt counts a container whose
// focus goes to a child (the tab control hands it to its strip) as a stop of its own; a list
// of the controls themselves leaves no such second stop, whatever the Qt version.

// Whether control takes the focus from the Tab key now: it accepts tab focus, is enabled, and
// is shown in its window (a control on a page that is not selected is not).
bool takesTabFocus(const QWidget* control);

// The control that Tab (forward) or Shift+Tab (backward) moves the focus to from current: the
// next one along order, wrapping round, that takes tab focus. A current outside order counts
// as standing just before the first control. Nullptr when no control takes the focus.
QWidget* nextInFocusOrder(const QList<QWidget*>& order, const QWidget* current, bool forward);

}  // namespace shell
