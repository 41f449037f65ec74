// SPDX-License-Identifier: MIT
// The speed of pacetune against baselines measured side by side in the same run. Prints one
// Markdown table; run it through scripts/bench, which builds it in release mode.
//
//   bench_pacetune [--rounds N] [--keys N] [--import-rounds N] [--start-rounds N]
//                  [--idle-seconds N] [--folder DIR]
//                  [--only hive,save,regtool,window,start,idle]
#include "BenchSupport.h"
#include "HiveFigures.h"
#include "Options.h"
#include "ProcessFigures.h"
#include "RegCommandFigures.h"
#include "TreeFileFigures.h"
#include "ValueMemoryFigures.h"
#include "WindowFigures.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <sstream>
#include <thread>

namespace {

bench::Options parseOptions(int argc, char** argv) {
    bench::Options options;
    options.self = argv[0];
    options.program = PACETUNE_PROGRAM;
    options.regTool = PACETUNE_REG_PROGRAM;
    options.bareWindow = BARE_WINDOW_PROGRAM;
    options.peakMemory = PEAK_MEMORY_PROGRAM;
    options.folder = BENCH_FOLDER;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            throw std::runtime_error("missing the value of " + name);
        }
        const std::string value = argv[++i];
        if (name == "--rounds") {
            options.rounds = std::stoi(value);
        } else if (name == "--keys") {
            options.bigHiveKeys = std::stol(value);
        } else if (name == "--import-rounds") {
            options.importRounds = std::stoi(value);
        } else if (name == "--start-rounds") {
            options.startRounds = std::stoi(value);
        } else if (name == "--idle-seconds") {
            options.idleSeconds = std::stoi(value);
        } else if (name == "--folder") {
            options.folder = value;
        } else if (name == "--only") {
            std::istringstream groups(value);
            std::string group;
            while (std::getline(groups, group, ',')) {
                options.groups.insert(group);
            }
        } else {
            throw std::runtime_error("unknown option " + name);
        }
    }
    if (options.rounds < 1 || options.bigHiveKeys < 10000 || options.importRounds < 1 ||
        options.startRounds < 1 || options.idleSeconds < 1) {
        throw std::runtime_error("rounds must be at least 1, and --keys at least 10000");
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--cte-insert") == 0) {
        return bench::runCteInsert(argv[2], std::atol(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--subtree-insert") == 0) {
        return bench::runSubtreeInsert(argv[2], argv[3]);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--tick-child") == 0) {
        return bench::runTickChild(argc, argv);
    }
    try {
        const bench::Options options = parseOptions(argc, argv);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        bench::Table table;
        const std::string loadAtStart = bench::loadAverage();
        const double start = bench::monotonicSeconds();
        if (options.runs("window")) {
            std::fprintf(stderr, "window figures...\n");
            bench::addWindowFigures(options, table);
            bench::addScreenTickFigures(options, table);
        }
        if (options.runs("hive")) {
            std::fprintf(stderr, "hive figures...\n");
            bench::addHiveFigures(options, table);
        } else if (options.groups.count("save")) {
            // The save's rows alone, which the hive figures hold among the others.
            std::fprintf(stderr, "save figures...\n");
            bench::addSaveOnlyFigures(options, table);
        }
        if (options.runs("regtool")) {
            std::fprintf(stderr, "pacetune-reg command figures...\n");
            bench::addRegCommandFigures(options, table);
            bench::addTreeFileFigures(options, table);
            bench::addValueMemoryFigures(options, table);
        }
        if (options.runs("start")) {
            std::fprintf(stderr, "start-up figures...\n");
            bench::addStartFigures(options, table);
        }
        if (options.runs("idle")) {
            std::fprintf(stderr, "idle figures...\n");
            bench::addIdleFigures(options, table);
        }

        char date[64];
        const std::time_t now = std::time(nullptr);
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
        std::printf(
            "pacetune benchmark, %s, %u cores, load average %s at the start and %s at the "
            "end (1, 5, 15 minutes); %d rounds, interleaved with their baselines (start-up: "
            "%d launches of each program in 3 rounds, tool: %d rounds); each cell: median "
            "(lowest – highest round); ratio = program median / baseline median; worst round = "
            "the highest ratio of one round's figures; a target is met only when it holds in "
            "the worst round; run took %.0f s\n\n",
            date, std::thread::hardware_concurrency(), loadAtStart.c_str(),
            bench::loadAverage().c_str(), options.rounds, options.startRounds, options.importRounds,
            bench::monotonicSeconds() - start);
        std::printf("%s\n%d of %d targets met.\n", table.markdown().c_str(), table.metCount(),
                    table.targetCount());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_pacetune: %s\n", error.what());
        return 1;
    }
}
