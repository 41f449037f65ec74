// SPDX-License-Identifier: MIT
#include "WindowFigures.h"

#include "banners/SponsorPictureHolder.h"
#include "platform/MessageBoxService.h"
#include "platform/ProgramLauncher.h"
#include "platform/RandomSource.h"
#include "platform/registry/HiveRegistry.h"
#include "shell/MainWindow.h"
#include "shell/ShellServices.h"
#include "shell/TabControl.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <stdexcept>

namespace bench {

namespace {

class SilentMessages final : public platform::MessageBoxService {
public:
    void show(QWidget*, const QString&, const QString&) override {}
};

class NoLauncher final : public platform::ProgramLauncher {
public:
    void start(const QString&) override {}
};

// Two keystrokes: a digit that makes "57" into "576", and the backspace that takes it away.
// Both texts are numbers, so each keystroke runs the MTU change with its RWIN proposal.
double keystrokes(QLineEdit* box, int pairs) {
    const double start = monotonicSeconds();
    for (int i = 0; i < pairs; ++i) {
        QTest::keyClick(box, Qt::Key_6);
        QTest::keyClick(box, Qt::Key_Backspace);
    }
    return (monotonicSeconds() - start) / (2 * pairs);
}

}  // namespace

void addWindowFigures(const Options& options, Table& table) {
    TempFolder folder(options.folder);
    platform::HiveRegistry registry(QString::fromStdString(folder.file("window.db")));
    SilentMessages messages;
    NoLauncher launcher;
    platform::ClockSeededRandom random;
    shell::ShellServices services{registry, messages, launcher, random, [] {}};
    shell::MainWindow window(services);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        throw std::runtime_error("the main window was not shown");
    }
    window.tmrAds->stop();  // ticks are driven below, as fast as they go
    window.tmrAds_Timer();  // the first tick creates the holder and decodes the pictures

    const QList<QLabel*> bannerSlots = window.rotatingSlots();
    std::vector<QPixmap> pictures;
    for (int n = 1; n <= banners::SponsorPictureHolder::kPictureCount; ++n) {
        pictures.push_back(window.sponsorPictures.picture(n));
    }

    Row tick{"banner tick"};
    tick.note = "baseline: its four setPixmap calls alone, a new picture each time";
    const int ticks = 20000;
    for (int round = 0; round < options.rounds; ++round) {
        double start = monotonicSeconds();
        for (int i = 0; i < ticks; ++i) {
            window.tmrAds_Timer();
        }
        tick.program.add((monotonicSeconds() - start) / ticks);
        start = monotonicSeconds();
        for (int i = 0; i < ticks; ++i) {
            const QPixmap& picture = pictures[static_cast<std::size_t>(i) % pictures.size()];
            for (QLabel* slot : bannerSlots) {
                slot->setPixmap(picture);
            }
        }
        tick.baseline.add((monotonicSeconds() - start) / ticks);
        QCoreApplication::processEvents();
    }
    tick.target = "≤ 10 µs and ≤ 3×";
    tick.met = [](const Row& row) { return row.program.median() <= 10e-6 && row.ratio() <= 3; };
    table.add(tick);

    // A bare box in a bare window of the same kind, for the keystroke's baseline.
    QWidget bare(nullptr, Qt::Window | Qt::FramelessWindowHint);
    auto* bareBox = new QLineEdit(&bare);
    bare.resize(window.size());
    bare.show();
    if (!QTest::qWaitForWindowExposed(&bare)) {
        throw std::runtime_error("the bare window was not shown");
    }

    window.SSTab1->setCurrentIndex(1);
    window.txtMTU()->setText(QStringLiteral("57"));
    bareBox->setText(QStringLiteral("57"));
    Row key{"keystroke in txtMTU (MTU change, RWIN proposal, formula)"};
    key.note = "baseline: a keystroke in a bare QLineEdit";
    const int pairs = 500;
    for (int round = 0; round < options.rounds; ++round) {
        key.program.add(keystrokes(window.txtMTU(), pairs));
        key.baseline.add(keystrokes(bareBox, pairs));
        QCoreApplication::processEvents();
    }
    table.add(key);
}

}  // namespace bench
