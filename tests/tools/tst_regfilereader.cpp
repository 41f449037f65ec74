// SPDX-License-Identifier: MIT
// The reader of registration files at the edge of the longest line: a line the largest value
// the hive accepts cannot need is refused, with the line and the limit, before the rest of it
// is read; a value of exactly that size still goes through. And the reading itself: a file of
// many blocks in each form it takes, read line by line into buffers that are used again, and a
// device that fails part of the way.
#include "RegFile.h"

#include <QBuffer>
#include <QTest>

using namespace regtool;

namespace {

constexpr qint64 kLargest = 1000;

// Text as regedit 5 writes it: UTF-16LE after a byte order mark.
QByteArray utf16File(const QString& text) {
    QByteArray bytes = "\xff\xfe";
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray hexBytes(qint64 count, bool continued) {
    QByteArray out;
    for (qint64 i = 0; i < count; ++i) {
        if (i) {
            out += continued && i % 25 == 0 ? ",\\\r\n  " : ",";
        }
        out += QByteArray::number(int(i % 256), 16).rightJustified(2, '0');
    }
    return out;
}

// What a reader gave, each section and value as the caller kept it.
struct Entry {
    QString key;
    QString name;
    platform::RegValue value;
    bool remove = false;
};

// A file whose reading fails at a point.
class FailingBuffer : public QBuffer {
public:
    FailingBuffer(const QByteArray& bytes, qint64 failAt) : failAt_(failAt) {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (pos() >= failAt_) {
            setErrorString(QStringLiteral("the disk went away"));
            return -1;
        }
        return QBuffer::readData(data, qMin(maxSize, failAt_ - pos()));
    }

private:
    qint64 failAt_;
};

struct Read {
    RegFileReader::Step step = RegFileReader::Step::Error;
    RegFileError error;
    qsizetype valueSize = -1;
    qint64 readUpTo = 0;
};

Read readAll(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    RegFileReader reader(buffer);
    reader.setLargestValue(kLargest);
    Read read;
    while ((read.step = reader.next()) == RegFileReader::Step::Section ||
           read.step == RegFileReader::Step::Value) {
        if (read.step == RegFileReader::Step::Value) {
            read.valueSize = reader.value().value.data.size();
        }
    }
    read.error = reader.error();
    read.readUpTo = buffer.pos();
    return read;
}

QList<Entry> readEntries(const QByteArray& bytes, RegFileError* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    RegFileReader reader(buffer);
    QList<Entry> entries;
    for (RegFileReader::Step step = reader.next(); step != RegFileReader::Step::End;
         step = reader.next()) {
        if (step == RegFileReader::Step::Error) {
            *error = reader.error();
            break;
        }
        if (step == RegFileReader::Step::Section) {
            entries.append(Entry{reader.section().path, QString(), {}, reader.section().remove});
        } else {
            const RegFileValue& value = reader.value();
            entries.append(Entry{QString(), value.name, value.value, value.remove});
        }
    }
    return entries;
}

platform::RegValue string(const QString& text) {
    return platform::RegValue{platform::kRegSz, platform::encodeRegString(text)};
}

}  // namespace

Q_DECLARE_METATYPE(Entry)

class TestRegFileReader : public QObject {
    Q_OBJECT

private slots:
    void linesAreBoundByTheLargestValue_data();
    void linesAreBoundByTheLargestValue();
    void readsFilesOfManyBlocks_data();
    void readsFilesOfManyBlocks();
    void failingDeviceIsAnError();
    void longHexLinesAreReadInPlace_data();
    void longHexLinesAreReadInPlace();
    void longHexLinesAreBound_data();
    void longHexLinesAreBound();
};

void TestRegFileReader::linesAreBoundByTheLargestValue_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<qsizetype>("valueSize");

    const QByteArray head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n";
    const QByteArray endless(2 * 1024 * 1024, 'x');
    QTest::newRow("the largest value in hex, continued")
        << head + "\"v\"=hex:" + hexBytes(kLargest, true) + "\r\n"
        << false << qsizetype(kLargest);
    QTest::newRow("the largest value in hex, one line")
        << head + "\"v\"=hex:" + hexBytes(kLargest, false) + "\r\n"
        << false << qsizetype(kLargest);
    QTest::newRow("an endless line") << head + "\"v\"=\"" + endless << true << qsizetype(-1);
    QTest::newRow("an endless line of UTF-16")
        << utf16File(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                    "[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"") +
                     QString::fromLatin1(endless))
        << true << qsizetype(-1);
    QByteArray continued = head + "\"v\"=hex:00";
    while (continued.size() < endless.size()) {
        continued +=
            ",00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\\\r\n  00";
    }
    QTest::newRow("endless continued hex") << continued + "\r\n" << true << qsizetype(-1);
}

