// SPDX-License-Identifier: MIT
#include "RegFile.h"

#include "RegText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QtEndian>

#include <cctype>
#include <cstring>

using namespace platform;

namespace regtool {

namespace {

const QString kHeader4 = QStringLiteral("REGEDIT4");
const QString kHeader5 = QStringLiteral("Windows Registry Editor Version 5.00");
// The header of the Windows 3.1 form, which holds HKEY_CLASSES_ROOT\KEY = text lines.
const QString kHeader31 = QStringLiteral("REGEDIT");
const QString kLineEnd = QStringLiteral("\r\n");
// regedit breaks hex data after the comma that takes a line past this width, so that no line
// with its backslash is longer than 80 characters.
constexpr qsizetype kHexLineWidth = 76;
// The characters of a line that are not data: the value's name (at most 16383 characters, each
// escaped at worst into two), the quotes, = and the type.
constexpr qsizetype kLineOverhead = 64 * 1024;
// A line longer than this is a long one: its buffer is given back after it, and its text is not
// copied once more.
constexpr qsizetype kLongLine = 1024 * 1024;
// How much of the file is read at a time.
constexpr qsizetype kReadBlock = 64 * 1024;

// Appends text with its backslashes and quotes escaped, as a quoted string carries them.
void appendEscaped(QString& out, QStringView text) {
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\\' || c == u'"') {
            out.append(text.sliced(from, i - from));
            out.append(QLatin1Char('\\'));
            from = i;
        }
    }
    out.append(text.sliced(from));
}

bool isHexDigits(QStringView text, qsizetype most) {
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

bool isAscii(QByteArrayView bytes) {
    // Eight bytes at a time: none of them has its top bit set.
    qsizetype i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        quint64 word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ULL) {
            return false;
        }
    }
    for (const char c : bytes.sliced(i)) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// The text of a string that can go out as "text" and come back with the very same bytes: UTF-16
// with one terminating NUL and none before it, no lone surrogate, no control character.
bool plainStringText(const RegValue& value, QString* text) {
    const qsizetype size = value.data.size();
    if (value.type != kRegSz || size < 2 || size % 2 != 0) {
        return false;
    }
    const char* bytes = value.data.constData();
    if (bytes[size - 2] != 0 || bytes[size - 1] != 0) {
        return false;
    }
    const qsizetype units = size / 2 - 1;
    text->resize(units);
    QChar* out = text->data();
    bool afterHigh = false;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = qFromLittleEndian<quint16>(bytes + 2 * i);
        if (c < 0x20 || c == 0x7f || QChar::isLowSurrogate(c) != afterHigh) {
            return false;
        }
        afterHigh = QChar::isHighSurrogate(c);
        out[i] = QChar(c);
    }
    return !afterHigh;
}

// Text on its way into the file, handed on as UTF-16LE whenever it has grown to a block, so
// that a value of any size is written a piece at a time.
class SectionText {
public:
    explicit SectionText(const RegFileWriter& write) : write_(write) {}
    QString& text() { return text_; }
    // Hands on what is held once it is a block, or always; false when the writer failed.
    bool pass(bool always = false) {
        if (text_.size() < kWriteBlock && !(always && !text_.isEmpty())) {
            return true;
        }
        const QByteArray bytes = encoder_(text_);
        text_.resize(0);
        return write_(bytes);
    }

private:
    static constexpr qsizetype kWriteBlock = 32 * 1024;
    const RegFileWriter& write_;
    QString text_;
    QStringEncoder encoder_{QStringEncoder::Utf16LE};
};

// As regedit wraps hex data: after the comma that takes a line past kHexLineWidth characters
// (counting the "name"=hex: before the first byte), a backslash and a line indented by two.
bool appendHexData(SectionText& out, const QString& prefix, const QByteArray& data,
                   qsizetype lineStart) {
    QString& text = out.text();
    text += prefix;
    qsizetype column = text.size() - lineStart;
    static const char kDigits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data.at(i));
        text += QLatin1Char(kDigits[byte >> 4]);
        text += QLatin1Char(kDigits[byte & 15]);
        column += 2;
        if (i + 1 == data.size()) {
            break;
        }
        text += QLatin1Char(',');
        ++column;
        if (column > kHexLineWidth) {
            text += QLatin1Char('\\') + kLineEnd + QStringLiteral("  ");
            column = 2;
            if (!out.pass()) {
                return false;
            }
        }
    }
    return true;
}

