// SPDX-License-Identifier: MIT
#include "AccessibleControls.h"

#include "AccessibleTabStrip.h"
#include "BannerBox.h"
#include "Controls.h"
#include "MainWindow.h"
#include "TabControl.h"
#include "banners/BannerSlot.h"
#include "banners/SponsorNames.h"

#include <QAccessibleWidget>
#include <QTabBar>

namespace shell {

namespace {

// The box stands for its banner: one control with a name and a press action, no child of its
// own for the picture.
class AccessibleBannerBox : public QAccessibleWidget {
public:
    explicit AccessibleBannerBox(BannerBox* box) : QAccessibleWidget(box, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) {
            return QAccessibleWidget::text(kind);
        }
        // Read when asked, with no change event at each banner tick: a screen reader would
        // otherwise speak the focused banner anew every 1750 ms.
        return banners::bannerName(box()->slot()->pictureNumber());
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            box()->slot()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    BannerBox* box() const { return static_cast<BannerBox*>(widget()); }
};

// The tab control hands its focus to the strip: only the strip may say that it has it, or a
// screen reader finds two controls with the focus.
class AccessibleTabControl : public QAccessibleWidget {
public:
    explicit AccessibleTabControl(TabControl* control)
        : QAccessibleWidget(control, QAccessible::Client) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        return state;
    }
};

QAccessibleInterface* accessibleControl(const QString&, QObject* object) {
    if (auto* window = qobject_cast<MainWindow*>(object)) {
        return new QAccessibleWidget(window, QAccessible::Window);
    }
    if (auto* box = qobject_cast<BannerBox*>(object)) {
        return new AccessibleBannerBox(box);
    }
    if (auto* box = qobject_cast<PictureBox*>(object)) {
        return new QAccessibleWidget(box, QAccessible::Grouping);
    }
    if (auto* line = qobject_cast<SeparatorLine*>(object)) {
        return new QAccessibleWidget(line, QAccessible::Separator);
    }
    if (auto* frame = qobject_cast<WindowFrame*>(object)) {
        return new QAccessibleWidget(frame, QAccessible::Client);
    }
    if (auto* control = qobject_cast<TabControl*>(object)) {
        return new AccessibleTabControl(control);
    }
    auto* strip = qobject_cast<QTabBar*>(object);
    if (strip && qobject_cast<TabControl*>(strip->parentWidget())) {
        return new AccessibleTabStrip(strip);
    }
    return nullptr;
}

}  // namespace

void installAccessibleControls() {
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleControl);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace shell
