// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QWidget>

#include <vector>

class QTabBar;

// A tabbed dialog: one row of tabs above a pane that shows the page of the selected tab. Page
// controls are placed in the coordinates of the whole control, tab strip included, as the
// layout is drawn; pageRect() turns such a rectangle into one on the page. As in every tabbed
// dialog, Ctrl+Tab and Ctrl+PageDown turn to the next page, Ctrl+Shift+Tab and Ctrl+PageUp to
// the one before, wherever in the control the focus is.
namespace shell {

class TabControl : public QWidget {
    Q_OBJECT
public:
    // The strip is 360 twips (24 pixels) high: the page contents begin right below it.
    static constexpr int kTabStripHeight = 24;

    explicit TabControl(QWidget* parent = nullptr);

    // Adds page under a new tab; the control takes ownership.
    int addPage(QWidget* page, const QString& caption);
    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* page(int index) const;
    QTabBar* tabBar() const { return tabBar_; }

    static QRect pageRect(const QRect& rectInControl) {
        return rectInControl.translated(0, -kTabStripHeight);
    }
    static int pageY(int yInControl) { return yInControl - kTabStripHeight; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // +1 for a key that turns to the next page, -1 for the one before, 0 for any other key.
    static int pageStep(const QKeyEvent& event);
    void showPage(int index);
    void layoutChildren();

    QTabBar* tabBar_;
    std::vector<QWidget*> pages_;
};

}  // namespace shell
