// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>

class QWidget;

namespace shell {

// Stops the text cursor blinking once the watched boxes have had no input for a while, and
// starts it again at the next key, click or focus, as desktops do to let the machine rest.
// Each blink repaints the focused box, and a box holding a pasted text of a million characters
// costs a large part of a second to repaint: without this the program would never go idle.
class CursorBlinkTimeout : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

    CursorBlinkTimeout(const QList<QWidget*>& boxes, std::chrono::milliseconds timeout,
                       QObject* parent = nullptr);
    ~CursorBlinkTimeout() override;

    bool isBlinking() const { return blinking_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resume();
    void stop();

    QTimer idle_;
    // The platform's blink period, put back when the cursor blinks again.
    int flashTime_;
    bool blinking_ = true;
};

}  // namespace shell