bool appendValueLine(SectionText& out, const RegFileValue& entry) {
    QString& line = out.text();
    const qsizetype start = line.size();
    if (entry.name.isEmpty()) {
        line += QLatin1Char('@');
    } else {
        line += QLatin1Char('"');
        appendEscaped(line, entry.name);
        line += QLatin1Char('"');
    }
    line += QLatin1Char('=');
    const RegValue& value = entry.value;
    QString text;
    if (plainStringText(value, &text) || (value.type == kRegSz && value.data.isEmpty())) {
        // An empty REG_SZ goes out as "", as regedit writes it.
        line += QLatin1Char('"');
        appendEscaped(line, text);
        line += QLatin1Char('"');
    } else if (value.type == kRegDword && value.data.size() == 4) {
        line +=
            QStringLiteral("dword:%1")
                .arg(qFromLittleEndian<quint32>(value.data.constData()), 8, 16, QLatin1Char('0'));
    } else if (!appendHexData(out,
                              value.type == kRegBinary
                                  ? QStringLiteral("hex:")
                                  : QStringLiteral("hex(%1):").arg(value.type, 0, 16),
                              value.data, start)) {
        return false;
    }
    out.text() += kLineEnd;
    return out.pass();
}

// Sizes a buffer kept from line to line: used again when its capacity suffices, else made anew
// with just the size asked for (growing it in place would leave a long line's buffer larger
// still).
template <typename Buffer>
void sizeBuffer(Buffer* buffer, qsizetype size) {
    if (size > buffer->capacity()) {
        *buffer = Buffer();
        buffer->reserve(size);
    }
    buffer->resize(size);
}

// Text into a string kept from line to line.
void assignText(QString* out, QStringView text) {
    sizeBuffer(out, text.size());
    std::memcpy(out->data(), text.data(), size_t(text.size()) * sizeof(QChar));
}

void assignLatin1(QString* out, QByteArrayView bytes) {
    sizeBuffer(out, bytes.size());
    char16_t* units = reinterpret_cast<char16_t*>(out->data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        units[i] = in[i];
    }
}

// Reads a quoted string starting at text[*pos] == '"', leaving *pos after the closing quote.
bool readQuoted(QStringView text, qsizetype* pos, QString* out, QString* error) {
    // Most strings hold no backslash and are taken whole.
    qsizetype close = *pos + 1;
    while (close < text.size() && text[close] != QLatin1Char('"') &&
           text[close] != QLatin1Char('\\')) {
        ++close;
    }
    if (close < text.size() && text[close] == QLatin1Char('"')) {
        assignText(out, text.sliced(*pos + 1, close - *pos - 1));
        *pos = close + 1;
        return true;
    }
    out->resize(0);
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

// Reads "hex:" or "hex(N):" at the start of data: the type, and where the bytes start.
bool readHexType(QStringView data, RegType* type, qsizetype* bytesStart, QString* error) {
    *type = kRegBinary;
    qsizetype colon = 3;
    if (data.mid(3, 1) == QLatin1String("(")) {
        const qsizetype close = data.indexOf(QLatin1Char(')'));
        const QStringView number = close < 0 ? QStringView() : data.mid(4, close - 4);
        if (!isHexDigits(number, 8)) {
            *error = QStringLiteral("hex(N) needs a hexadecimal type number N");
            return false;
        }
        *type = number.toUInt(nullptr, 16);
        colon = close + 1;
    }
    if (data.mid(colon, 1) != QLatin1String(":")) {
        *error = QStringLiteral("a colon must follow hex or hex(N)");
        return false;
    }
    *bytesStart = colon + 1;
    return true;
}

// Where the data of a line "name"=hex...: starts, after the colon; -1 for any other line.
qsizetype hexDataStart(QByteArrayView line) {
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
    };
    skipBlanks();
    if (i < line.size() && line[i] == '@') {
        ++i;
    } else if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            i += line[i] == '\\' ? 1 : 0;
        }
        if (i >= line.size()) {
            return -1;
        }
        ++i;
    } else {
        return -1;
    }
    skipBlanks();
    if (i >= line.size() || line[i] != '=') {
        return -1;
    }
    ++i;
    skipBlanks();
    if (line.size() - i < 4 ||
        QLatin1StringView(line.sliced(i, 3))
                .compare(QLatin1StringView("hex"), Qt::CaseInsensitive) != 0) {
        return -1;
    }
    const qsizetype colon = line.sliced(i, qMin<qsizetype>(line.size() - i, 16)).indexOf(':');
    return colon < 0 ? -1 : i + colon + 1;
}

