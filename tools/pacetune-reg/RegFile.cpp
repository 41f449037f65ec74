// SPDX-License-Identifier: MIT
#include "RegFile.h"

#include "RegText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QtEndian>

#include <cctype>

using namespace platform;

namespace regtool {

namespace {

const QString kHeader4 = QStringLiteral("REGEDIT4");
const QString kHeader5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kLineEnd = QStringLiteral("\r\n");
// regedit breaks long hex data into lines of about this width.
constexpr qsizetype kHexLineWidth = 76;

QString escaped(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return out;
}

bool isHexDigits(const QString& text, qsizetype most) {
    if (text.isEmpty() || text.size() > most) {
        return false;
    }
    for (const QChar c : text) {
        if (c.unicode() > 0x7f || !std::isxdigit(int(c.unicode()))) {
            return false;
        }
    }
    return true;
}

// The types whose data is text, which the two file formats spell differently in hex form.
bool isStringType(RegType type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Single-byte text back into the UTF-16LE the registry stores, each byte taken as Latin-1.
QByteArray wideText(const QByteArray& bytes) {
    QByteArray data(bytes.size() * 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        data[i * 2] = bytes.at(i);
    }
    return data;
}

bool hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// A string that can go out as "text" and come back with the very same bytes.
bool isPlainString(const RegValue& value) {
    if (value.type != kRegSz) {
        return false;
    }
    const QString text = decodeRegString(value.data);
    if (encodeRegString(text) != value.data || QString::fromUtf8(text.toUtf8()) != text) {
        return false;
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

QString hexData(const QString& prefix, const QByteArray& data, qsizetype used) {
    QString out = prefix;
    qsizetype column = used + out.size();
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += QLatin1Char(',');
            ++column;
            if (column + 3 > kHexLineWidth) {
                out += QLatin1Char('\\') + kLineEnd + QStringLiteral("  ");
                column = 2;
            }
        }
        out += QString::fromLatin1(QByteArray(1, data.at(i)).toHex());
        column += 2;
    }
    return out;
}

QString valueLine(const RegFileValue& entry) {
    QString line = entry.name.isEmpty() ? QStringLiteral("@")
                                        : QLatin1Char('"') + escaped(entry.name) + QLatin1Char('"');
    line += QLatin1Char('=');
    const RegValue& value = entry.value;
    if (isPlainString(value)) {
        line += QLatin1Char('"') + escaped(decodeRegString(value.data)) + QLatin1Char('"');
    } else if (value.type == kRegDword && value.data.size() == 4) {
        line +=
            QStringLiteral("dword:%1")
                .arg(qFromLittleEndian<quint32>(value.data.constData()), 8, 16, QLatin1Char('0'));
    } else if (value.type == kRegBinary) {
        line += hexData(QStringLiteral("hex:"), value.data, line.size());
    } else {
        line += hexData(QStringLiteral("hex(%1):").arg(value.type, 0, 16), value.data, line.size());
    }
    return line + kLineEnd;
}

// Reads a quoted string starting at text[*pos] == '"', leaving *pos after the closing quote.
bool readQuoted(const QString& text, qsizetype* pos, QString* out, QString* error) {
    out->clear();
    for (qsizetype i = *pos + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            *pos = i + 1;
            return true;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= text.size() ||
                (text.at(i + 1) != QLatin1Char('\\') && text.at(i + 1) != QLatin1Char('"'))) {
                *error = QStringLiteral("a backslash in quotes must be followed by \\ or \"");
                return false;
            }
            ++i;
            out->append(text.at(i));
            continue;
        }
        out->append(c);
    }
    *error = QStringLiteral("the closing quote is missing");
    return false;
}

bool readHexBytes(const QString& text, QByteArray* bytes, QString* error) {
    bytes->clear();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return true;
    }
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        const QString digits = part.trimmed();
        if (!isHexDigits(digits, 2)) {
            *error = QStringLiteral("\"%1\" is not a hexadecimal byte").arg(digits);
            return false;
        }
        bytes->append(char(digits.toUInt(nullptr, 16)));
    }
    return true;
}

