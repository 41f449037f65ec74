// SPDX-License-Identifier: MIT
#include "HiveFigures.h"

#include "platform/OperationError.h"
#include "platform/RegEdit.h"
#include "platform/registry/HiveRegistry.h"
#include "tuning/SaveTuning.h"

#include <QString>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace bench {

namespace {

using platform::HiveRegistry;
using platform::RegKey;
using platform::RegStatus;

// Two sets of texts, so that every save changes all seven values.
struct TuningTexts {
    QString mtu;
    QString rwin;
};
const TuningTexts kTexts[2] = {{QStringLiteral("1450"), QStringLiteral("5640")},
                               {QStringLiteral("576"), QStringLiteral("2144")}};

void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

void checkStatus(RegStatus status, const std::string& what) {
    check(status == platform::kErrorSuccess,
          what + " failed with status " + std::to_string(status));
}

void removeHive(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(path + suffix);
    }
}

// The keys of the test hives: `keys` leaves, a thousand to a group, each holding one value.
std::string groupName(long i) {
    char text[32];
    std::snprintf(text, sizeof text, "G%04ld", i / 1000);
    return text;
}

std::string leafName(long i) {
    char text[32];
    std::snprintf(text, sizeof text, "K%07ld", i);
    return text;
}

QString leafPath(long i) {
    return QString::fromStdString("Software\\Bench\\" + groupName(i) + "\\" + leafName(i));
}

// A registration file as regedit writes it (REGEDIT4, CRLF) with those keys.
void writeHiveFile(const std::string& path, long keys) {
    std::ofstream out(path, std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Bench]\r\n\r\n";
    for (long i = 0; i < keys; ++i) {
        if (i % 1000 == 0) {
            out << "[HKEY_LOCAL_MACHINE\\Software\\Bench\\" << groupName(i) << "]\r\n\r\n";
        }
        out << "[HKEY_LOCAL_MACHINE\\Software\\Bench\\" << groupName(i) << "\\" << leafName(i)
            << "]\r\n\"Value\"=\"" << i << "\"\r\n\r\n";
    }
    check(bool(out), "cannot write " + path);
}

// A registration file with one key for each count, holding that many sub-keys.
void writeChildrenFile(const std::string& path, const std::vector<long>& counts) {
    std::ofstream out(path, std::ios::binary);
    out << "REGEDIT4\r\n\r\n";
    for (long count : counts) {
        const std::string parent =
            "[HKEY_LOCAL_MACHINE\\Software\\Bench\\List" + std::to_string(count);
        out << parent << "]\r\n\r\n";
        for (long i = 0; i < count; ++i) {
            out << parent << "\\" << leafName(i) << "]\r\n\r\n";
        }
    }
    check(bool(out), "cannot write " + path);
}

struct ChildRun {
    double seconds = 0;
    double peakBytes = 0;
};

ChildRun runChild(const Options& options, std::vector<std::string> argv,
                  const std::vector<std::string>& env) {
    const std::string what = argv[0] + " " + argv[1];
    argv.insert(argv.begin(), options.peakMemory);
    Child child(argv, env);
    const std::string peak = child.waitForLine("peak-rss-kb ", 3600);
    const int status = child.finish(false);
    ChildRun run{monotonicSeconds() - child.startedAt(), NAN};
    check(status == 0, what + " ended with status " + std::to_string(status));
    check(!peak.empty(), what + ": no peak memory reported");
    run.peakBytes = std::stod(peak.substr(peak.rfind(' ') + 1)) * 1024;
    return run;
}

ChildRun importWithRegTool(const Options& options, const std::string& regFile,
                           const std::string& hive) {
    std::filesystem::remove(hive);
    return runChild(options, {options.regTool, "import", regFile}, {"PACETUNE_REGISTRY=" + hive});
}

ChildRun insertWithCte(const Options& options, const std::string& database, long keys) {
    removeHive(database);
    return runChild(options, {options.self, "--cte-insert", database, std::to_string(keys)}, {});
}

