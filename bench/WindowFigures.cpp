// SPDX-License-Identifier: MIT
#include "WindowFigures.h"

#include "banners/BannerSlot.h"
#include "banners/SponsorPictureHolder.h"
#include "platform/MessageBoxService.h"
#include "platform/ProgramLauncher.h"
#include "platform/RandomSource.h"
#include "platform/registry/HiveRegistry.h"
#include "shell/MainWindow.h"
#include "shell/ShellServices.h"
#include "shell/TabControl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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

double processCpuNow() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Waits until the X server has handled every request sent so far: a round trip on Qt's own
// connection, so that the paint of a tick has reached the screen before the next one starts.
void waitForTheServer() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        throw std::runtime_error("the tick figures need the xcb platform");
    }
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

struct TickRun {
    double wallSeconds = 0;
    double cpuSeconds = 0;  // the program's and the X server's, per tick
};

TickRun readTickRun(Child& child, const std::string& what) {
    const std::string line = child.waitForLine("tick-figures ", 300);
    const int status = child.finish(false);
    if (line.empty() || status != 0) {
        throw std::runtime_error(what + " did not report its ticks");
    }
    TickRun run;
    std::sscanf(line.c_str(), "tick-figures %lf %lf", &run.wallSeconds, &run.cpuSeconds);
    return run;
}

}  // namespace

int runTickChild(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    const std::string kind = argv[2];
    const int ticks = std::atoi(argv[3]);
    const int serverPid = std::atoi(argv[4]);
    QApplication app(argc, argv);
    QTemporaryDir folder;
    platform::HiveRegistry registry(folder.filePath(QStringLiteral("window.db")));
    SilentMessages messages;
    NoLauncher launcher;
    platform::ClockSeededRandom random;
    shell::ShellServices services{registry, messages, launcher, random, [] {}};
    shell::MainWindow window(services);
    window.tmrAds->stop();
    window.tmrAds_Timer();  // the first tick creates the holder and decodes the pictures

    // The bare window: a frameless window of the same size with four labels where the banner
    // slots are, which get the same pictures set, one after another.
    QWidget bare(nullptr, Qt::Window | Qt::FramelessWindowHint);
    bare.resize(window.size());
    QList<QLabel*> bareSlots;
    for (QLabel* slot : window.rotatingSlots()) {
        auto* label = new QLabel(&bare);
        label->setGeometry(QRect(slot->mapTo(&window, QPoint(0, 0)), slot->size()));
        label->setScaledContents(slot->hasScaledContents());
        label->setAlignment(slot->alignment());
        bareSlots.append(label);
    }
    std::vector<QPixmap> pictures;
    for (int n = 1; n <= banners::SponsorPictureHolder::kPictureCount; ++n) {
        pictures.push_back(window.sponsorPictures.picture(n));
    }
    QWidget* shown = kind == "program" ? static_cast<QWidget*>(&window) : &bare;
    shown->show();
    if (!QTest::qWaitForWindowExposed(shown)) {
        return 1;
    }
    std::size_t next = 0;
    const auto tick = [&] {
        if (shown == &window) {
            window.tmrAds_Timer();
            return;
        }
        for (QLabel* label : bareSlots) {
            label->setPixmap(pictures[next++ % pictures.size()]);
        }
    };
    // Each tick as the timer runs it, then the paint and the flush that the event loop makes of
    // it, until the X server has taken the new picture.
    const auto oneTick = [&] {
        tick();
        QCoreApplication::processEvents();
        waitForTheServer();
    };
    for (int i = 0; i < 50; ++i) {
        oneTick();
    }
    const double serverBefore = allThreadsCpuSeconds(serverPid);
    const double cpuBefore = processCpuNow();
    const double start = monotonicSeconds();
    for (int i = 0; i < ticks; ++i) {
        oneTick();
    }
    const double wall = monotonicSeconds() - start;
    const double cpu = processCpuNow() - cpuBefore + allThreadsCpuSeconds(serverPid) - serverBefore;
    std::fprintf(stderr, "tick-figures %.9f %.9f\n", wall / ticks, cpu / ticks);
    return 0;
}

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

    const QList<banners::BannerSlot*> bannerSlots = window.rotatingSlots();
    std::vector<QPixmap> pictures;
    for (int n = 1; n <= banners::SponsorPictureHolder::kPictureCount; ++n) {
        pictures.push_back(window.sponsorPictures.picture(n));
    }

    Row tick{"banner tick handler alone, offscreen, without its paint"};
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
    tick.met = [](const Row& row) {
        return row.program.values.size() >= kRoundsForATarget && row.program.max() <= 10e-6 &&
               row.worstRatio() <= 3;
    };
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

void addScreenTickFigures(const Options& options, Table& table) {
    VirtualScreen screen;
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + screen.display()};
    const int ticks = 2000;
    const auto run = [&](const std::string& kind) {
        Child child({options.self, "--tick-child", kind, std::to_string(ticks),
                     std::to_string(screen.pid())},
                    env);
        return readTickRun(child, "the " + kind + " window");
    };
    Row cpu{"banner tick as the screen gets it: handler, paint and flush to the X server"};
    cpu.note =
        "CPU of the program and of the benchmark's own Xvfb per tick, each tick waited "
        "for at the server; baseline: a bare window with four labels getting the same "
        "pictures";
    Row wall{"the same tick, wall time until the X server has it"};
    wall.note = "baseline: the bare window";
    const int rounds = std::max<int>(options.rounds, kRoundsForATarget);
    for (int round = 0; round < rounds; ++round) {
        // Interleaved, each going first in every other round.
        TickRun program;
        TickRun bare;
        if (round % 2 == 0) {
            program = run("program");
            bare = run("bare");
        } else {
            bare = run("bare");
            program = run("program");
        }
        cpu.program.add(program.cpuSeconds);
        cpu.baseline.add(bare.cpuSeconds);
        wall.program.add(program.wallSeconds);
        wall.baseline.add(bare.wallSeconds);
    }
    cpu.target = "≤ 3×";
    cpu.met = ratioAtMost(3);
    table.add(cpu);
    table.add(wall);
}

}  // namespace bench
