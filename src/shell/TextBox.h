#pragma once

#include <QLineEdit>

namespace shell {

// A single-line text box that, like the boxes of the window system it stands in for, keeps its
// caret and selection when the Tab key brings the focus back: typing goes on where it stopped
// instead of replacing the whole text, which Qt selects on tab focus.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace shell