ChildRun runRegTool(const Options& options, const std::string& hive,
                    const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {options.regTool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(options, argv, {"PACETUNE_REGISTRY=" + hive});
}

ChildRun runSqlite(const Options& options, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/sqlite3"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(options, argv, {});
}

// 10, 10⁴, 4·10³, 1.6·10⁴: the counts as the figures name them.
std::string keysText(long keys) {
    static const char* const powers[] = {"", "10", "10²", "10³", "10⁴", "10⁵", "10⁶", "10⁷", "10⁸"};
    int exponent = 0;
    long scale = 1;
    while (keys / scale >= 10 && exponent < 8) {
        scale *= 10;
        ++exponent;
    }
    if (exponent < 3) {
        return std::to_string(keys);
    }
    if (keys == scale) {
        return powers[exponent];
    }
    char mantissa[32];
    std::snprintf(mantissa, sizeof mantissa, "%g", double(keys) / double(scale));
    return std::string(mantissa) + "·" + powers[exponent];
}

// A registration file with one key holding count sub-keys, each with one value.
void writeSiblingsFile(const std::string& path, long count) {
    std::ofstream out(path, std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Siblings]\r\n\r\n";
    for (long i = 0; i < count; ++i) {
        out << "[HKEY_LOCAL_MACHINE\\Software\\Siblings\\" << leafName(i) << "]\r\n\"Value\"=\""
            << i << "\"\r\n\r\n";
    }
    check(bool(out), "cannot write " + path);
}

// The tool on the hives the import made: a value looked up among many siblings, the export
// against SQLite's own dump, and the recursive query against a recursive listing in SQLite.
void addToolFigures(const Options& options, const TempFolder& folder, const std::string& middleHive,
                    const std::string& bigHive, long big, Table& table) {
    const long siblings = 100000;
    const std::string siblingsHive = folder.file("siblings.db");
    writeSiblingsFile(folder.file("siblings.reg"), siblings);
    importWithRegTool(options, folder.file("siblings.reg"), siblingsHive);
    const auto lookUp = [&](long i) {
        const int runs = 5;
        double seconds = 0;
        for (int run = 0; run < runs; ++run) {
            const ChildRun looked =
                runRegTool(options, siblingsHive,
                           {"query", "HKLM\\Software\\Siblings\\" + leafName(i), "/v", "Value"});
            seconds += looked.seconds;
        }
        return seconds / runs;
    };
    Row lookup{"pacetune-reg query KEY /v NAME on the last of " + keysText(siblings) +
               " sibling keys"};
    lookup.note = "baseline: the same on the first sibling";

    const std::string exported = folder.file("export.reg");
    const std::string dumped = folder.file("dump.sql");
    Row exportTime{"pacetune-reg export of the " + keysText(big) + "-key hive"};
    exportTime.note = "baseline: sqlite3 .dump of the same file, into a file";
    Row exportMemory{"peak memory of that export"};
    exportMemory.unit = Unit::Bytes;
    exportMemory.note = "baseline: the export of the 10⁴-key hive";
    Rounds dumpMemory;
    Row listing{"pacetune-reg query /s of the whole " + keysText(big) + "-key tree"};
    listing.note = "baseline: a recursive listing of the same keys and values in sqlite3";
    Row listingMemory{"peak memory of that query /s"};
    listingMemory.unit = Unit::Bytes;
    listingMemory.note = "baseline: query /s of the 10⁴-key hive";
    const std::string benchKey = "HKLM\\Software\\Bench";
    const std::string recursive =
        "WITH RECURSIVE tree (id, path) AS (SELECT id, 'HKEY_LOCAL_MACHINE\\Software\\Bench' "
        "FROM keys WHERE parent = (SELECT id FROM keys WHERE parent = 3 AND folded = 'SOFTWARE') "
        "AND folded = 'BENCH' UNION ALL SELECT keys.id, tree.path || '\\' || keys.name FROM "
        "keys JOIN tree ON keys.parent = tree.id) SELECT tree.path, vals.name, vals.type, "
        "vals.data FROM tree LEFT JOIN vals ON vals.key = tree.id;";
    for (int round = 0; round < options.importRounds; ++round) {
        const bool programFirst = round % 2 == 0;
        const double first = programFirst ? lookUp(siblings - 1) : lookUp(0);
        const double second = programFirst ? lookUp(0) : lookUp(siblings - 1);
        lookup.program.add(programFirst ? first : second);
        lookup.baseline.add(programFirst ? second : first);

        std::filesystem::remove(exported);
        const ChildRun exportRun =
            runRegTool(options, bigHive, {"export", benchKey, exported, "/y"});
        std::filesystem::remove(dumped);
        const ChildRun dumpRun = runSqlite(options, {bigHive, ".output " + dumped, ".dump"});
        std::filesystem::remove(exported);
        const ChildRun smallExport =
            runRegTool(options, middleHive, {"export", benchKey, exported, "/y"});
        exportTime.program.add(exportRun.seconds);
        exportTime.baseline.add(dumpRun.seconds);
        exportMemory.program.add(exportRun.peakBytes);
        exportMemory.baseline.add(smallExport.peakBytes);
        dumpMemory.add(dumpRun.peakBytes);

        const ChildRun queryRun = runRegTool(options, bigHive, {"query", benchKey, "/s"});
        const ChildRun listRun = runSqlite(options, {bigHive, recursive});
        listing.program.add(queryRun.seconds);
        listing.baseline.add(listRun.seconds);
        listingMemory.program.add(queryRun.peakBytes);
        listingMemory.baseline.add(
            runRegTool(options, middleHive, {"query", benchKey, "/s"}).peakBytes);
        std::fprintf(stderr,
                     "  tool round %d: export %.1f s, dump %.1f s, query /s %.1f s, "
                     "listing %.1f s\n",
                     round + 1, exportRun.seconds, dumpRun.seconds, queryRun.seconds,
                     listRun.seconds);
    }
    lookup.target = "≤ 1.5×";
    lookup.met = ratioAtMost(1.5);
    exportTime.target = "≤ 2×";
    exportTime.met = ratioAtMost(2);
    exportMemory.target = "≤ 1.5×";
    exportMemory.met = ratioAtMost(1.5);
    exportMemory.note +=
        "; sqlite3 .dump peaks at " + formatValue(dumpMemory.median(), Unit::Bytes);
    listing.target = "≤ 2×";
    listing.met = ratioAtMost(2);
    listingMemory.target = "≤ 1.5×";
    listingMemory.met = ratioAtMost(1.5);
    for (Row* row : {&lookup, &exportTime, &exportMemory, &listing, &listingMemory}) {
        table.add(*row);
    }
}

void save(platform::RegEdit& regEdit, int set) {
    tuning::saveTuningValues(regEdit, kTexts[set % 2].mtu, kTexts[set % 2].rwin);
}

// One durable single-row commit: the floor a save is held against.
class SingleRowCommits {
public:
    explicit SingleRowCommits(const std::string& path) {
        check(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "cannot open " + path);
        // The hive's own mode: the rollback journal, removed after each commit, and the folder
        // synced after that.
        exec("PRAGMA journal_mode = DELETE");
        exec("PRAGMA synchronous = EXTRA");
        exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v TEXT)");
        check(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO t VALUES (1, ?1)", -1, &insert_,
                                 nullptr) == SQLITE_OK,
              "prepare");
    }
    ~SingleRowCommits() {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }

    void commit(int set) {
        sqlite3_bind_text(insert_, 1, set % 2 ? "5640" : "2144", -1, SQLITE_STATIC);
        check(sqlite3_step(insert_) == SQLITE_DONE, "insert");
        sqlite3_reset(insert_);
    }

