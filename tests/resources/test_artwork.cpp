// SPDX-License-Identifier: MIT
// Checks the compiled-in artwork through Qt's own image readers, and the raw bytes of the icon
// and cursor files where Qt does not tell what the file says; and the desktop icons that are
// installed for the icon theme, read from the source tree.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QSize>
#include <QSvgRenderer>
#include <QtEndian>
#include <QtTest>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kSponsorCount = 11;

QString sponsorPath(int n) {
    return QStringLiteral(":/sponsors/%1.gif").arg(n);
}

QByteArray resourceBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

quint16 word(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 dword(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// One entry of the directory at the start of an .ico or .cur file, with the bitmap header of
// the image it points to. In a cursor, planes and bitCount hold the hot spot's x and y.
struct DirectoryEntry {
    int width = 0;
    int height = 0;
    int colourCount = 0;
    int planes = 0;
    int bitCount = 0;
    quint32 headerSize = 0;
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    int bitmapBitCount = 0;
};

struct IconDirectory {
    int type = 0;
    std::vector<DirectoryEntry> entries;
    QString error;  // empty when the directory and every bitmap header lie inside the file
};

IconDirectory parseIconDirectory(const QByteArray& bytes) {
    IconDirectory dir;
    if (bytes.size() < 6 || word(bytes, 0) != 0) {
        dir.error = QStringLiteral("no icon directory header");
        return dir;
    }
    dir.type = word(bytes, 2);
    const int count = word(bytes, 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 6 + 16 * qsizetype(i);
        if (at + 16 > bytes.size()) {
            dir.error = QStringLiteral("directory entry %1 runs past the end").arg(i);
            return dir;
        }
        DirectoryEntry entry;
        // A stored width or height of 0 means 256.
        entry.width = quint8(bytes[at]) == 0 ? 256 : quint8(bytes[at]);
        entry.height = quint8(bytes[at + 1]) == 0 ? 256 : quint8(bytes[at + 1]);
        entry.colourCount = quint8(bytes[at + 2]);
        entry.planes = word(bytes, at + 4);
        entry.bitCount = word(bytes, at + 6);
        const quint32 size = dword(bytes, at + 8);
        const quint32 offset = dword(bytes, at + 12);
        if (size < 40 || offset > quint32(bytes.size()) || size > quint32(bytes.size()) - offset) {
            dir.error = QStringLiteral("image %1 lies outside the file").arg(i);
            return dir;
        }
        entry.headerSize = dword(bytes, offset);
        entry.bitmapWidth = qint32(dword(bytes, offset + 4));
        entry.bitmapHeight = qint32(dword(bytes, offset + 8));
        entry.bitmapBitCount = word(bytes, offset + 14);
        dir.entries.push_back(entry);
    }
    return dir;
}

// Every image that the reader finds in the file, in file order.
QList<QImage> readAllImages(const QByteArray& bytes, const QByteArray& format) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    QList<QImage> images;
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i)) {
            break;
        }
        QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        images.append(image.convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

struct AlphaCount {
    int transparent = 0;
    int partial = 0;
};

AlphaCount countAlpha(const QImage& argb) {
    AlphaCount count;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(argb.pixel(x, y));
            if (alpha == 0) {
                ++count.transparent;
            } else if (alpha != 255) {
                ++count.partial;
            }
        }
    }
    return count;
}

// The theme's picture of the icon at size x size pixels, or its scalable drawing.
QString themeIconPath(int size) {
    return QStringLiteral(PACETUNE_ICON_DIR "/%1x%1/apps/pacetune.png").arg(size);
}
const QString kScalableIconPath = QStringLiteral(PACETUNE_ICON_DIR "/scalable/apps/pacetune.svg");

QImage programIconImage(int size) {
    for (const QImage& image :
         readAllImages(resourceBytes(QStringLiteral(":/pacetune.ico")), "ico")) {
        if (image.width() == size) {
            return image;
        }
    }
    return {};
}