// The string as the registry stores it: UTF-16LE with a terminating NUL.
void encodeString(QStringView text, QByteArray* data) {
    sizeBuffer(data, (text.size() + 1) * 2);
    char* out = data->data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        qToLittleEndian<quint16>(text[i].unicode(), out + i * 2);
    }
    qToLittleEndian<quint16>(0, out + text.size() * 2);
}

// Data up to a comment, which may follow hex and dword data on the same line.
QStringView beforeComment(QStringView text) {
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'));
    return (semicolon < 0 ? text : text.left(semicolon)).trimmed();
}

// Whether nothing but blanks and a comment is left of text.
bool onlyComment(QStringView text) {
    const QStringView rest = text.trimmed();
    return rest.isEmpty() || rest.startsWith(QLatin1Char(';'));
}

// Reads the data into entry, whose buffers are used again; scratch holds a string's text.
bool readData(QStringView text, RegFileValue* entry, QString* scratch, QString* error) {
    const QStringView data = text.trimmed();
    entry->remove = false;
    if (data.startsWith(QLatin1Char('-')) && onlyComment(data.sliced(1))) {
        entry->remove = true;
        entry->value = RegValue{};
        return true;
    }
    QByteArray& bytes = entry->value.data;
    if (data.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        if (!readQuoted(data, &pos, scratch, error)) {
            return false;
        }
        if (!onlyComment(data.sliced(pos))) {
            *error = QStringLiteral("unexpected text after the closing quote");
            return false;
        }
        entry->value.type = kRegSz;
        encodeString(*scratch, &bytes);
        return true;
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QStringView digits = beforeComment(data.mid(6));
        if (!isHexDigits(digits, 8)) {
            *error = QStringLiteral("dword data must be 1 to 8 hexadecimal digits");
            return false;
        }
        entry->value.type = kRegDword;
        bytes.resize(4);
        qToLittleEndian<quint32>(digits.toUInt(nullptr, 16), bytes.data());
        return true;
    }
    *error = QStringLiteral("the data must be \"text\", dword:, hex:, hex(N): or -");
    return false;
}

}  // namespace

RegFileReader::RegFileReader(QIODevice& device, bool latin1) : device_(device), latin1_(latin1) {}

bool RegFileReader::fail(int line, const QString& message) {
    error_ = RegFileError{line, message};
    return false;
}

void RegFileReader::setLargestValue(qint64 bytes) {
    largestValue_ = bytes;
    // Hex data takes three characters a byte ("xx,"), the most any form of data takes; strings
    // take at most one a byte (two bytes of UTF-16 a character, escaped at worst into two).
    const qint64 limit = 3 * qMax<qint64>(bytes, 0) + kLineOverhead;
    lineLimit_ = qsizetype(qMin<qint64>(limit, std::numeric_limits<qsizetype>::max() / 4));
}

bool RegFileReader::failTooLong(int line) {
    return fail(line, QStringLiteral("the line is longer than the %1 characters that the largest "
                                     "value the hive accepts (%2 bytes) takes")
                          .arg(lineLimit_)
                          .arg(largestValue_));
}

