// SPDX-License-Identifier: MIT
#pragma once

#include "platform/MessageBoxService.h"

#include <QList>
#include <QString>

// Stands in for message boxes that would wait for a person: records each box and returns at
// once, as if OK had been pressed.
class RecordingMessageBoxes final : public platform::MessageBoxService {
public:
    struct Box {
        QString prompt;
        QString title;
    };

    void show(QWidget*, const QString& prompt, const QString& title) override {
        boxes.append({prompt, title});
    }

    QStringList titles() const {
        QStringList result;
        for (const Box& box : boxes) {
            result.append(box.title);
        }
        return result;
    }

    QList<Box> boxes;
};