void TestRegFileReader::linesAreBoundByTheLargestValue() {
    QFETCH(QByteArray, file);
    QFETCH(bool, refused);
    QFETCH(qsizetype, valueSize);
    const Read read = readAll(file);
    if (!refused) {
        QVERIFY2(read.step == RegFileReader::Step::End, qPrintable(read.error.message));
        QCOMPARE(read.valueSize, valueSize);
        return;
    }
    QVERIFY(read.step == RegFileReader::Step::Error);
    QCOMPARE(read.error.line, 4);
    QCOMPARE(read.error.message,
             QStringLiteral("the line is longer than the 68536 characters that the largest value "
                            "the hive accepts (1000 bytes) takes"));
    // It stopped soon after the limit, long before the end of the file.
    QVERIFY2(read.readUpTo < 4 * 68536 + 128 * 1024, qPrintable(QString::number(read.readUpTo)));
}

void TestRegFileReader::readsFilesOfManyBlocks_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<Entry>>("entries");

    // Enough keys for several blocks, names and strings growing and shrinking from line to
    // line, the default value between named ones, a deletion, and no line end after the last
    // line.
    QString text;
    QList<Entry> entries;
    for (int i = 0; i < 4000; ++i) {
        const QString key = QStringLiteral("Key\\K%1%2").arg(i).arg(QString(i % 7 * 5, u'k'));
        const QString name = QStringLiteral("N%1").arg(QString(i % 5 * 9, u'n'));
        const QString data = QString(i % 11 * 13, u'd');
        text += QStringLiteral("[HKEY_LOCAL_MACHINE\\%1]\r\n\"%2\"=\"%3\"\r\n@=\"%4\"\r\n")
                    .arg(key, name, data, QString::number(i));
        entries += Entry{key, {}, {}, false};
        entries += Entry{{}, name, string(data), false};
        entries += Entry{{}, {}, string(QString::number(i)), false};
        if (i % 3 == 0) {
            text += QStringLiteral("\"Gone\"=-\r\n\r\n");
            entries += Entry{{}, QStringLiteral("Gone"), {}, true};
        }
    }
    text += QStringLiteral("[HKLM\\Last]");
    entries += Entry{QStringLiteral("Last"), {}, {}, false};
    const QString head5 = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    QTest::newRow("REGEDIT4") << "REGEDIT4\r\n\r\n" + text.toLatin1() << entries;
    QTest::newRow("REGEDIT4, line feeds only")
        << QByteArray("REGEDIT4\n\n" + text.toLatin1()).replace("\r\n", "\n") << entries;
    QTest::newRow("UTF-8 with a byte order mark")
        << "\xef\xbb\xbf" + (head5 + text).toUtf8() << entries;
    QTest::newRow("UTF-16") << utf16File(head5 + text) << entries;
}

// Each section and value as it was read, kept by the caller while the reader goes on.
void TestRegFileReader::readsFilesOfManyBlocks() {
    QFETCH(QByteArray, file);
    QFETCH(QList<Entry>, entries);
    QVERIFY(file.size() > 4 * 64 * 1024);
    RegFileError error;
    const QList<Entry> read = readEntries(file, &error);
    QCOMPARE(error.message, QString());
    QCOMPARE(read.size(), entries.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QCOMPARE(read.at(i).key, entries.at(i).key);
        QCOMPARE(read.at(i).name, entries.at(i).name);
        QCOMPARE(read.at(i).remove, entries.at(i).remove);
        if (!entries.at(i).remove) {
            QCOMPARE(read.at(i).value.type, entries.at(i).value.type);
            QCOMPARE(read.at(i).value.data, entries.at(i).value.data);
        }
    }
}

// A file that cannot be read to its end is an error on the line where the reading stopped,
// never an end of the file that would import only its start.
void TestRegFileReader::failingDeviceIsAnError() {
    for (const bool utf16 : {false, true}) {
        QByteArray file = "REGEDIT4\r\n\r\n";
        for (int i = 0; i < 10000; ++i) {
            file += "[HKEY_LOCAL_MACHINE\\A\\K" + QByteArray::number(i) + "]\r\n";
        }
        if (utf16) {
            file = utf16File(QStringLiteral("Windows Registry Editor Version 5.00") +
                             QString::fromLatin1(file.mid(8)));
        }
        FailingBuffer device(file, 100000);
        RegFileReader reader(device);
        int sections = 0;
        RegFileReader::Step step;
        while ((step = reader.next()) == RegFileReader::Step::Section) {
            ++sections;
        }
        QVERIFY(step == RegFileReader::Step::Error);
        QVERIFY(sections > 100);
        QCOMPARE(reader.error().message,
                 QStringLiteral("the file could not be read (the disk went away)"));
        QCOMPARE(reader.error().line, sections + 3);
    }
}

