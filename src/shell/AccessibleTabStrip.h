// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessibleWidget>
#include <QMap>

class QTabBar;

namespace shell {

// The tab strip as assistive technology sees it: a list of page tabs, each named by its
// caption, selected while it is current, focused only while the strip has the keyboard focus,
// and pressed to turn to its page.
class AccessibleTabStrip : public QAccessibleWidget {
public:
    explicit AccessibleTabStrip(QTabBar* strip);
    ~AccessibleTabStrip() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    QTabBar* strip() const;

    // The tabs' interfaces, made when first asked for and kept in Qt's register until the
    // strip goes.
    mutable QMap<int, QAccessible::Id> tabs_;
};

}  // namespace shell