// The mean difference of two pictures of one size over every channel, alpha included, from 0
// to 255. Two renderers draw the edges of the same shapes a little differently.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * a.width() * a.height());
}

QImage readSponsor(int n) {
    QImageReader reader(sponsorPath(n));
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestArtwork : public QObject {
    Q_OBJECT

private slots:
    void sponsor_data();
    void sponsor();
    void sponsorsAreAllDifferent();
    void splash();
    void iconHasTwoSixteenColourImages();
    void themeIcon_data();
    void themeIcon();
    void scalableIcon();
    void cursor();
};

void TestArtwork::sponsor_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("transparent");
    for (int n = 1; n <= kSponsorCount; ++n) {
        // Only pictures 2 and 3 let the slot's background show through.
        QTest::addRow("sponsor %d", n) << n << (n == 2 || n == 3);
    }
}

void TestArtwork::sponsor() {
    QFETCH(int, number);
    QFETCH(bool, transparent);

    const QByteArray bytes = resourceBytes(sponsorPath(number));
    QVERIFY2(!bytes.isEmpty(), qPrintable(sponsorPath(number) + " is not in the resources"));
    QCOMPARE(bytes.left(6), QByteArray("GIF89a"));

    QImageReader reader(sponsorPath(number));
    QCOMPARE(reader.format(), QByteArray("gif"));
    QCOMPARE(reader.size(), QSize(120, 60));
    QCOMPARE(reader.imageCount(), 1);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(120, 60));

    // A GIF has one transparent colour and no partial alpha.
    const AlphaCount alpha = countAlpha(image.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(alpha.partial, 0);
    if (transparent) {
        QVERIFY2(alpha.transparent > 0, "the transparent colour is not used in the picture");
        QVERIFY2(alpha.transparent < 120 * 60 / 2, "most of the banner is transparent");
    } else {
        QCOMPARE(alpha.transparent, 0);
    }
}

void TestArtwork::sponsorsAreAllDifferent() {
    QList<QImage> sponsors;
    for (int n = 1; n <= kSponsorCount; ++n) {
        sponsors.append(readSponsor(n));
        QVERIFY2(!sponsors.last().isNull(), qPrintable(sponsorPath(n) + " does not decode"));
    }
    for (int a = 0; a < kSponsorCount; ++a) {
        for (int b = a + 1; b < kSponsorCount; ++b) {
            QVERIFY2(sponsors[a] != sponsors[b],
                     qPrintable(QStringLiteral("sponsors %1 and %2 are the same picture")
                                    .arg(a + 1)
                                    .arg(b + 1)));
        }
    }
}

void TestArtwork::splash() {
    const QByteArray bytes = resourceBytes(QStringLiteral(":/splash.jpg"));
    QVERIFY2(bytes.startsWith("\xFF\xD8\xFF"), "the splash picture is not a JPEG file");

    QImageReader reader(QStringLiteral(":/splash.jpg"));
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(288, 264));
}

void TestArtwork::iconHasTwoSixteenColourImages() {
    const QByteArray bytes = resourceBytes(QStringLiteral(":/pacetune.ico"));
    const IconDirectory dir = parseIconDirectory(bytes);
    QVERIFY2(dir.error.isEmpty(), qPrintable(dir.error));
    QCOMPARE(dir.type, 1);
    QCOMPARE(dir.entries.size(), size_t(2));

    QSet<int> sizes;
    for (const DirectoryEntry& entry : dir.entries) {
        QCOMPARE(entry.width, entry.height);
        sizes.insert(entry.width);
        QCOMPARE(entry.colourCount, 16);
        QCOMPARE(entry.headerSize, quint32(40));
        QCOMPARE(entry.bitmapWidth, entry.width);
        // The bitmap holds the colour image and the AND mask, one above the other.
        QCOMPARE(entry.bitmapHeight, 2 * entry.height);
        QCOMPARE(entry.bitmapBitCount, 4);
    }
    QCOMPARE(sizes, (QSet<int>{32, 16}));

    const QList<QImage> images = readAllImages(bytes, "ico");
    QCOMPARE(images.size(), 2);
    for (const QImage& image : images) {
        QVERIFY(image.width() == 32 || image.width() == 16);
        // The AND mask makes the corners transparent while the middle shows the picture.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    }
}

void TestArtwork::themeIcon_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QTest::addRow("%dx%d", size, size) << size;
    }
}