private:
    void exec(const char* sql) {
        check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// What the saves of one round cost: time per save, and the most syncs and writes of one save.
struct SaveRound {
    double seconds = 0;
    double firstSyncs = 0;
    double mostLaterSyncs = 0;
};

// saves saves on the hive at path by a program that opens it afresh, as each start of pacetune
// does: its first save is the first of the process. The program gets the registry ready while
// its splash window waits, before any click; so does this, outside the time.
SaveRound saveRound(const std::string& path, int saves, int& set) {
    HiveRegistry hive(QString::fromStdString(path));
    hive.prepareForCalls();
    platform::RegEdit regEdit(hive);
    SaveRound round;
    for (int i = 0; i < saves; ++i) {
        const std::uint64_t before = syncCount();
        const double start = monotonicSeconds();
        save(regEdit, set++);
        round.seconds += monotonicSeconds() - start;
        const double syncs = double(syncCount() - before);
        if (i == 0) {
            round.firstSyncs = syncs;
        } else {
            round.mostLaterSyncs = std::max(round.mostLaterSyncs, syncs);
        }
    }
    round.seconds /= saves;
    return round;
}

double commitRound(SingleRowCommits& baseline, int commits, int& set) {
    const double start = monotonicSeconds();
    for (int i = 0; i < commits; ++i) {
        baseline.commit(set++);
    }
    return (monotonicSeconds() - start) / commits;
}

void addSaveFigures(const Options& options, const TempFolder& folder, Table& table) {
    const int saves = 50;
    // On the memory file system a save takes tens of microseconds, and a round of 50 about
    // 2 ms: the machine's speed drifts more between two such stretches than the save differs
    // from its baseline. So a round there is ten stretches of 50 saves, each beside 50 commits
    // of the baseline. Both start afresh in each stretch, the program as at the disk and the
    // baseline's connection too (untimed, with one commit that prepares its statement), so that
    // neither commits into a log that other stretches left long.
    const int memoryStretches = 10;
    const int rounds = std::max<int>(options.rounds, kRoundsForATarget);
    // On the disk, and on a memory file system where a sync costs next to nothing: there the
    // figure is the CPU that the save spends.
    TempFolder memory("/dev/shm");
    const std::string diskHive = folder.file("save.db");
    const std::string memoryHive = memory.file("save.db");
    SingleRowCommits diskBaseline(folder.file("single-row.db"));
    // Each hive alternates the two sets of texts on its own, so that every save but the ones
    // meant to change nothing changes all seven values.
    int set = 0;
    int diskSet = 0;
    int memorySet = 0;
    saveRound(diskHive, 2, diskSet);  // creates the keys
    saveRound(memoryHive, 2, memorySet);
    diskBaseline.commit(set);

    Row disk{"one save that changes all seven values"};
    disk.note =
        "baseline: one durable single-row commit, journal_mode=DELETE + synchronous=EXTRA as "
        "the hive, same disk";
    Row cpu{"the same save on a memory file system (/dev/shm): the CPU it costs"};
    cpu.note = "baseline: the single-row commit there";
    Row syncs{"syncs (fsync, fdatasync) of one Save click on an existing hive"};
    syncs.unit = Unit::Count;
    syncs.note = "the most of any save in a round after the program's first";
    Row firstSyncs{"syncs of the first Save click of a newly started program on that hive"};
    firstSyncs.unit = Unit::Count;
    firstSyncs.note = "the program got the hive ready before the click, as the splash does";
    Row fresh{"syncs of the first save on a fresh hive, its creation included"};
    fresh.unit = Unit::Count;
    Row freshTime{"time of that first save, creation included"};
    freshTime.note = "baseline: a save on the existing hive, same disk";
    Row unchangedWrites{"writes of a save whose seven values are all in place already"};
    unchangedWrites.note =
        "the most of ten saves by a newly started program, its first "
        "included; writes to the file and its journal";
    unchangedWrites.unit = Unit::Count;
    Row unchangedSyncs{"syncs of that save"};
    unchangedSyncs.unit = Unit::Count;
    Rounds baselineSyncs;
    for (int round = 0; round < rounds; ++round) {
        const SaveRound onDisk = saveRound(diskHive, saves, diskSet);
        disk.program.add(onDisk.seconds);
        const int lastDiskSet = diskSet - 1;
        syncs.program.add(onDisk.mostLaterSyncs);
        firstSyncs.program.add(onDisk.firstSyncs);
        std::uint64_t before = syncCount();
        disk.baseline.add(commitRound(diskBaseline, saves, set));
        baselineSyncs.add(double(syncCount() - before) / saves);
        double memorySave = 0;
        double memoryCommit = 0;
        for (int stretch = 0; stretch < memoryStretches; ++stretch) {
            memorySave += saveRound(memoryHive, saves, memorySet).seconds / memoryStretches;
            SingleRowCommits baseline(memory.file("single-row.db"));
            baseline.commit(set++);
            memoryCommit += commitRound(baseline, saves, set) / memoryStretches;
        }
        cpu.program.add(memorySave);
        cpu.baseline.add(memoryCommit);

        const std::string freshHive = folder.file("fresh.db");
        removeHive(freshHive);
        // The save alone: closing the hive at the program's end folds the log into the file.
        const SaveRound first = saveRound(freshHive, 1, set);
        fresh.program.add(first.firstSyncs);
        freshTime.program.add(first.seconds);
        freshTime.baseline.add(onDisk.seconds);

        // The texts of the last save once more, by a program started afresh.
        HiveRegistry again(QString::fromStdString(diskHive));
        platform::RegEdit regEdit(again);
        double mostWrites = 0;
        double mostSyncs = 0;
        for (int i = 0; i < 10; ++i) {
            const std::uint64_t syncsBefore = syncCount();
            const std::uint64_t writesBefore = writeCount();
            countWrites(true);
            save(regEdit, lastDiskSet);
            countWrites(false);
            mostWrites = std::max(mostWrites, double(writeCount() - writesBefore));
            mostSyncs = std::max(mostSyncs, double(syncCount() - syncsBefore));
        }
        unchangedWrites.program.add(mostWrites);
        unchangedSyncs.program.add(mostSyncs);
    }
    disk.target = "≤ 1.5×";
    disk.met = ratioAtMost(1.5);
    cpu.target = "≤ 3×";
    cpu.met = ratioAtMost(3);
    syncs.baselineText = "single-row commit: " + formatValue(baselineSyncs.median(), Unit::Count);
    // A save is one commit: no more syncs than the single-row commit in the same mode; a fresh
    // hive adds the commit that makes it, and one sync of the folder for its new name.
    const double commitSyncs = baselineSyncs.median();
    syncs.target = "≤ single-row commit";
    syncs.met = everyRoundAtMost(commitSyncs);
    firstSyncs.baselineText = syncs.baselineText;
    firstSyncs.target = "≤ single-row commit";
    firstSyncs.met = everyRoundAtMost(commitSyncs);
    fresh.target = "≤ 2 commits + 1";
    fresh.met = everyRoundAtMost(2 * commitSyncs + 1);
    unchangedWrites.target = "0";
    unchangedWrites.met = everyRoundAtMost(0);
    unchangedSyncs.target = "0";
    unchangedSyncs.met = everyRoundAtMost(0);
    for (Row* row : {&disk, &cpu, &syncs, &firstSyncs, &fresh, &freshTime, &unchangedWrites,
                     &unchangedSyncs}) {
        table.add(*row);
    }
}

// Opening a hive the way the program does at its first call, then one query or one save.
double openAndQuery(const std::string& path, long keys, std::mt19937& pick) {
    const long i = std::uniform_int_distribution<long>(0, keys - 1)(pick);
    const double start = monotonicSeconds();
    {
        HiveRegistry hive(QString::fromStdString(path));
        RegKey key = 0;
        checkStatus(
            hive.openKey(platform::kHkeyLocalMachine, leafPath(i), 0, platform::kKeyRead, &key),
            "opening " + leafPath(i).toStdString());
        platform::RegValue value;
        checkStatus(hive.queryValue(key, QStringLiteral("Value"), &value), "query");
        check(platform::decodeRegString(value.data) == QString::number(i),
              "query gave another value");
        hive.closeKey(key);
    }
    return monotonicSeconds() - start;
}

double openAndSave(const std::string& path, int set) {
    const double start = monotonicSeconds();
    {
        HiveRegistry hive(QString::fromStdString(path));
        platform::RegEdit regEdit(hive);
        save(regEdit, set);
    }
    return monotonicSeconds() - start;
}

double listChildren(HiveRegistry& hive, long count) {
    const QString path = QStringLiteral("Software\\Bench\\List%1").arg(count);
    const double start = monotonicSeconds();
    RegKey key = 0;
    checkStatus(hive.openKey(platform::kHkeyLocalMachine, path, 0, platform::kKeyRead, &key),
                "opening " + path.toStdString());
    QString name;
    std::uint32_t index = 0;
    RegStatus status;
    while ((status = hive.enumKey(key, index, &name)) == platform::kErrorSuccess) {
        ++index;
    }
    hive.closeKey(key);
    const double seconds = monotonicSeconds() - start;
    check(status == platform::kErrorNoMoreItems && index == count, "listing stopped early");
    return seconds;
}

}  // namespace