bool readData(const QString& text, bool singleByteStrings, RegFileValue* entry, QString* error) {
    const QString data = text.trimmed();
    if (data == QLatin1String("-")) {
        entry->remove = true;
        return true;
    }
    if (data.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        QString string;
        if (!readQuoted(data, &pos, &string, error)) {
            return false;
        }
        if (pos != data.size()) {
            *error = QStringLiteral("unexpected text after the closing quote");
            return false;
        }
        entry->value = RegValue{kRegSz, encodeRegString(string)};
        return true;
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = data.mid(6);
        if (!isHexDigits(digits, 8)) {
            *error = QStringLiteral("dword data must be 1 to 8 hexadecimal digits");
            return false;
        }
        QByteArray bytes(4, '\0');
        qToLittleEndian<quint32>(digits.toUInt(nullptr, 16), bytes.data());
        entry->value = RegValue{kRegDword, bytes};
        return true;
    }
    if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        RegType type = kRegBinary;
        qsizetype colon = 3;
        if (data.mid(3, 1) == QLatin1String("(")) {
            const qsizetype close = data.indexOf(QLatin1Char(')'));
            const QString number = close < 0 ? QString() : data.mid(4, close - 4);
            if (!isHexDigits(number, 8)) {
                *error = QStringLiteral("hex(N) needs a hexadecimal type number N");
                return false;
            }
            type = number.toUInt(nullptr, 16);
            colon = close + 1;
        }
        if (data.mid(colon, 1) != QLatin1String(":")) {
            *error = QStringLiteral("a colon must follow hex or hex(N)");
            return false;
        }
        QByteArray bytes;
        if (!readHexBytes(data.mid(colon + 1), &bytes, error)) {
            return false;
        }
        if (singleByteStrings && isStringType(type)) {
            bytes = wideText(bytes);
        }
        entry->value = RegValue{type, bytes};
        return true;
    }
    *error = QStringLiteral("the data must be \"text\", dword:, hex:, hex(N): or -");
    return false;
}

// Splits the file into lines, decoding UTF-16 (as regedit 5 writes) or UTF-8. A REGEDIT4 file
// is in some ANSI code page: when it is not UTF-8 (as our earlier files were), its bytes are
// taken as Latin-1, the nearest reading without knowing the code page.
bool readLines(const QByteArray& bytes, QStringList* lines, RegFileError* error) {
    lines->clear();
    if (bytes.startsWith("\xff\xfe")) {
        auto decoder = QStringDecoder(QStringDecoder::Utf16LE);
        const QString text = decoder(bytes.mid(2));
        if (decoder.hasError() || bytes.size() % 2 != 0) {
            *error = RegFileError{0, QStringLiteral("the file is not valid UTF-16 text")};
            return false;
        }
        *lines = text.split(QLatin1Char('\n'));
    } else {
        const bool utf8Mark = bytes.startsWith("\xef\xbb\xbf");
        const QList<QByteArray> raw = (utf8Mark ? bytes.mid(3) : bytes).split('\n');
        const bool regedit4 = !utf8Mark && raw.value(0).trimmed() == kHeader4.toLatin1();
        for (qsizetype i = 0; i < raw.size(); ++i) {
            auto decoder = QStringDecoder(QStringDecoder::Utf8);
            const QString line = decoder(raw.at(i));
            if (!decoder.hasError()) {
                lines->append(line);
                continue;
            }
            if (!regedit4) {
                *error = RegFileError{int(i + 1), QStringLiteral("the line is not valid UTF-8")};
                return false;
            }
            lines->clear();
            for (const QByteArray& latin1 : raw) {
                lines->append(QString::fromLatin1(latin1));
            }
            break;
        }
    }
    for (QString& line : *lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    // The line end of the last line starts no line of its own.
    if (!lines->isEmpty() && lines->last().isEmpty()) {
        lines->removeLast();
    }
    return true;
}

}  // namespace

