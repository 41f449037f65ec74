// SPDX-License-Identifier: MIT
#include "AccessibleTabStrip.h"

#include <QPointer>
#include <QTabBar>

namespace shell {

namespace {

class AccessibleTab : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleTab(QTabBar* strip, int index) : strip_(strip), index_(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    bool isValid() const override { return strip_ && index_ < strip_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        const QAccessibleInterface* owner = parent();
        return owner ? owner->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(strip_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        return isValid() && kind == QAccessible::Name ? strip_->tabText(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect tab = strip_->tabRect(index_);
        return {strip_->mapToGlobal(tab.topLeft()), tab.size()};
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = index_ == strip_->currentIndex();
        state.focusable = true;
        state.selectable = true;
        state.selected = current;
        // Being current is not having the focus: while the focus is in a text box, a screen
        // reader must not hear it on the strip.
        state.focused = current && strip_->hasFocus();
        state.disabled = !strip_->isEnabled() || !strip_->isTabEnabled(index_);
        state.invisible = !strip_->isVisible() || !strip_->isTabVisible(index_);
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (isValid() && action == pressAction()) {
            strip_->setCurrentIndex(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> strip_;
    int index_;
};

}  // namespace

AccessibleTabStrip::AccessibleTabStrip(QTabBar* strip)
    : QAccessibleWidget(strip, QAccessible::PageTabList) {}

AccessibleTabStrip::~AccessibleTabStrip() {
    for (const QAccessible::Id id : std::as_const(tabs_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

QTabBar* AccessibleTabStrip::strip() const {
    return static_cast<QTabBar*>(widget());
}

int AccessibleTabStrip::childCount() const {
    return strip()->count();
}

QAccessibleInterface* AccessibleTabStrip::child(int index) const {
    if (index < 0 || index >= strip()->count()) {
        return nullptr;
    }
    if (const auto known = tabs_.constFind(index); known != tabs_.cend()) {
        return QAccessible::accessibleInterface(*known);
    }
    auto* tab = new AccessibleTab(strip(), index);
    tabs_.insert(index, QAccessible::registerAccessibleInterface(tab));
    return tab;
}

int AccessibleTabStrip::indexOfChild(const QAccessibleInterface* child) const {
    for (auto it = tabs_.cbegin(); it != tabs_.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child) {
            return it.key();
        }
    }
    return -1;
}

QAccessibleInterface* AccessibleTabStrip::childAt(int x, int y) const {
    return child(strip()->tabAt(strip()->mapFromGlobal(QPoint(x, y))));
}

QAccessibleInterface* AccessibleTabStrip::focusChild() const {
    return strip()->hasFocus() ? child(strip()->currentIndex()) : nullptr;
}

}  // namespace shell
