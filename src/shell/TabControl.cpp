// SPDX-License-Identifier: MIT
#include "TabControl.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace shell {

namespace {

// Tabs fill the strip's width between them and its height, like the tabs of a tabbed dialog.
class EvenTabBar : public QTabBar {
public:
    explicit EvenTabBar(QWidget* parent) : QTabBar(parent) {
        setExpanding(true);
        setDrawBase(false);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideNone);
    }

protected:
    QSize tabSizeHint(int index) const override {
        return {QTabBar::tabSizeHint(index).width(), TabControl::kTabStripHeight};
    }

    void focusInEvent(QFocusEvent* event) override {
        QTabBar::focusInEvent(event);
        // Qt tells assistive technology that the strip has the focus, after this handler; a
        // screen reader should then hear which tab, as it does when the tab changes under the
        // focus. Hence queued.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (hasFocus()) {
                    QAccessibleEvent focus(this, QAccessible::Focus);
                    focus.setChild(currentIndex());
                    QAccessible::updateAccessibility(&focus);
                }
            },
            Qt::QueuedConnection);
    }
};

}  // namespace

TabControl::TabControl(QWidget* parent) : QWidget(parent), tabBar_(new EvenTabBar(this)) {
    tabBar_->setObjectName(QStringLiteral("SSTab1TabBar"));
    tabBar_->setFocusPolicy(Qt::TabFocus);
    setFocusProxy(tabBar_);
    connect(tabBar_, &QTabBar::currentChanged, this, &TabControl::showPage);
}

int TabControl::addPage(QWidget* page, const QString& caption) {
    page->setParent(this);
    pages_.push_back(page);
    const int index = tabBar_->addTab(caption);
    layoutChildren();
    showPage(tabBar_->currentIndex());
    return index;
}

int TabControl::count() const {
    return tabBar_->count();
}

int TabControl::currentIndex() const {
    return tabBar_->currentIndex();
}

void TabControl::setCurrentIndex(int index) {
    tabBar_->setCurrentIndex(index);
}

QWidget* TabControl::page(int index) const {
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index] : nullptr;
}

void TabControl::showPage(int index) {
    // Only the selected tab's page is shown, so the others take no focus and no clicks.
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
        pages_[i]->setVisible(i == index);
    }
}

void TabControl::layoutChildren() {
    tabBar_->setGeometry(0, 0, width(), kTabStripHeight);
    for (QWidget* page : pages_) {
        page->setGeometry(0, kTabStripHeight, width(), height() - kTabStripHeight);
    }
}

void TabControl::keyPressEvent(QKeyEvent* event) {
    const int step = pageStep(*event);
    if (step == 0 || count() < 2) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The focus cannot stay on a page that goes out of sight: the strip takes it, and a screen
    // reader says the tab that is now current.
    QWidget* focused = focusWidget();
    if (focused && focused != tabBar_ && isAncestorOf(focused)) {
        tabBar_->setFocus(Qt::TabFocusReason);
    }
    setCurrentIndex((currentIndex() + step + count()) % count());
}

int TabControl::pageStep(const QKeyEvent& event) {
    if (!event.modifiers().testFlag(Qt::ControlModifier) ||
        event.modifiers().testFlag(Qt::AltModifier)) {
        return 0;
    }
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    switch (event.key()) {
        case Qt::Key_Tab:
            return shift ? -1 : 1;
        case Qt::Key_Backtab:
            return -1;
        case Qt::Key_PageDown:
            return 1;
        case Qt::Key_PageUp:
            return -1;
        default:
            return 0;
    }
}

void TabControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void TabControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    option.rect = QRect(0, kTabStripHeight - 1, width(), height() - kTabStripHeight + 1);
    option.shape = QTabBar::RoundedNorth;
    option.tabBarSize = tabBar_->size();
    option.tabBarRect = tabBar_->geometry();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}

}  // namespace shell