void addSaveOnlyFigures(const Options& options, Table& table) {
    TempFolder folder(options.folder);
    addSaveFigures(options, folder, table);
}

void addHiveFigures(const Options& options, Table& table) {
    TempFolder folder(options.folder);
    addSaveFigures(options, folder, table);
    std::fprintf(stderr, "  save done\n");

    // The hives are made by the real import; the large import is itself a figure.
    const long small = 10;
    const long middle = 10000;
    const long big = options.bigHiveKeys;
    const std::string smallHive = folder.file("small.db");
    const std::string middleHive = folder.file("middle.db");
    const std::string bigHive = folder.file("big.db");
    writeHiveFile(folder.file("small.reg"), small);
    writeHiveFile(folder.file("middle.reg"), middle);
    writeHiveFile(folder.file("big.reg"), big);
    importWithRegTool(options, folder.file("small.reg"), smallHive);

    Row import{"import of " + keysText(big) + " keys with pacetune-reg"};
    import.note =
        "baseline: SQLite inserting the same rows in one transaction, the keys by a recursive "
        "CTE, the values by one prepared insert bound row by row";
    Row importMemory{"peak memory of that import"};
    importMemory.unit = Unit::Bytes;
    importMemory.note = "baseline: the import of 10⁴ keys";
    Rounds cteMemory;
    for (int round = 0; round < options.importRounds; ++round) {
        const ChildRun middleRun =
            importWithRegTool(options, folder.file("middle.reg"), middleHive);
        const ChildRun bigRun = importWithRegTool(options, folder.file("big.reg"), bigHive);
        const ChildRun cte = insertWithCte(options, folder.file("cte.db"), big);
        import.program.add(bigRun.seconds);
        import.baseline.add(cte.seconds);
        importMemory.program.add(bigRun.peakBytes);
        importMemory.baseline.add(middleRun.peakBytes);
        cteMemory.add(cte.peakBytes);
        std::fprintf(stderr, "  import round %d: %.1f s, CTE %.1f s\n", round + 1, bigRun.seconds,
                     cte.seconds);
    }
    import.target = "≤ 1.5×";
    import.met = ratioAtMost(1.5);
    importMemory.target = "flat in the file's size: ≤ 1.5×";
    importMemory.met = ratioAtMost(1.5);
    importMemory.note += "; the CTE peaks at " + formatValue(cteMemory.median(), Unit::Bytes);
    table.add(import);
    table.add(importMemory);
    addToolFigures(options, folder, middleHive, bigHive, big, table);
    std::fprintf(stderr, "  tool done\n");

    // Each iteration opens the file afresh and reads a key picked at random, or saves the
    // texts other than the ones the file holds.
    std::mt19937 pick(20261220);
    openAndSave(smallHive, 0);
    openAndSave(middleHive, 0);
    openAndSave(bigHive, 0);
    const int perRound = 5;
    Rounds query[3];
    Rounds firstSave[3];
    const std::string hives[3] = {smallHive, middleHive, bigHive};
    const long sizes[3] = {small, middle, big};
    int set = 1;
    for (int round = 0; round < options.rounds; ++round) {
        for (int h = 0; h < 3; ++h) {
            double q = 0;
            double s = 0;
            for (int i = 0; i < perRound; ++i) {
                q += openAndQuery(hives[h], sizes[h], pick);
                s += openAndSave(hives[h], set++);
            }
            query[h].add(q / perRound);
            firstSave[h].add(s / perRound);
        }
    }
    for (int h = 1; h < 3; ++h) {
        Row row{"open a " + keysText(sizes[h]) + "-key hive, then one query"};
        row.program = query[h];
        row.baseline = query[0];
        row.note = "baseline: the same on a 10-key hive";
        row.target = "≤ 1.5×";
        row.met = ratioAtMost(1.5);
        table.add(row);
    }
    for (int h = 1; h < 3; ++h) {
        Row row{"open a " + keysText(sizes[h]) + "-key hive, then the first save"};
        row.program = firstSave[h];
        row.baseline = firstSave[0];
        row.note = "baseline: the same on a 10-key hive";
        row.target = "≤ 1.5×";
        row.met = ratioAtMost(1.5);
        table.add(row);
    }
    std::fprintf(stderr, "  open done\n");

    const std::vector<long> counts = {1000, 4000, 16000};
    writeChildrenFile(folder.file("children.reg"), counts);
    importWithRegTool(options, folder.file("children.reg"), folder.file("children.db"));
    HiveRegistry children(QString::fromStdString(folder.file("children.db")));
    Rounds listing[3];
    // A listing that still takes seconds gets fewer rounds, so that the run stays bounded.
    const double first = listChildren(children, counts[2]);
    const int listRounds = first > 2 ? std::min(options.rounds, 3) : options.rounds;
    for (int round = 0; round < listRounds; ++round) {
        for (int c = 0; c < 3; ++c) {
            listing[c].add(listChildren(children, counts[c]));
        }
    }
    for (int c = 1; c < 3; ++c) {
        Row row{"list a key with " + keysText(counts[c]) + " sub-keys"};
        row.program = listing[c];
        row.baseline = listing[0];
        row.note = "baseline: a key with 10³ sub-keys; linear is " +
                   std::to_string(counts[c] / counts[0]) + "×";
        if (c == 2) {
            row.target = "≤ 20×";
            row.met = ratioAtMost(20);
        }
        table.add(row);
    }
}

