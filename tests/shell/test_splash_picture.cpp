// SPDX-License-Identifier: MIT
// The splash picture as libjpeg decodes it: the same pixels as Qt's reader gives, and no
// picture, rather than an ended program, for data that is not a JPEG.
#include "shell/SplashPicture.h"

#include <QFile>
#include <QImage>
#include <QtTest>

class TestSplashPicture : public QObject {
    Q_OBJECT

private slots:
    void decodesAsQtDoes();
    void damagedDataGivesNoPicture_data();
    void damagedDataGivesNoPicture();
};

namespace {

QByteArray splashBytes() {
    QFile file(QStringLiteral(":/splash.jpg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

void TestSplashPicture::decodesAsQtDoes() {
    const QImage byQt =
        QImage(QStringLiteral(":/splash.jpg")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(byQt.size(), QSize(288, 264));
    QCOMPARE(shell::decodeJpeg(splashBytes()).convertToFormat(QImage::Format_RGB32), byQt);
    QCOMPARE(shell::splashPicture().convertToFormat(QImage::Format_RGB32), byQt);
}

void TestSplashPicture::damagedDataGivesNoPicture_data() {
    const QByteArray whole = splashBytes();
    QVERIFY(whole.size() > 1000);
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a JPEG") << QByteArray("GIF89a, not a JPEG at all");
    QTest::newRow("only the start marker") << whole.left(2);
    QTest::newRow("cut inside the header") << whole.left(100);
    QTest::newRow("start marker, then no JPEG")
        << QByteArray("\xFF\xD8\xFF\xC0\x00\x02", 6) + QByteArray(64, 'x');
}

void TestSplashPicture::damagedDataGivesNoPicture() {
    QFETCH(QByteArray, data);
    QVERIFY(shell::decodeJpeg(data).isNull());
}

QTEST_APPLESS_MAIN(TestSplashPicture)
#include "test_splash_picture.moc"