// The next line of a single-byte file with its line end (none at the end of the file), from
// blocks read ahead; empty at the end of the file. A line too long, or a device that fails, ends
// the reading (tooLong_, readFailed_).
QByteArrayView RegFileReader::readBytes() {
    qsizetype searched = blockStart_;  // no line feed before this
    bool looked = false;               // whether the line was looked at for hex data
    while (true) {
        const char* bytes = block_.constData();
        const auto* feed =
            static_cast<const char*>(std::memchr(bytes + searched, '\n', blockEnd_ - searched));
        // A line, with its line end, may take lineLimit_ + 1 bytes.
        if (feed && feed - (bytes + blockStart_) > lineLimit_) {
            tooLong_ = true;
            return {};
        }
        if (feed || deviceDone_) {
            const qsizetype end = feed ? feed - bytes + 1 : blockEnd_;
            const QByteArrayView line(bytes + blockStart_, end - blockStart_);
            blockStart_ = end;
            return line;
        }
        if (blockEnd_ - blockStart_ > lineLimit_) {
            tooLong_ = true;
            return {};
        }
        // A long line of hex data is read into its bytes as it comes.
        if (!looked && blockEnd_ - blockStart_ > kLongLine && lineNumber_ > 0 && !win31_) {
            looked = true;
            const QByteArrayView start(bytes + blockStart_, blockEnd_ - blockStart_);
            const qsizetype dataStart = hexDataStart(start);
            if (dataStart >= 0 && (latin1_ || isAscii(start.first(dataStart)))) {
                return readLongHex(dataStart);
            }
        }
        // The start of a line stays: it moves to the front, and more is read behind it.
        searched = blockEnd_ - blockStart_;
        if (blockStart_ > 0) {
            std::memmove(block_.data(), bytes + blockStart_, blockEnd_ - blockStart_);
            blockEnd_ -= blockStart_;
            blockStart_ = 0;
        }
        if (block_.size() - blockEnd_ < kReadBlock) {
            // Doubling, up to what the longest line and one block take.
            qsizetype size = qMax(2 * block_.size(), blockEnd_ + kReadBlock);
            if (size - kReadBlock - 1 > lineLimit_) {
                size = lineLimit_ + 1 + kReadBlock;
            }
            block_.resize(size);
        }
        const qint64 got = device_.read(block_.data() + blockEnd_, kReadBlock);
        if (got < 0) {
            readFailed_ = true;
            return {};
        }
        blockEnd_ += got;
        deviceDone_ = got == 0;
    }
}

bool RegFileReader::failRead() {
    return fail(lineNumber_ + 1,
                QStringLiteral("the file could not be read (%1)").arg(device_.errorString()));
}

