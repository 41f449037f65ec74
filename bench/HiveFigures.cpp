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

ChildRun insertDirectly(const Options& options, const std::string& database, long keys) {
    std::filesystem::remove(database);
    return runChild(options, {options.self, "--direct-insert", database, std::to_string(keys)}, {});
}

void save(platform::RegEdit& regEdit, int set) {
    tuning::saveTuningValues(regEdit, kTexts[set % 2].mtu, kTexts[set % 2].rwin);
}

// One durable single-row commit: the floor a save of seven values is held against.
class SingleRowCommits {
public:
    explicit SingleRowCommits(const std::string& path) {
        check(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "cannot open " + path);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = FULL");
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

void addSaveFigures(const Options& options, const TempFolder& folder, Table& table) {
    const int saves = 20;
    HiveRegistry hive(QString::fromStdString(folder.file("save.db")));
    platform::RegEdit regEdit(hive);
    SingleRowCommits baseline(folder.file("single-row.db"));
    save(regEdit, 0);  // creates the keys
    save(regEdit, 1);
    baseline.commit(0);

    Row time{"one save that changes all seven values"};
    Row syncs{"syncs (fsync, fdatasync) per save"};
    syncs.unit = Unit::Count;
    Rounds baselineSyncs;
    int set = 0;
    for (int round = 0; round < options.rounds; ++round) {
        std::uint64_t before = syncCount();
        double start = monotonicSeconds();
        for (int i = 0; i < saves; ++i) {
            save(regEdit, set++);
        }
        time.program.add((monotonicSeconds() - start) / saves);
        syncs.program.add(double(syncCount() - before) / saves);

        before = syncCount();
        start = monotonicSeconds();
        for (int i = 0; i < saves; ++i) {
            baseline.commit(set++);
        }
        time.baseline.add((monotonicSeconds() - start) / saves);
        baselineSyncs.add(double(syncCount() - before) / saves);
    }
    time.note = "baseline: one durable single-row commit, WAL + synchronous=FULL, same disk";
    time.target = "≤ 8× (seven durable writes: 7×)";
    time.met = ratioAtMost(8);
    table.add(time);

    syncs.baselineText =
        "floor 7 (single-row commit: " + formatValue(baselineSyncs.median(), Unit::Count) + ")";
    syncs.baseline.add(7);
    table.add(syncs);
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

}  // namespace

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
    import.note = "baseline: direct SQLite inserts of the same rows, one transaction";
    Row importMemory{"peak memory of that import"};
    importMemory.unit = Unit::Bytes;
    importMemory.note = "baseline: the import of 10⁴ keys";
    Rounds directMemory;
    for (int round = 0; round < options.importRounds; ++round) {
        const ChildRun middleRun =
            importWithRegTool(options, folder.file("middle.reg"), middleHive);
        const ChildRun bigRun = importWithRegTool(options, folder.file("big.reg"), bigHive);
        const ChildRun direct = insertDirectly(options, folder.file("direct.db"), big);
        import.program.add(bigRun.seconds);
        import.baseline.add(direct.seconds);
        importMemory.program.add(bigRun.peakBytes);
        importMemory.baseline.add(middleRun.peakBytes);
        directMemory.add(direct.peakBytes);
        std::fprintf(stderr, "  import round %d: %.1f s, direct %.1f s\n", round + 1,
                     bigRun.seconds, direct.seconds);
    }
    import.target = "≤ 2×";
    import.met = ratioAtMost(2);
    importMemory.target = "flat in the file's size: ≤ 1.5×";
    importMemory.met = ratioAtMost(1.5);
    importMemory.note +=
        "; direct inserts peak at " + formatValue(directMemory.median(), Unit::Bytes);
    table.add(import);
    table.add(importMemory);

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

int runDirectInsert(const std::string& path, long keys) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return 1;
    }
    // The hive's own tables, filled with the rows an import of the same file makes.
    const char* schema = R"sql(
        PRAGMA synchronous = FULL;
        CREATE TABLE keys (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,
                           name TEXT NOT NULL, folded TEXT NOT NULL,
                           denied INTEGER NOT NULL DEFAULT 0);
        CREATE UNIQUE INDEX keys_children ON keys (parent, folded);
        CREATE TABLE vals (key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,
                           type INTEGER NOT NULL, data BLOB NOT NULL,
                           PRIMARY KEY (key, folded)) WITHOUT ROWID;
        INSERT INTO keys (id, parent, name, folded) VALUES (3, NULL, 'HKEY_LOCAL_MACHINE',
                                                            'HKEY_LOCAL_MACHINE');
        BEGIN;
    )sql";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return 1;
    }
    sqlite3_stmt* insertKey = nullptr;
    sqlite3_stmt* insertValue = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO keys (parent, name, folded) VALUES (?1, ?2, ?3)", -1,
                       &insertKey, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO vals (key, name, folded, type, data) VALUES (?1, ?2, ?3, 1, ?4)", -1,
        &insertValue, nullptr);
    const auto addKey = [&](sqlite3_int64 parent, const std::string& name) {
        std::string folded = name;
        for (char& c : folded) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        sqlite3_bind_int64(insertKey, 1, parent);
        sqlite3_bind_text(insertKey, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insertKey, 3, folded.c_str(), -1, SQLITE_TRANSIENT);
        const bool done = sqlite3_step(insertKey) == SQLITE_DONE;
        sqlite3_reset(insertKey);
        return done ? sqlite3_last_insert_rowid(db) : sqlite3_int64(-1);
    };
    const sqlite3_int64 software = addKey(3, "Software");
    const sqlite3_int64 benchKey = addKey(software, "Bench");
    sqlite3_int64 group = -1;
    for (long i = 0; i < keys; ++i) {
        if (i % 1000 == 0) {
            group = addKey(benchKey, groupName(i));
        }
        const sqlite3_int64 leaf = addKey(group, leafName(i));
        if (leaf < 0) {
            return 1;
        }
        // The value as the hive stores it: UTF-16LE with its terminating NUL.
        const std::string text = std::to_string(i);
        std::string data;
        for (char c : text) {
            data.push_back(c);
            data.push_back('\0');
        }
        data.append(2, '\0');
        sqlite3_bind_int64(insertValue, 1, leaf);
        sqlite3_bind_text(insertValue, 2, "Value", -1, SQLITE_STATIC);
        sqlite3_bind_text(insertValue, 3, "VALUE", -1, SQLITE_STATIC);
        sqlite3_bind_blob(insertValue, 4, data.data(), static_cast<int>(data.size()),
                          SQLITE_TRANSIENT);
        if (sqlite3_step(insertValue) != SQLITE_DONE) {
            return 1;
        }
        sqlite3_reset(insertValue);
    }
    sqlite3_finalize(insertKey);
    sqlite3_finalize(insertValue);
    const int committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return committed == SQLITE_OK ? 0 : 1;
}

}  // namespace bench
