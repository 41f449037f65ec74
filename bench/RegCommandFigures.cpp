// SPDX-License-Identifier: MIT
#include "RegCommandFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace bench {

namespace {

constexpr long kTreeKeys = 10000;
constexpr int kRounds = 3;
const std::string kSource = "HKLM\\Software\\Tree";

void require(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

// A registration file with the tree: kTreeKeys keys, a hundred to a group, two values each.
void writeTreeFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "REGEDIT4\r\n\r\n";
    for (long i = 0; i < kTreeKeys; ++i) {
        char key[96];
        std::snprintf(key, sizeof key, "[HKEY_LOCAL_MACHINE\\Software\\Tree\\G%03ld\\K%05ld]",
                      i / 100, i);
        out << key << "\r\n\"Text\"=\"value " << i << "\"\r\n\"Number\"=dword:" << std::hex << i * 7
            << std::dec << "\r\n\r\n";
    }
    require(bool(out), "cannot write " + path);
}

// Runs pacetune-reg on the hive; the seconds it took. Standard output goes nowhere.
double timed(const Options& options, const std::string& hive,
             const std::vector<std::string>& arguments, int expectedStatus) {
    std::vector<std::string> argv = {options.regTool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child child(argv, {"PACETUNE_REGISTRY=" + hive}, false);
    const int status = child.finish(false);
    const double seconds = monotonicSeconds() - child.startedAt();
    require(status == expectedStatus,
            "pacetune-reg " + arguments.front() + " ended with " + std::to_string(status));
    return seconds;
}

}  // namespace

void addRegCommandFigures(const Options& options, Table& table) {
    TempFolder folder(options.folder);
    const std::string hive = folder.file("tree.db");
    writeTreeFile(folder.file("tree.reg"));
    timed(options, hive, {"import", folder.file("tree.reg")}, 0);

    Row copy{"copy /s of a 10⁴-key tree with pacetune-reg"};
    Row compare{"compare /s of that tree with its copy"};
    const std::string loadBefore = loadAverage();
    std::mt19937 pick(20261220);
    for (int round = 0; round < kRounds; ++round) {
        // Each round copies to a key of its own and changes one value of the copy at random,
        // so that no round meets what an earlier one left.
        const std::string target = "HKLM\\Software\\Copy" + std::to_string(round);
        const long changed = std::uniform_int_distribution<long>(0, kTreeKeys - 1)(pick);
        char changedKey[64];
        std::snprintf(changedKey, sizeof changedKey, "\\G%03ld\\K%05ld", changed / 100, changed);
        const std::string file = folder.file("export" + std::to_string(round) + ".reg");

        // The order turns from round to round, so that each meets the same load.
        double exportSeconds = 0;
        double copySeconds = 0;
        double compareSeconds = 0;
        const auto runExport = [&] {
            exportSeconds = timed(options, hive, {"export", kSource, file, "/y"}, 0);
        };
        const auto runCopy = [&] {
            copySeconds = timed(options, hive, {"copy", kSource, target, "/s", "/f"}, 0);
            timed(options, hive, {"add", target + changedKey, "/v", "Text", "/d", "changed", "/f"},
                  0);
        };
        const auto runCompare = [&] {
            compareSeconds = timed(options, hive, {"compare", kSource, target, "/s"}, 2);
        };
        if (round % 3 == 0) {
            runExport();
            runCopy();
            runCompare();
        } else if (round % 3 == 1) {
            runCopy();
            runExport();
            runCompare();
        } else {
            runCopy();
            runCompare();
            runExport();
        }
        timed(options, hive, {"delete", target, "/f"}, 0);
        copy.program.add(copySeconds);
        copy.baseline.add(exportSeconds);
        compare.program.add(compareSeconds);
        compare.baseline.add(exportSeconds);
        std::fprintf(stderr, "  round %d: export %.3f s, copy %.3f s, compare %.3f s\n", round + 1,
                     exportSeconds, copySeconds, compareSeconds);
    }
    const std::string loadAfter = loadAverage();
    for (Row* row : {&copy, &compare}) {
        row->note = "baseline: export of the same tree, same round; " +
                    worstRoundNote(*row, loadBefore, loadAfter);
        row->target = "≤ 2× in the worst round";
        row->met = [](const Row& r) { return r.worstRatio() <= 2; };
        table.add(*row);
    }
}

}  // namespace bench
