// SPDX-License-Identifier: MIT
#include "Controls.h"

#include "AppearanceSetup.h"
#include "TextBox.h"

#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include <limits>

namespace shell {

namespace {

void place(QWidget* widget, const QString& objectName, const QRect& rect) {
    widget->setObjectName(objectName);
    widget->setGeometry(rect);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Two pixels in the highlight colour on the edge of a picture box, over its border, over
// whatever it holds, so that no picture or text inside covers them. Being a QFocusFrame, it stays
// out of what assistive technology sees, and the mouse passes through it.
class PictureFocusFrame : public QFocusFrame {
public:
    explicit PictureFocusFrame(QWidget* box) : QFocusFrame(box) {}

protected:
    void paintEvent(QPaintEvent*) override {
        constexpr int kWidth = 2;
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), kWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const qreal half = kWidth / 2.0;
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
};

}  // namespace

QLabel* makeLabel(QWidget* parent, const QString& objectName, const QRect& rect,
                  const QString& text, bool centred) {
    auto* label = new QLabel(text, parent);
    place(label, objectName, rect);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | (centred ? Qt::AlignHCenter : Qt::AlignLeft));
    return label;
}

QLabel* makeHeading(QWidget* parent, const QString& objectName, const QRect& rect,
                    const QString& text) {
    QLabel* label = makeLabel(parent, objectName, rect, text, true);
    label->setFont(headingFont());
    label->setAutoFillBackground(false);
    setTextColour(label, kGrey);
    return label;
}

QLabel* makeBlueLabel(QWidget* parent, const QString& objectName, const QRect& rect,
                      const QString& text) {
    QLabel* label = makeLabel(parent, objectName, rect, text);
    setTextColour(label, kBlue);
    return label;
}

SeparatorLine::SeparatorLine(QWidget* parent) : QFrame(parent) {}

SeparatorLine* makeSeparator(QWidget* parent, const QString& objectName, int x1, int x2, int y) {
    auto* line = new SeparatorLine(parent);
    place(line, objectName, QRect(x1, y, x2 - x1 + 1, 1));
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kGrey);
    line->setPalette(palette);
    return line;
}

QLineEdit* makeTextBox(QWidget* parent, const QString& objectName, const QRect& rect,
                       const QString& toolTip) {
    auto* box = new TextBox(parent);
    place(box, objectName, rect);
    box->setMaxLength(std::numeric_limits<int>::max());
    box->setToolTip(toolTip);
    return box;
}

QPushButton* makeButton(QWidget* parent, const QString& objectName, const QRect& rect,
                        const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    place(button, objectName, rect);
    // Enter and Escape press no button: none is default, and none becomes default on focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

PictureBox::PictureBox(Border border, QWidget* parent)
    : QFrame(parent), focusFrame_(new PictureFocusFrame(this)) {
    focusFrame_->hide();
    if (border == Border::Sunken) {
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        setLineWidth(2);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    setFocusPolicy(Qt::TabFocus);
}

void PictureBox::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    focusFrame_->setGeometry(rect());
    focusFrame_->raise();
    focusFrame_->show();
}

void PictureBox::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    focusFrame_->hide();
}

PictureBox* makePictureBox(QWidget* parent, const QString& objectName, const QRect& rect,
                           PictureBox::Border border) {
    auto* box = new PictureBox(border, parent);
    place(box, objectName, rect);
    return box;
}

WindowFrame::WindowFrame(QWidget* parent) : QFrame(parent) {}

WindowFrame* makeWindowFrame(QWidget* parent, const QString& objectName, const QRect& rect,
                             int outlineTop) {
    auto* frame = new WindowFrame(parent);
    place(frame, objectName, rect);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);  // an etched outline
    frame->setFrameRect(QRect(0, outlineTop, rect.width(), rect.height() - outlineTop));
    return frame;
}

}  // namespace shell