bool parseRegFile(const QByteArray& bytes, QList<RegFileSection>* sections, RegFileError* error) {
    sections->clear();
    QStringList lines;
    if (!readLines(bytes, &lines, error)) {
        return false;
    }
    const auto fail = [&](int line, const QString& message) {
        *error = RegFileError{line, message};
        return false;
    };
    const QString header = lines.value(0).trimmed();
    if (header != kHeader4 && header != kHeader5) {
        return fail(1, QStringLiteral("the file must begin with the line \"REGEDIT4\" or "
                                      "\"Windows Registry Editor Version 5.00\""));
    }
    const bool singleByteStrings = header == kHeader4;

    for (qsizetype index = 1; index < lines.size(); ++index) {
        const int number = int(index + 1);
        const QString line = lines.at(index).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                return fail(number, QStringLiteral("a key line must end with ]"));
            }
            RegFileSection section;
            section.line = number;
            QString name = line.mid(1, line.size() - 2);
            if (name.startsWith(QLatin1Char('-'))) {
                section.remove = true;
                name = name.mid(1);
            }
            KeyName key;
            QString why;
            if (!parseKeyName(name, &key, &why)) {
                return fail(number, why);
            }
            if (section.remove && key.path.isEmpty()) {
                return fail(number, QStringLiteral("a root key cannot be deleted"));
            }
            section.root = key.root;
            section.path = key.path;
            sections->append(section);
            continue;
        }
        if (!line.startsWith(QLatin1Char('"')) && !line.startsWith(QLatin1Char('@'))) {
            return fail(number, QStringLiteral("expected [KEY], \"name\"=data or @=data"));
        }
        if (sections->isEmpty()) {
            return fail(number, QStringLiteral("a value must come after a [KEY] line"));
        }
        if (sections->last().remove) {
            return fail(number, QStringLiteral("a value cannot follow a [-KEY] line, which "
                                               "deletes its key"));
        }

        RegFileValue entry;
        entry.line = number;
        qsizetype pos = 1;
        QString why;
        if (line.startsWith(QLatin1Char('"'))) {
            pos = 0;
            if (!readQuoted(line, &pos, &entry.name, &why)) {
                return fail(number, QStringLiteral("value name: %1").arg(why));
            }
            if (entry.name.isEmpty()) {
                return fail(number, QStringLiteral("the default value is written @, not \"\""));
            }
        }
        while (pos < line.size() && line.at(pos).isSpace()) {
            ++pos;
        }
        if (pos >= line.size() || line.at(pos) != QLatin1Char('=')) {
            return fail(number, QStringLiteral("= must follow the value name"));
        }
        QString data = line.mid(pos + 1).trimmed();
        // Hex data may go on over several lines, each but the last ending in a backslash.
        if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            while (data.endsWith(QLatin1Char('\\'))) {
                data.chop(1);
                if (++index >= lines.size()) {
                    return fail(number, QStringLiteral("the file ends inside continued data"));
                }
                const QString more = lines.at(index).trimmed();
                if (more.isEmpty()) {
                    return fail(number, QStringLiteral("an empty line follows continued data"));
                }
                data += more;
            }
        }
        if (!readData(data, singleByteStrings, &entry, &why)) {
            return fail(number, why);
        }
        sections->last().values.append(entry);
    }
    return true;
}

bool formatRegFile(const QList<RegFileSection>& sections, QByteArray* bytes, QString* error) {
    QString out = kHeader5 + kLineEnd + kLineEnd;
    for (const RegFileSection& section : sections) {
        const QString key = displayKeyName(section.root, section.path);
        if (hasLineBreak(key)) {
            *error = QStringLiteral(
                         "The key name \"%1\" holds a line break, which a "
                         "registration file cannot carry.")
                         .arg(key);
            return false;
        }
        out += QLatin1Char('[') + (section.remove ? QStringLiteral("-") : QString()) + key +
               QLatin1Char(']') + kLineEnd;
        for (const RegFileValue& value : section.values) {
            if (hasLineBreak(value.name)) {
                *error = QStringLiteral(
                             "The name of a value in \"%1\" holds a line break, "
                             "which a registration file cannot carry.")
                             .arg(key);
                return false;
            }
            out += valueLine(value);
        }
        out += kLineEnd;
    }
    // With a byte order mark, as regedit writes these files.
    auto encoder = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    *bytes = encoder(out);
    return true;
}

}  // namespace regtool
