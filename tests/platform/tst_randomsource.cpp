// SPDX-License-Identifier: MIT
// The program's generator: re-seeded from its clock, it draws the same value for the same
// reading, stays below 1, and spreads the banner numbers evenly whatever the clock's step.
#include "banners/BannerRotation.h"
#include "platform/RandomSource.h"

#include <QtTest>

#include <array>
#include <limits>

class TestRandomSource : public QObject {
    Q_OBJECT

private slots:
    void sameReadingDrawsTheSameValue();
    void drawsSpreadEvenlyOverTheElevenPictures_data();
    void drawsSpreadEvenlyOverTheElevenPictures();
};

void TestRandomSource::sameReadingDrawsTheSameValue() {
    std::uint64_t reading = 1'700'000'000'123'456'789u;
    platform::ClockSeededRandom random([&] { return reading; });
    random.reseedFromClock();
    const float first = random.next();
    const float second = random.next();
    QVERIFY(first != second);  // draws without a re-seed move on
    random.reseedFromClock();
    QCOMPARE(random.next(), first);
    reading += 1;
    random.reseedFromClock();
    QVERIFY(random.next() != first);
}

void TestRandomSource::drawsSpreadEvenlyOverTheElevenPictures_data() {
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("step");
    QTest::newRow("clock in nanoseconds, one banner interval apart")
        << quint64(1'700'000'000'000'000'000u) << quint64(1'750'000'000u);
    QTest::newRow("readings one apart") << quint64(0) << quint64(1);
    QTest::newRow("readings around the largest value")
        << quint64(std::numeric_limits<quint64>::max() - 5000) << quint64(1);
    QTest::newRow("coarse clock, whole seconds") << quint64(1'700'000'000u) << quint64(1);
}

void TestRandomSource::drawsSpreadEvenlyOverTheElevenPictures() {
    QFETCH(quint64, start);
    QFETCH(quint64, step);
    std::uint64_t reading = start;
    platform::ClockSeededRandom random([&] { return reading; });
    constexpr int kDraws = 11000;
    std::array<int, 12> counts{};
    for (int i = 0; i < kDraws; ++i, reading += step) {
        const qint16 n = banners::drawAdNumber(random);
        QVERIFY2(n >= 1 && n <= 11, qPrintable(QString::number(n)));
        ++counts[n];
    }
    // 1000 expected for each; a fair draw strays by about 30.
    for (int n = 1; n <= 11; ++n) {
        QVERIFY2(counts[n] > 850 && counts[n] < 1150,
                 qPrintable(QStringLiteral("picture %1 drawn %2 times").arg(n).arg(counts[n])));
    }
}

QTEST_APPLESS_MAIN(TestRandomSource)
#include "tst_randomsource.moc"