// The next line without its line end, decoding UTF-16 (as regedit 5 writes) or UTF-8. A REGEDIT4
// file is in some ANSI code page: when it is not UTF-8 (as our earlier files were), its bytes
// are taken as Latin-1, the nearest reading without knowing the code page; wantsLatin1() then
// tells the caller to read it again that way.
bool RegFileReader::readLine(QString* line, bool* atEnd) {
    *atEnd = false;
    longHex_ = false;
    if (lineNumber_ == 0) {
        const QByteArray start = device_.peek(3);
        utf16_ = start.startsWith("\xff\xfe");
        if (utf16_) {
            device_.skip(2);
        } else if (start.startsWith("\xef\xbb\xbf")) {
            device_.skip(3);
            utf8Mark_ = true;
        }
    }
    if (utf16_) {
        // Decoded a block at a time: in UTF-16 a line feed byte may be half of another unit.
        qsizetype end = pending_.indexOf(QLatin1Char('\n'), pendingStart_);
        while (end < 0 && !device_.atEnd()) {
            if (pending_.size() - pendingStart_ > lineLimit_) {
                return failTooLong(lineNumber_ + 1);
            }
            pending_.remove(0, pendingStart_);
            pendingStart_ = 0;
            if (block_.size() < kReadBlock) {
                block_.resize(kReadBlock);
            }
            const qint64 got = device_.read(block_.data(), kReadBlock);
            if (got < 0) {
                return failRead();
            }
            const qsizetype searched = pending_.size();
            oddBytes_ = (oddBytes_ + got) % 2;
            pending_ += decoder_(QByteArrayView(block_.constData(), got));
            if (decoder_.hasError()) {
                return fail(0, QStringLiteral("the file is not valid UTF-16 text"));
            }
            end = pending_.indexOf(QLatin1Char('\n'), searched);
        }
        if (end < 0 && oddBytes_ != 0) {
            return fail(0, QStringLiteral("the file is not valid UTF-16 text"));
        }
        if (end < 0 && pendingStart_ == pending_.size()) {
            *atEnd = true;
            return true;
        }
        const qsizetype length = (end < 0 ? pending_.size() : end) - pendingStart_;
        if (length > lineLimit_) {
            return failTooLong(lineNumber_ + 1);
        }
        if (length > kLongLine) {
            // A long line keeps the decoded text, and only what follows it, at most a block, is
            // copied: no second copy of the line.
            pending_.remove(0, pendingStart_);
            end = end < 0 ? -1 : end - pendingStart_;
            pendingStart_ = 0;
            *line = std::move(pending_);
            pending_ = end < 0 ? QString() : line->sliced(end + 1);
            line->truncate(length);
        } else {
            assignText(line, QStringView(pending_).sliced(pendingStart_, length));
            pendingStart_ = end < 0 ? pending_.size() : end + 1;
        }
        if (line->endsWith(QLatin1Char('\r'))) {
            line->chop(1);
        }
    } else {
        QByteArrayView bytes = readBytes();
        if (tooLong_) {
            return failTooLong(lineNumber_ + 1);
        }
        if (readFailed_) {
            return failRead();
        }
        if (bytes.isEmpty()) {
            *atEnd = true;
            return true;
        }
        if (lineNumber_ == 0) {
            regedit4_ = !utf8Mark_ && bytes.trimmed() == kHeader4.toLatin1();
        }
        if (bytes.endsWith('\n')) {
            bytes.chop(1);
        }
        if (bytes.endsWith('\r')) {
            bytes.chop(1);
        }
        if (latin1_ || isAscii(bytes)) {
            // ASCII reads the same either way, and Latin-1 is the quickest to turn into text.
            assignLatin1(line, bytes);
        } else {
            auto decoder = QStringDecoder(QStringDecoder::Utf8);
            *line = decoder(bytes);
            if (decoder.hasError()) {
                if (regedit4_) {
                    wantsLatin1_ = true;
                    return false;
                }
                return fail(lineNumber_ + 1, QStringLiteral("the line is not valid UTF-8"));
            }
        }
        // A long line made the buffer large: it is given back once the line is text, with what
        // follows the line (at most a block) kept.
        if (block_.size() > kLongLine) {
            QByteArray rest(block_.constData() + blockStart_, blockEnd_ - blockStart_);
            block_ = std::move(rest);
            blockEnd_ -= blockStart_;
            blockStart_ = 0;
        }
    }
    ++lineNumber_;
    return true;
}

