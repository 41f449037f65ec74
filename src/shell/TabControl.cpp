// SPDX-License-Identifier: MIT
#include "TabControl.h"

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