// A line of hex data longer than a megabyte is read into its bytes where it lies; it must give
// what a short line gives, with what comes after it, its comments and continuations.
void TestRegFileReader::longHexLinesAreReadInPlace_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("error");

    constexpr qint64 kBytes = 500 * 1000;
    QByteArray bytes;
    for (qint64 i = 0; i < kBytes; ++i) {
        bytes.append(char(i % 256));
    }
    const QByteArray digits = hexBytes(kBytes, false);
    const QByteArray head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n";
    const QByteArray after = "\"next\"=\"x\"\r\n";
    const auto entries = [&](const QString& name, const platform::RegValue& value) {
        return QList<Entry>{Entry{QStringLiteral("A"), {}, {}, false},
                            Entry{{}, name, value, false},
                            Entry{{}, QStringLiteral("next"), string(QStringLiteral("x")), false}};
    };
    const platform::RegValue binary{platform::kRegBinary, bytes};
    QTest::newRow("one line") << head + "\"v\"=hex:" + digits + "\r\n" + after
                              << entries(QStringLiteral("v"), binary) << QString();
    QTest::newRow("a comma and a comment after it")
        << head + "\"v\" = hex:" + digits + ", ; the end\r\n" + after
        << entries(QStringLiteral("v"), binary) << QString();
    QTest::newRow("continued") << head + "@=hex:" + digits + ",\\\r\n;x\r\n  ff\r\n" + after
                               << entries(QString(), {platform::kRegBinary, bytes + '\xff'})
                               << QString();
    // The text of the last byte goes on in the next line: 1 and f make 1f.
    QTest::newRow("its last byte continued")
        << head + "@=hex:" + digits.chopped(1) + "\\\r\n  f\r\n" + after
        << entries(QString(), binary) << QString();
    QTest::newRow("a name outside ASCII")
        << "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"
           "\"Gr\xc3\xb6\xc3\x9f"
           "e\"=hex:" +
               digits + "\r\n" + after
        << entries(QStringLiteral("Größe"), binary) << QString();
    QTest::newRow("a REGEDIT4 string")
        << head + "\"s\"=hex(1):" + hexBytes(kBytes, false).replace("00,", "ff,") + "\r\n" + after
        << QList<Entry>() << QString();
    QTest::newRow("a bad byte") << head + "\"v\"=hex:" + digits + ",zz,00\r\n" + after
                                << QList<Entry>() << "4: \"zz\" is not a hexadecimal byte";
}

void TestRegFileReader::longHexLinesAreReadInPlace() {
    QFETCH(QByteArray, file);
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, error);
    QVERIFY(file.size() > 1024 * 1024);
    RegFileError failure;
    const QList<Entry> read = readEntries(file, &failure);
    if (!error.isEmpty()) {
        QCOMPARE(QStringLiteral("%1: %2").arg(failure.line).arg(failure.message), error);
        return;
    }
    QCOMPARE(failure.message, QString());
    if (entries.isEmpty()) {
        // REGEDIT4 strings in hex are one byte a character, made UTF-16 as they are read.
        QCOMPARE(read.size(), 3);
        QCOMPARE(read.at(1).value.data.size(), 2 * 500 * 1000);
        QCOMPARE(read.at(1).value.data.first(4), QByteArray("\xff\0\x01\0", 4));
        return;
    }
    QCOMPARE(read.size(), entries.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QCOMPARE(read.at(i).key, entries.at(i).key);
        QCOMPARE(read.at(i).name, entries.at(i).name);
        QCOMPARE(read.at(i).value.type, entries.at(i).value.type);
        QVERIFY(read.at(i).value.data == entries.at(i).value.data);
    }
}

// The same limit as for any line, for one read into its bytes as it comes: a value of the
// largest size goes through, a line longer than it can take stops the reading.
void TestRegFileReader::longHexLinesAreBound_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("refused");
    constexpr qint64 kLargestHere = 1000 * 1000;
    const QByteArray head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex:";
    QTest::newRow("the largest value") << head + hexBytes(kLargestHere, false) + "\r\n" << false;
    QTest::newRow("endless bytes") << head + hexBytes(2 * kLargestHere, false) << true;
    QTest::newRow("endless digits without a comma")
        << head + QByteArray(8 * 1000 * 1000, '0') << true;
    QTest::newRow("an endless comment after the data")
        << head + "00;" + QByteArray(8 * 1000 * 1000, 'x') << true;
}

void TestRegFileReader::longHexLinesAreBound() {
    QFETCH(QByteArray, file);
    QFETCH(bool, refused);
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    RegFileReader reader(buffer);
    reader.setLargestValue(1000 * 1000);
    RegFileReader::Step step;
    qsizetype size = -1;
    while ((step = reader.next()) == RegFileReader::Step::Section ||
           step == RegFileReader::Step::Value) {
        if (step == RegFileReader::Step::Value) {
            size = reader.value().value.data.size();
        }
    }
    if (!refused) {
        QVERIFY2(step == RegFileReader::Step::End, qPrintable(reader.error().message));
        QCOMPARE(size, qsizetype(1000 * 1000));
        return;
    }
    QVERIFY(step == RegFileReader::Step::Error);
    QCOMPARE(reader.error().line, 4);
    QVERIFY2(reader.error().message.startsWith("the line is longer than the 3065536 characters"),
             qPrintable(reader.error().message));
    QVERIFY2(buffer.pos() < 3065536 + 256 * 1024, qPrintable(QString::number(buffer.pos())));
}

QTEST_GUILESS_MAIN(TestRegFileReader)
#include "tst_regfilereader.moc"