RegFileReader::Step RegFileReader::next() {
    const auto failed = [&](int line, const QString& message) {
        fail(line, message);
        return Step::Error;
    };
    // A long line's buffer is not kept for the short ones after it.
    if (line_.capacity() > kLongLine) {
        line_ = QString();
    }
    bool atEnd = false;
    if (lineNumber_ == 0) {
        if (!readLine(&line_, &atEnd)) {
            return Step::Error;
        }
        const QStringView header = QStringView(line_).trimmed();
        // Any other header that starts with REGEDIT (REGEDIT5, "REGEDIT4 X") is taken, as
        // regedit takes it, for the Windows 3.1 form, whose lines are all it reads then.
        win31_ = header != kHeader4 && header != kHeader5 && header.startsWith(kHeader31);
        if (header != kHeader4 && header != kHeader5 && !win31_) {
            return failed(1, QStringLiteral("the file must begin with the line \"REGEDIT4\" or "
                                            "\"Windows Registry Editor Version 5.00\""));
        }
        singleByteStrings_ = header == kHeader4;
    }
    if (pendingValue_) {
        pendingValue_ = false;
        return Step::Value;
    }
    while (win31_) {
        if (!readLine(&line_, &atEnd)) {
            return Step::Error;
        }
        if (atEnd) {
            return Step::End;
        }
        // "HKEY_CLASSES_ROOT\KEY = text" sets the key's default value; other lines are not
        // of this form and are passed over.
        const QStringView line = QStringView(line_).trimmed();
        if (!line.startsWith(QLatin1String("HKEY_CLASSES_ROOT"), Qt::CaseInsensitive)) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        KeyName key;
        QString why;
        if (!parseKeyName((equals < 0 ? line : line.first(equals)).trimmed(), &key, &why)) {
            why.chop(why.endsWith(QLatin1Char('.')) ? 1 : 0);
            return failed(lineNumber_, why);
        }
        section_ = RegFileSection{lineNumber_, key.root, key.path, false, {}};
        if (equals >= 0) {
            value_.line = lineNumber_;
            value_.name = QString();
            value_.remove = false;
            value_.value.type = kRegSz;
            encodeString(line.sliced(equals + 1).trimmed(), &value_.value.data);
            pendingValue_ = true;
        }
        return Step::Section;
    }
    while (true) {
        if (!readLine(&line_, &atEnd)) {
            return Step::Error;
        }
        if (atEnd) {
            return Step::End;
        }
        const int number = lineNumber_;
        const QStringView line = QStringView(line_).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                return failed(number, QStringLiteral("a key line must end with ]"));
            }
            QStringView name = line.sliced(1, line.size() - 2);
            const bool remove = name.startsWith(QLatin1Char('-'));
            if (remove) {
                name = name.sliced(1);
            }
            // regedit makes [KEY\\] the key KEY, as [KEY\] is.
            if (name.endsWith(QLatin1String("\\\\"))) {
                name.chop(1);
            }
            // The path goes into the last section's buffer.
            KeyName key;
            key.path = std::move(section_.path);
            QString why;
            const bool parsed = parseKeyName(name, &key, &why);
            section_.path = std::move(key.path);
            if (!parsed) {
                why.chop(why.endsWith(QLatin1Char('.')) ? 1 : 0);
                return failed(number, why);
            }
            if (remove && section_.path.isEmpty()) {
                return failed(number, QStringLiteral("a root key cannot be deleted"));
            }
            section_.line = number;
            section_.root = key.root;
            section_.remove = remove;
            inSection_ = true;
            return Step::Section;
        }
        if (!line.startsWith(QLatin1Char('"')) && !line.startsWith(QLatin1Char('@'))) {
            return failed(number, QStringLiteral("expected [KEY], \"name\"=data or @=data"));
        }
        if (!inSection_) {
            return failed(number, QStringLiteral("a value must come after a [KEY] line"));
        }
        if (section_.remove) {
            return failed(number, QStringLiteral("a value cannot follow a [-KEY] line, which "
                                                 "deletes its key"));
        }

        // Read into the last value, whose buffers are used again.
        RegFileValue& entry = value_;
        entry.line = number;
        qsizetype pos = 1;
        QString why;
        if (line.startsWith(QLatin1Char('"'))) {
            pos = 0;
            if (!readQuoted(line, &pos, &entry.name, &why)) {
                return failed(number, QStringLiteral("value name: %1").arg(why));
            }
            // "" names the default value, as @ does.
        } else {
            entry.name = QString();
        }
        while (pos < line.size() && line.at(pos).isSpace()) {
            ++pos;
        }
        if (pos >= line.size() || line.at(pos) != QLatin1Char('=')) {
            return failed(number, QStringLiteral("= must follow the value name"));
        }
        const QStringView first = line.sliced(pos + 1).trimmed();
        if (first.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            return readHex(number, first, &entry) ? Step::Value : Step::Error;
        }
        longHex_ = false;
        if (!readData(first, &entry, &text_, &why)) {
            return failed(number, why);
        }
        return Step::Value;
    }
}

