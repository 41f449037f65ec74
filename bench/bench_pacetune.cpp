// SPDX-License-Identifier: MIT
// Prints how long a banner tick and a save take, and what a tick costs in memory and decoding.
// Run by hand: build/bench/bench_pacetune [ticks] [saves]
#include "banners/SponsorPictureHolder.h"
#include "platform/registry/HiveRegistry.h"
#include "platform/MessageBoxService.h"
#include "platform/ProgramLauncher.h"
#include "platform/RandomSource.h"
#include "shell/MainWindow.h"
#include "shell/ShellServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

class SilentMessages final : public platform::MessageBoxService {
public:
    void show(QWidget*, const QString&, const QString&) override { ++shown; }
    int shown = 0;
};

class NoLauncher final : public platform::ProgramLauncher {
public:
    void start(const QString&) override {}
};

long residentKilobytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int saves = argc > 2 ? std::atoi(argv[2]) : 50;

    QTemporaryDir dir;
    platform::HiveRegistry registry(dir.filePath(QStringLiteral("registry.db")));
    SilentMessages messages;
    NoLauncher launcher;
    platform::ClockSeededRandom random;
    shell::ShellServices services{registry, messages, launcher, random, [] {}};
    shell::MainWindow window(services);
    window.tmrAds->stop();  // ticks are driven below, as fast as they go

    const long beforeHolder = residentKilobytes();
    window.tmrAds_Timer();  // the first tick creates the holder and decodes the pictures
    const long withHolder = residentKilobytes();

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < ticks; ++i) {
        window.tmrAds_Timer();
    }
    const double tickMicros = clock.nsecsElapsed() / 1000.0 / ticks;
    const long afterTicks = residentKilobytes();

    window.txtMTU()->setText(QStringLiteral("1450"));
    clock.restart();
    for (int i = 0; i < saves; ++i) {
        window.cmdSaveMTU_Click();
    }
    const double saveMillis = clock.nsecsElapsed() / 1e6 / saves;

    std::printf("banner tick:  %.2f us per tick over %d ticks\n", tickMicros, ticks);
    std::printf("decoding:     %d pictures decoded in all (11 expected: once, at the first tick)\n",
                window.sponsorPictures.holder()->decodeCount());
    std::printf("memory:       %ld kB before the holder, %ld kB with it, %ld kB after the ticks\n",
                beforeHolder, withHolder, afterTicks);
    std::printf("save:         %.2f ms per save of seven durable writes over %d saves\n",
                saveMillis, saves);
    return messages.shown == saves ? 0 : 1;
}
