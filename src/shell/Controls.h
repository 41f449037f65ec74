// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QRect>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Makers for the kinds of control the windows are built from, each placed at a fixed rectangle
// in pixels, with the text style its kind calls for.
namespace shell {

// A label that wraps at word boundaries to its width; left-aligned unless centred.
QLabel* makeLabel(QWidget* parent, const QString& objectName, const QRect& rect,
                  const QString& text, bool centred = false);
// A section heading: the heading font (bold), grey, centred, on a transparent background.
QLabel* makeHeading(QWidget* parent, const QString& objectName, const QRect& rect,
                    const QString& text);
// The donation prompt and address: blue text.
QLabel* makeBlueLabel(QWidget* parent, const QString& objectName, const QRect& rect,
                      const QString& text);
// The line under a heading; its own kind, so that assistive technology hears a separator.
class SeparatorLine : public QFrame {
    Q_OBJECT
public:
    explicit SeparatorLine(QWidget* parent = nullptr);
};

// A one-pixel grey horizontal line from (x1, y) to (x2, y).
SeparatorLine* makeSeparator(QWidget* parent, const QString& objectName, int x1, int x2, int y);
// A single-line text box with no length limit that keeps its caret when tabbed into.
QLineEdit* makeTextBox(QWidget* parent, const QString& objectName, const QRect& rect,
                       const QString& toolTip);
// A command button that is neither default nor cancel button.
QPushButton* makeButton(QWidget* parent, const QString& objectName, const QRect& rect,
                        const QString& caption);

// A picture box: a container that takes the keyboard focus in the window's focus order, with
// the standard sunken two-pixel border or none. While it has the focus its edge shows it.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    enum class Border { None, Sunken };
    explicit PictureBox(Border border, QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QWidget* focusFrame_;
};

PictureBox* makePictureBox(QWidget* parent, const QString& objectName, const QRect& rect,
                           PictureBox::Border border);

// A frame without a caption whose outline is drawn offset into the widget: the frames of both
// windows stand above the window's top edge, and their outline must still show as its border.
// Its own kind, so that assistive technology passes over it as the window's border.
class WindowFrame : public QFrame {
    Q_OBJECT
public:
    explicit WindowFrame(QWidget* parent = nullptr);
};

WindowFrame* makeWindowFrame(QWidget* parent, const QString& objectName, const QRect& rect,
                             int outlineTop);

}  // namespace shell