int runCteInsert(const std::string& path, long keys) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return 1;
    }
    // The hive's own tables, and the rows an import of the same file makes, generated by SQLite
    // itself: the keys Software and Bench, a group key for every thousand leaves, and each leaf
    // with its value (the first made in it), the text of its number as UTF-16LE with its
    // terminating NUL.
    const std::string sql = R"sql(
        PRAGMA journal_mode = DELETE;
        PRAGMA synchronous = EXTRA;
        CREATE TABLE keys (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,
                           name TEXT NOT NULL, folded TEXT NOT NULL,
                           denied INTEGER NOT NULL DEFAULT 0);
        CREATE UNIQUE INDEX keys_children ON keys (parent, folded);
        CREATE TABLE vals (key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,
                           type INTEGER NOT NULL, data BLOB NOT NULL,
                           seq INTEGER NOT NULL DEFAULT 0,
                           PRIMARY KEY (key, folded)) WITHOUT ROWID;
        CREATE INDEX vals_order ON vals (key, seq);
        BEGIN;
        INSERT INTO keys (id, parent, name, folded) VALUES
            (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
            (6, 3, 'Software', 'SOFTWARE'), (7, 6, 'Bench', 'BENCH');
        INSERT INTO keys (id, parent, name, folded)
            WITH RECURSIVE g (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM g WHERE n + 1 < :groups)
            SELECT 8 + n, 7, printf('G%04d', n), printf('G%04d', n) FROM g;
        INSERT INTO keys (id, parent, name, folded)
            WITH RECURSIVE k (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n + 1 < :keys)
            SELECT 8 + :groups + n, 8 + n / 1000, printf('K%07d', n), printf('K%07d', n) FROM k;
        INSERT INTO vals (key, name, folded, type, data)
            WITH RECURSIVE k (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n + 1 < :keys)
            SELECT 8 + :groups + n, 'Value', 'VALUE', 1, :value FROM k WHERE n < 0;
        COMMIT;
    )sql";
    // The statements run one by one, with the counts bound where they are named.
    const long groups = (keys + 999) / 1000;
    const char* rest = sql.c_str();
    while (*rest) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, rest, -1, &statement, &tail) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            return 1;
        }
        rest = tail;
        if (!statement) {
            continue;
        }
        const int groupsIndex = sqlite3_bind_parameter_index(statement, ":groups");
        const int keysIndex = sqlite3_bind_parameter_index(statement, ":keys");
        if (groupsIndex > 0) {
            sqlite3_bind_int64(statement, groupsIndex, groups);
        }
        if (keysIndex > 0) {
            sqlite3_bind_int64(statement, keysIndex, keys);
        }
        int code = SQLITE_DONE;
        if (sqlite3_bind_parameter_index(statement, ":value") > 0) {
            // The values: one prepared insert, bound with each leaf's text as UTF-16LE with its
            // terminating NUL, the fastest way SQLite takes rows from a program.
            sqlite3_finalize(statement);
            if (sqlite3_prepare_v2(db,
                                   "INSERT INTO vals (key, name, folded, type, data, seq) "
                                   "VALUES (?1, 'Value', 'VALUE', 1, ?2, 1)",
                                   -1, &statement, nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
                return 1;
            }
            char text[32];
            char data[64];
            for (long n = 0; n < keys && code == SQLITE_DONE; ++n) {
                const int length = std::snprintf(text, sizeof text, "%ld", n);
                for (int c = 0; c <= length; ++c) {
                    data[2 * c] = c < length ? text[c] : 0;
                    data[2 * c + 1] = 0;
                }
                sqlite3_bind_int64(statement, 1, 8 + groups + n);
                sqlite3_bind_blob(statement, 2, data, 2 * (length + 1), SQLITE_STATIC);
                code = sqlite3_step(statement);
                sqlite3_reset(statement);
            }
        } else {
            while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            }
        }
        sqlite3_finalize(statement);
        if (code != SQLITE_DONE) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            return 1;
        }
    }
    return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
}

}  // namespace bench
