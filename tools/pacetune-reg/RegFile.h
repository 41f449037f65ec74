// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <functional>
#include <limits>

// Registration files as regedit writes and reads them: a header, [KEY] sections and
// "name"=data lines, with CRLF line ends. REGEDIT4 files are single-byte text and hold strings
// in hex form one byte a character; "Windows Registry Editor Version 5.00" files are UTF-16LE
// and hold such strings as UTF-16LE, as the registry does. Both are read; the second is
// written, as regedit and reg.exe write it today.
namespace regtool {

struct RegFileValue {
    int line = 0;
    QString name;         // empty for the default value, written @
    bool remove = false;  // "name"=-
    platform::RegValue value;
};

struct RegFileSection {
    int line = 0;
    platform::RegKey root = 0;
    QString path;
    bool remove = false;  // [-KEY]
    QList<RegFileValue> values;
};

struct RegFileError {
    int line = 0;
    QString message;
};

// Reads comma-separated hexadecimal bytes handed over a piece at a time, as if the pieces were
// one text; a comma after the last byte is taken, as regedit takes it. put gets each byte.
class HexBytes {
public:
    template <typename Char, typename Put>
    bool feed(const Char* text, qsizetype size, Put&& put) {
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = unit(text[i]);
            if (c == u',') {
                // A comma alone is no data, as one after the last byte is none.
                if (digits_ == 0 && !bad_ && !taken_ && !leadingComma_) {
                    leadingComma_ = true;
                    continue;
                }
                if (!take(put)) {
                    return false;
                }
                continue;
            }
            if (shown_.size() < 16) {
                shown_ += QChar(c);
            }
            if (c == u' ' || (c >= u'\t' && c <= u'\r')) {
                spaced_ = digits_ > 0;
                continue;
            }
            const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                              : c >= u'a' && c <= u'f' ? c - u'a' + 10
                              : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                       : -1;
            bad_ = bad_ || digit < 0 || spaced_ || digits_ == 2;
            if (!bad_) {
                value_ = value_ * 16 + digit;
                ++digits_;
            }
        }
        return true;
    }
    // The end of the data: its last byte, or nothing after a comma.
    template <typename Put>
    bool finish(Put&& put) {
        return (digits_ == 0 && !bad_) || take(put);
    }
    QString error() const {
        if (leadingComma_) {
            return QStringLiteral("hex data cannot begin with a comma");
        }
        return QStringLiteral("\"%1\" is not a hexadecimal byte").arg(shown_.trimmed());
    }

private:
    static char16_t unit(QChar c) { return c.unicode(); }
    static char16_t unit(char c) { return static_cast<unsigned char>(c); }
    template <typename Put>
    bool take(Put& put) {
        if (bad_ || digits_ == 0 || leadingComma_) {
            return false;
        }
        put(char(value_ & 0xff));
        shown_.clear();
        digits_ = value_ = 0;
        spaced_ = false;
        taken_ = true;
        return true;
    }

    QString shown_;  // the start of the byte's text, for the message
    int digits_ = 0;
    int value_ = 0;
    bool spaced_ = false;
    bool bad_ = false;
    bool taken_ = false;  // a byte was read
    bool leadingComma_ = false;
};

// Reads a file one key line or value line at a time, so that a file of any size takes little
// memory. A section comes without its values: they follow it as values of their own.
class RegFileReader {
public:
    enum class Step { Section, Value, End, Error };

    // latin1: read a REGEDIT4 file as Latin-1 from the start, as wantsLatin1() asked.
    explicit RegFileReader(QIODevice& device, bool latin1 = false);

    Step next();
    // Refuses a line longer than the largest value of bytes the hive accepts can take in a file
    // (with the lines that continue it), before reading the rest of it: a file with an endless
    // line or a value the hive would refuse anyway ends early, and memory stays a small multiple
    // of that value.
    void setLargestValue(qint64 bytes);
    qsizetype lineLimit() const { return lineLimit_; }
    const RegFileSection& section() const { return section_; }
    const RegFileValue& value() const { return value_; }
    // After Step::Error: the line and what is wrong there.
    const RegFileError& error() const { return error_; }
    // After Step::Error: the file is REGEDIT4 text that is not UTF-8, so it has to be read again
    // from the start by a reader made with latin1 set.
    bool wantsLatin1() const { return wantsLatin1_; }

private:
    bool readLine(QString* line, bool* atEnd);
    bool readHex(int number, QStringView first, RegFileValue* entry);
    QByteArrayView readLongHex(qsizetype dataStart);
    QByteArrayView readBytes();
    bool fail(int line, const QString& message);
    bool failTooLong(int line);
    bool failRead();

    QIODevice& device_;
    bool latin1_;
    bool wantsLatin1_ = false;
    bool utf16_ = false;
    bool utf8Mark_ = false;
    bool regedit4_ = false;
    bool singleByteStrings_ = false;
    bool inSection_ = false;
    bool win31_ = false;
    bool pendingValue_ = false;  // a Windows 3.1 line's value, after its section
    // A long line of hex data read in place: its bytes, what is left of its last byte's text,
    // whether the next line continues it, and what was wrong with its digits.
    bool longHex_ = false;
    QByteArray longHexPrefix_;  // the line up to the data
    QByteArray longHexBytes_;
    HexBytes longHexRest_;
    bool longHexContinued_ = false;
    QString longHexError_;
    int lineNumber_ = 0;
    qsizetype oddBytes_ = 0;
    qint64 largestValue_ = -1;
    qsizetype lineLimit_ = std::numeric_limits<qsizetype>::max();
    bool tooLong_ = false;
    bool readFailed_ = false;
    // The line being read, kept from line to line so that its buffer is used again.
    QString line_;
    QString text_;  // a string's text between its quotes
    // UTF-16 files: decoded text, taken up to pendingStart_.
    QString pending_;
    qsizetype pendingStart_ = 0;
    // Single-byte files: bytes read ahead a block at a time, taken up to blockStart_.
    QByteArray block_;
    qsizetype blockStart_ = 0;
    qsizetype blockEnd_ = 0;
    bool deviceDone_ = false;
    QStringDecoder decoder_{QStringDecoder::Utf16LE};
    RegFileSection section_;
    RegFileValue value_;
    RegFileError error_;
};

// Writes the sections in the version 5 format: UTF-16LE after a byte order mark. Fails, naming
// the culprit, for a key or value name holding a line break, which no registration file can
// carry.
bool formatRegFile(const QList<RegFileSection>& sections, QByteArray* bytes, QString* error);
// The same one piece at a time, for a file written as it is read: the start (byte order mark
// and header), then each section's bytes.
QByteArray regFileStart();
bool formatRegFileSection(const RegFileSection& section, QByteArray* bytes, QString* error);
// Hands a section's bytes to write a block at a time, a value of any size too; false when the
// section cannot be written (*error tells why) or write failed (*error left as it was).
using RegFileWriter = std::function<bool(QByteArrayView bytes)>;
bool writeRegFileSection(const RegFileSection& section, const RegFileWriter& write, QString* error);

}  // namespace regtool
