// SPDX-License-Identifier: MIT
// The banner slots: their design picture, the click that opens the sponsor page, and the
// rotation on the banner timer.
#include "MainWindowFixture.h"
#include "ServicesFixture.h"
#include "TestFiles.h"
#include "banners/BannerSlot.h"
#include "banners/SponsorPage.h"
#include "banners/SponsorPictureHolder.h"
#include "platform/ProgramLauncher.h"
#include "shell/ExitPage.h"
#include "shell/InformationPage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

const QString kCommandLine = QStringLiteral("explorer https://store.sponsor.example/");

QImage pictureFile(int n) {
    return QImage(banners::sponsorPicturePath(n)).convertToFormat(QImage::Format_ARGB32);
}

QImage shown(QLabel* slot) {
    return slot->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestBanners : public QObject {
    Q_OBJECT

private slots:
    void slotsShowTheDesignPictureUntilTheFirstTick();
    void tickSetsEverySlotToTheDrawnPicture_data();
    void tickSetsEverySlotToTheDrawnPicture();
    void holderComesAtTheFirstTickAndIsNeverShown();
    void ticksDecodeNothing();
    void realTimerRotates();
    void everySlotOpensTheSponsorPage_data();
    void everySlotOpensTheSponsorPage();
    void clicksBesideASlotOpenNothing();
    void slotsCarryTheHandCursor();
};

void TestBanners::slotsShowTheDesignPictureUntilTheFirstTick() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    const QImage design = pictureFile(8);
    QVERIFY(!design.isNull());
    for (QLabel* slot : f.window->rotatingSlots()) {
        QCOMPARE(shown(slot), design);
        QCOMPARE(slot->size(), QSize(120, 60));
        // The slot fills its container's inside exactly.
        QCOMPARE(slot->geometry(), static_cast<QFrame*>(slot->parentWidget())->contentsRect());
    }
    QCOMPARE(f.window->intAdNumber, qint16(0));
    QVERIFY(!f.window->sponsorPictures.holder());
    QVERIFY(f.window->tmrAds->isActive());
    QCOMPARE(f.window->tmrAds->interval(), 1750);
}

void TestBanners::tickSetsEverySlotToTheDrawnPicture_data() {
    QTest::addColumn<float>("r");
    QTest::addColumn<int>("picture");
    QTest::newRow("r = 0 gives 1") << 0.0f << 1;
    QTest::newRow("largest float below 1 gives 11") << std::nextafter(1.0f, 0.0f) << 11;
    QTest::newRow("just below a step") << std::nextafter(5.0f / 11.0f, 0.0f) << 5;
    QTest::newRow("a half gives 6") << 0.5f << 6;
    QTest::newRow("the design picture") << 0.7f << 8;
}

void TestBanners::tickSetsEverySlotToTheDrawnPicture() {
    QFETCH(float, r);
    QFETCH(int, picture);
    MainWindowFixture f;
    f.random.draws = {r};
    f.window->tmrAds_Timer();
    QCOMPARE(f.window->intAdNumber, qint16(picture));
    QCOMPARE(f.random.reseeds, 1);  // re-seeded before the draw, on every tick
    const QPixmap& expected = f.window->sponsorPictures.holder()->picture(picture);
    for (QLabel* slot : f.window->rotatingSlots()) {
        QCOMPARE(slot->pixmap().cacheKey(), expected.cacheKey());
    }
    QCOMPARE(shown(f.window->rotatingSlots().first()), pictureFile(picture));
}

void TestBanners::holderComesAtTheFirstTickAndIsNeverShown() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    const auto holderWindows = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::count_if(windows.begin(), windows.end(),
                             [](QWidget* w) { return w->objectName() == "frmSponsors"; });
    };
    QCOMPARE(holderWindows(), 0);
    f.random.draws = {0.1f, 0.9f};
    f.window->tmrAds_Timer();
    banners::SponsorPictureHolder* holder = f.window->sponsorPictures.holder();
    QVERIFY(holder);
    QCOMPARE(holder->objectName(), QStringLiteral("frmSponsors"));
    QCOMPARE(holderWindows(), 1);
    for (int n = 1; n <= 11; ++n) {
        auto* image = holder->findChild<QLabel*>(QString("Image%1").arg(n));
        QVERIFY(image);
        QCOMPARE(image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), pictureFile(n));
    }
    holder->show();
    QVERIFY(!holder->isVisible());
    f.window->tmrAds_Timer();
    QCOMPARE(f.window->sponsorPictures.holder(), holder);  // later ticks reuse it
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QVERIFY2(!(window->isVisible() && window != f.window.get()),
                 qPrintable(window->objectName()));
    }
}