// Hex data may go on over several lines, each but the last ending in a backslash (before any
// comment). Empty lines and comment lines between them are passed over, and the end of the
// file ends the data, as regedit has it. Each line is read into the bytes as it comes, and a
// long line's digits were read in place already (readLine), so that no copy of the text stays.
bool RegFileReader::readHex(int number, QStringView first, RegFileValue* entry) {
    RegType type = kRegBinary;
    qsizetype bytesStart = 0;
    QString why;
    if (!readHexType(first, &type, &bytesStart, &why)) {
        return fail(number, why);
    }
    QByteArray& bytes = entry->value.data;
    const auto append = [&](char byte) { bytes.append(byte); };
    HexBytes hex;
    bool continued = false;
    if (longHex_) {
        longHex_ = false;
        bytes = std::move(longHexBytes_);
        hex = longHexRest_;
        continued = longHexContinued_;
        if (!longHexError_.isEmpty()) {
            return fail(number, longHexError_);
        }
    } else {
        bytes.resize(0);
        QStringView digits = beforeComment(first.sliced(bytesStart));
        continued = digits.endsWith(QLatin1Char('\\'));
        digits.chop(continued ? 1 : 0);
        if (!hex.feed(digits.data(), digits.size(), append)) {
            return fail(number, hex.error());
        }
    }
    QString more;
    while (continued) {
        bool atEnd = false;
        QStringView piece;
        while (piece.isEmpty() && !atEnd) {
            if (!readLine(&more, &atEnd)) {
                return false;
            }
            piece = QStringView(more).trimmed();
            if (piece.startsWith(QLatin1Char(';'))) {
                piece = QStringView();
            }
        }
        if (atEnd) {
            break;
        }
        piece = beforeComment(piece);
        if (piece == QLatin1String("\\") || piece.startsWith(QLatin1Char(','))) {
            return fail(lineNumber_, QStringLiteral("a line that continues hex data must begin "
                                                    "with a hexadecimal byte"));
        }
        continued = piece.endsWith(QLatin1Char('\\'));
        piece.chop(continued ? 1 : 0);
        if (!hex.feed(piece.data(), piece.size(), append)) {
            return fail(lineNumber_, hex.error());
        }
        if (largestValue_ >= 0 && bytes.size() > largestValue_) {
            return failTooLong(number);
        }
    }
    if (!hex.finish(append)) {
        return fail(lineNumber_, hex.error());
    }
    if (singleByteStrings_ && isStringType(type)) {
        bytes = wideText(bytes);
    }
    entry->remove = false;
    entry->value.type = type;
    return true;
}