// The small sizes are the program icon's own pictures; the larger ones are rendered from the
// scalable drawing, and must still be what it draws (not a stale or enlarged picture).
void TestArtwork::themeIcon() {
    QFETCH(int, size);
    QImageReader reader(themeIconPath(size));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage png = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!png.isNull(), qPrintable(themeIconPath(size) + ": " + reader.errorString()));
    QCOMPARE(png.size(), QSize(size, size));
    QCOMPARE(qAlpha(png.pixel(0, size - 1)), 0);
    QCOMPARE(qAlpha(png.pixel(size / 2, size / 2)), 255);

    if (size <= 32) {
        const QImage icon = programIconImage(size);
        QVERIFY2(!icon.isNull(), "the program icon has no picture of this size");
        QCOMPARE(png, icon);
        return;
    }
    QVERIFY2(countAlpha(png).partial > 0, "the picture has no smooth edges");
    QSvgRenderer svg(kScalableIconPath);
    QVERIFY(svg.isValid());
    QImage drawn(size, size, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    svg.render(&painter);
    painter.end();
    const double difference = meanDifference(png, drawn);
    QVERIFY2(
        difference < 1.5,
        qPrintable(
            QStringLiteral("differs from the scalable drawing by %1 on average").arg(difference)));
}

void TestArtwork::scalableIcon() {
    QSvgRenderer svg(kScalableIconPath);
    QVERIFY2(svg.isValid(), "the scalable icon does not parse");
    QCOMPARE(svg.viewBox(), QRect(0, 0, 256, 256));
    QCOMPARE(svg.defaultSize(), QSize(256, 256));
}

void TestArtwork::cursor() {
    const QByteArray bytes = resourceBytes(QStringLiteral(":/hand.cur"));
    const IconDirectory dir = parseIconDirectory(bytes);
    QVERIFY2(dir.error.isEmpty(), qPrintable(dir.error));
    QCOMPARE(dir.type, 2);
    QCOMPARE(dir.entries.size(), size_t(1));
    const DirectoryEntry& entry = dir.entries.front();
    QCOMPARE(entry.width, 32);
    QCOMPARE(entry.height, 32);
    QCOMPARE(entry.colourCount, 16);
    QCOMPARE(entry.bitmapBitCount, 4);
    QCOMPARE(entry.bitmapHeight, 64);
    const QPoint hotSpot(entry.planes, entry.bitCount);
    QCOMPARE(hotSpot, QPoint(12, 1));

    const QList<QImage> images = readAllImages(bytes, "cur");
    QCOMPARE(images.size(), 1);
    const QImage& hand = images.front();
    QCOMPARE(hand.size(), QSize(32, 32));
    // The hot spot is the fingertip: opaque, with nothing of the hand above it.
    QCOMPARE(qAlpha(hand.pixel(hotSpot)), 255);
    QCOMPARE(qAlpha(hand.pixel(hotSpot.x(), 0)), 0);
    QCOMPARE(qAlpha(hand.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(hand.pixel(31, 31)), 0);
    const AlphaCount alpha = countAlpha(hand);
    QCOMPARE(alpha.partial, 0);
    QVERIFY2(alpha.transparent > 32 * 32 / 2, "the cursor's AND mask hides too little");
}

QTEST_GUILESS_MAIN(TestArtwork)
#include "test_artwork.moc"