void TestBanners::ticksDecodeNothing() {
    MainWindowFixture f;
    QList<float> draws;
    for (int i = 0; i < 200; ++i) {
        draws.append(float(i % 11) / 11.0f + 0.01f);
    }
    f.random.draws = draws;
    f.window->tmrAds_Timer();
    banners::SponsorPictureHolder* holder = f.window->sponsorPictures.holder();
    QList<qint64> keys;
    for (int n = 1; n <= 11; ++n) {
        keys.append(holder->picture(n).cacheKey());
    }
    for (int i = 1; i < 200; ++i) {
        f.window->tmrAds_Timer();
        // The slot shows the very picture the holder decoded: any picture loaded afresh, from
        // the file or from Qt's pixmap cache, has another cache key.
        QCOMPARE(f.window->rotatingSlots().first()->pixmap().cacheKey(),
                 keys[f.window->intAdNumber - 1]);
    }
    QCOMPARE(holder->decodeCount(), 11);
    for (int n = 1; n <= 11; ++n) {
        QCOMPARE(holder->picture(n).cacheKey(), keys[n - 1]);
    }
}

void TestBanners::realTimerRotates() {
    MainWindowFixture f;
    f.random.draws = {0.95f};  // picture 11
    QVERIFY(f.showWindow());
    QVERIFY(!f.window->sponsorPictures.holder());
    QTRY_VERIFY_WITH_TIMEOUT(f.window->sponsorPictures.holder(), 10000);
    QCOMPARE(f.window->intAdNumber, qint16(11));
    for (QLabel* slot : f.window->rotatingSlots()) {
        QCOMPARE(shown(slot), pictureFile(11));
    }
}

void TestBanners::everySlotOpensTheSponsorPage_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("afterTick");
    for (const char* slot : {"imgAds", "imgAds2", "imgAds3", "imgAds4"}) {
        QTest::newRow(slot) << slot << false;
        QTest::newRow(qPrintable(QString("%1 after a tick").arg(slot))) << slot << true;
    }
}

void TestBanners::everySlotOpensTheSponsorPage() {
    QFETCH(QString, slot);
    QFETCH(bool, afterTick);
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    if (afterTick) {
        f.random.draws = {0.3f};
        f.window->tmrAds_Timer();
    }
    QLabel* target = f.find<QLabel>(slot);
    f.showPageOf(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, 30));
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 55));
    // Two clicks, two processes, the same command line whatever the picture.
    QCOMPARE(f.launcher.commandLines, (QStringList{kCommandLine, kCommandLine}));
    QCOMPARE(banners::sponsorPageCommandLine(), kCommandLine);
    QVERIFY(f.messages.boxes.isEmpty());
}

void TestBanners::clicksBesideASlotOpenNothing() {
    MainWindowFixture f;
    QVERIFY(f.showWindow());
    QWidget* container = f.find("Picture1");
    QTest::mouseClick(container, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(container, Qt::LeftButton, {}, QPoint(container->width() - 1, 30));
    QTest::mouseClick(f.find("Label5"), Qt::LeftButton);
    QTest::mouseClick(f.find("Picture2"), Qt::LeftButton, {}, QPoint(5, 5));
    // Pressed on the slot but released beside it is no click.
    QWidget* slot = f.find("imgAds");
    QTest::mousePress(slot, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(slot, Qt::LeftButton, {}, QPoint(-20, 10));
    QVERIFY(f.launcher.commandLines.isEmpty());
}

void TestBanners::slotsCarryTheHandCursor() {
    MainWindowFixture f;
    for (QLabel* slot : f.window->rotatingSlots()) {
        const QCursor cursor = slot->cursor();
        QCOMPARE(cursor.shape(), Qt::BitmapCursor);
        QCOMPARE(cursor.hotSpot(), QPoint(12, 1));
        QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
    }
    QCOMPARE(f.find("Picture1")->cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(TestBanners)
#include "test_banners.moc"