// The rest of a long single-byte line of hex data, whose start is in the block: the text before
// the data is kept as the line, and the digits are read into bytes as they come, each byte
// written at the front of the block, over digits already read, and what is still to be read
// moved behind them. The block then holds the value, given back down to its size; what
// followed the line moves to a new block.
QByteArrayView RegFileReader::readLongHex(qsizetype dataStart) {
    longHexPrefix_ = QByteArray(block_.constData() + blockStart_, dataStart);
    longHexRest_ = HexBytes();
    longHexError_.clear();
    longHexContinued_ = false;
    char* bytes = nullptr;
    qsizetype written = 0;
    const auto put = [&](char byte) { bytes[written++] = byte; };
    qsizetype at = blockStart_ + dataStart;  // the first byte not yet read
    qsizetype passed = dataStart;            // the bytes of the line before it
    bool skipping = false;  // in a comment, or after a bad byte: nothing more is data
    const auto feed = [&](QByteArrayView digits) {
        if (!skipping && !longHexRest_.feed(digits.data(), digits.size(), put)) {
            longHexError_ = longHexRest_.error();
            skipping = true;
        }
    };
    // The data's last piece: up to a comment, without blanks, and a backslash taken off.
    const auto feedLast = [&](QByteArrayView digits) {
        digits = digits.trimmed();
        longHexContinued_ = digits.endsWith('\\');
        digits.chop(longHexContinued_ ? 1 : 0);
        feed(digits);
        skipping = true;
    };
    while (true) {
        bytes = block_.data();
        const QByteArrayView text(bytes + at, blockEnd_ - at);
        const qsizetype feedAt = text.indexOf('\n');
        const QByteArrayView line = feedAt < 0 ? text : text.first(feedAt);
        if (passed + line.size() > lineLimit_) {
            tooLong_ = true;
            return {};
        }
        const qsizetype comment = skipping ? -1 : line.indexOf(';');
        if (comment >= 0) {
            feedLast(line.first(comment));
        } else if (feedAt >= 0 || deviceDone_) {
            feedLast(line);
        } else {
            // Up to the last comma: the text of a byte may go on in the next block.
            const qsizetype comma = line.lastIndexOf(',');
            feed(line.first(comma + 1));
            if (!skipping) {
                at += comma + 1;
                passed += comma + 1;
            }
        }
        if (feedAt >= 0 || deviceDone_) {
            const qsizetype end = feedAt < 0 ? blockEnd_ : at + feedAt + 1;
            QByteArray rest(bytes + end, blockEnd_ - end);
            longHexBytes_ = std::move(block_);
            longHexBytes_.resize(written);
            longHexBytes_.squeeze();
            block_ = std::move(rest);
            blockStart_ = 0;
            blockEnd_ = block_.size();
            longHex_ = true;
            return QByteArrayView(longHexPrefix_);
        }
        if (skipping) {
            passed += blockEnd_ - at;
            at = blockEnd_;
        }
        std::memmove(bytes + written, bytes + at, blockEnd_ - at);
        blockEnd_ = written + blockEnd_ - at;
        at = written;
        if (block_.size() - blockEnd_ < kReadBlock) {
            block_.resize(qMax(2 * block_.size(), blockEnd_ + kReadBlock));
        }
        const qint64 got = device_.read(block_.data() + blockEnd_, kReadBlock);
        if (got < 0) {
            readFailed_ = true;
            return {};
        }
        blockEnd_ += got;
        deviceDone_ = got == 0;
    }
}

QByteArray regFileStart() {
    // With a byte order mark, as regedit writes these files.
    auto encoder = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder(kHeader5 + kLineEnd + kLineEnd);
}

bool writeRegFileSection(const RegFileSection& section, const RegFileWriter& write,
                         QString* error) {
    const QString key = displayKeyName(section.root, section.path);
    if (hasLineBreak(key)) {
        *error = QStringLiteral(
                     "The key name \"%1\" holds a line break, which a "
                     "registration file cannot carry.")
                     .arg(key);
        return false;
    }
    for (const RegFileValue& value : section.values) {
        if (hasLineBreak(value.name)) {
            *error = QStringLiteral(
                         "The name of a value in \"%1\" holds a line break, "
                         "which a registration file cannot carry.")
                         .arg(key);
            return false;
        }
    }
    SectionText out(write);
    out.text() += QLatin1Char('[');
    if (section.remove) {
        out.text() += QLatin1Char('-');
    }
    out.text() += key;
    out.text() += QLatin1Char(']');
    out.text() += kLineEnd;
    for (const RegFileValue& value : section.values) {
        if (!appendValueLine(out, value)) {
            return false;
        }
    }
    out.text() += kLineEnd;
    return out.pass(true);
}

bool formatRegFileSection(const RegFileSection& section, QByteArray* bytes, QString* error) {
    bytes->clear();
    return writeRegFileSection(
        section,
        [&](QByteArrayView piece) {
            bytes->append(piece);
            return true;
        },
        error);
}

bool formatRegFile(const QList<RegFileSection>& sections, QByteArray* bytes, QString* error) {
    QByteArray out = regFileStart();
    for (const RegFileSection& section : sections) {
        QByteArray part;
        if (!formatRegFileSection(section, &part, error)) {
            return false;
        }
        out += part;
    }
    *bytes = out;
    return true;
}

}  // namespace regtool
