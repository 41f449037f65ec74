// SPDX-License-Identifier: MIT
#include "ValueMemoryFigures.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace bench {

namespace {

constexpr long long kValueBytes = 100 * 1000 * 1000;
const std::string kKey = "HKLM\\Software\\Big";

void require(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

// Runs pacetune-reg on the hive through the launcher; its peak resident memory in bytes.
double peakOf(const Options& options, const std::string& hive,
              const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {options.peakMemory, options.regTool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child child(argv, {"PACETUNE_REGISTRY=" + hive});
    const std::string peak = child.waitForLine("peak-rss-kb ", 3600);
    const int status = child.finish(false);
    require(status == 0,
            "pacetune-reg " + arguments.front() + " ended with " + std::to_string(status));
    require(!peak.empty(), "pacetune-reg " + arguments.front() + ": no peak memory reported");
    return std::stod(peak.substr(peak.rfind(' ') + 1)) * 1024;
}

// A hive whose key Big holds the one REG_BINARY value B of size random bytes, put in by SQLite
// itself after pacetune-reg made the key and the value.
void makeHive(const Options& options, const std::string& hive, long long size) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(hive + suffix);
    }
    peakOf(options, hive, {"add", kKey, "/v", "B", "/t", "REG_BINARY", "/d", "00", "/f"});
    sqlite3* db = nullptr;
    const std::string sql =
        "UPDATE vals SET data = randomblob(" + std::to_string(size) + ") WHERE name = 'B'";
    const bool ok = sqlite3_open(hive.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    require(ok, "cannot fill " + hive);
}

// A REGEDIT4 file with the value on one line of hex, "xx," a byte.
void writeHexLine(const std::string& path, long long size) {
    std::ofstream out(path, std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Big]\r\n\"B\"=hex:";
    std::mt19937 random(20270104);
    static const char kDigits[] = "0123456789abcdef";
    std::string chunk;
    for (long long i = 0; i < size; ++i) {
        const unsigned byte = random() & 0xff;
        chunk += kDigits[byte >> 4];
        chunk += kDigits[byte & 15];
        if (i + 1 < size) {
            chunk += ',';
        }
        if (chunk.size() >= 1 << 20) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk << "\r\n";
    require(bool(out), "cannot write " + path);
}

}  // namespace

void addValueMemoryFigures(const Options& options, Table& table) {
    TempFolder folder(options.folder);
    const std::string big = folder.file("big.db");
    const std::string small = folder.file("small.db");
    const std::string bigLine = folder.file("big.reg");
    const std::string smallLine = folder.file("small.reg");
    const std::string exported = folder.file("export.reg");
    const std::string imported = folder.file("imported.db");
    makeHive(options, big, kValueBytes);
    makeHive(options, small, 1);
    writeHexLine(bigLine, kValueBytes);
    writeHexLine(smallLine, 1);

    Row query{"peak memory of pacetune-reg query KEY /v NAME of one value of 100 MB"};
    Row exportRow{"peak memory of pacetune-reg export of that value"};
    Row import{"peak memory of pacetune-reg import of that value on one line of hex (300 MB)"};
    const double allowance = 3.0 * double(kValueBytes);
    for (int round = 0; round < options.rounds; ++round) {
        query.program.add(peakOf(options, big, {"query", kKey, "/v", "B"}));
        query.baseline.add(allowance + peakOf(options, small, {"query", kKey, "/v", "B"}));
        exportRow.program.add(peakOf(options, big, {"export", kKey, exported, "/y"}));
        exportRow.baseline.add(allowance +
                               peakOf(options, small, {"export", kKey, exported, "/y"}));
        std::filesystem::remove(imported);
        import.program.add(peakOf(options, imported, {"import", bigLine}));
        std::filesystem::remove(imported);
        import.baseline.add(allowance + peakOf(options, imported, {"import", smallLine}));
        std::fprintf(stderr, "  value round %d: query %.0f MB, export %.0f MB, import %.0f MB\n",
                     round + 1, query.program.values.back() / 1e6,
                     exportRow.program.values.back() / 1e6, import.program.values.back() / 1e6);
    }
    for (Row* row : {&query, &exportRow, &import}) {
        row->unit = Unit::Bytes;
        row->note =
            "baseline: 3× the value's size plus the same command's peak for a value of "
            "one byte, same round";
        row->target = "≤ 1× (3× the value plus a constant)";
        row->met = ratioAtMost(1);
        table.add(*row);
    }
}

}  // namespace bench
