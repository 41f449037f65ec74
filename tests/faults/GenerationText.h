// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

// Texts that carry who wrote them and when, so a value read back after a crash or a race can
// be told whole or torn. A text reads "W<writer>G<generation>L<length>:" followed by filler
// that depends on all three; any other text, a cut one or a mix of two, is no generation text.
namespace faults {

struct Generation {
    int writer = 0;
    qint64 generation = 0;
};

inline QString generationText(int writer, qint64 generation, qsizetype length) {
    QString text = QStringLiteral("W%1G%2L%3:").arg(writer).arg(generation).arg(length);
    text.reserve(text.size() + length);
    quint32 state = quint32(writer * 7919 + generation * 104729 + length);
    for (qsizetype i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        // Letters, digits, blanks and a few characters beyond ASCII.
        static const QString kAlphabet =
            QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789 \u00e9\u00df\u20ac\u4e2d");
        text.append(kAlphabet.at((state >> 16) % kAlphabet.size()));
    }
    return text;
}

// A length up to 40 000 characters that varies with the generation, with the short ones common.
inline qsizetype generationLength(qint64 generation) {
    const qint64 spread = (generation * 2654435761u) % 1000;
    return spread < 500 ? spread % 40 : (spread * 40) % 40000;
}

// Who wrote text and when, or nothing when the text is not one that generationText() made.
inline std::optional<Generation> readGeneration(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (!text.startsWith(QLatin1Char('W')) || colon < 0) {
        return std::nullopt;
    }
    const qsizetype g = text.indexOf(QLatin1Char('G'));
    const qsizetype l = text.indexOf(QLatin1Char('L'));
    if (g < 0 || l < g || colon < l) {
        return std::nullopt;
    }
    bool ok1 = false;
    bool ok2 = false;
    bool ok3 = false;
    const int writer = text.mid(1, g - 1).toInt(&ok1);
    const qint64 generation = text.mid(g + 1, l - g - 1).toLongLong(&ok2);
    const qsizetype length = text.mid(l + 1, colon - l - 1).toLongLong(&ok3);
    if (!ok1 || !ok2 || !ok3 || text != generationText(writer, generation, length)) {
        return std::nullopt;
    }
    return Generation{writer, generation};
}

}  // namespace faults
