// SPDX-License-Identifier: MIT
#include "TreeFileFigures.h"

#include "platform/registry/HiveRegistry.h"

#include <QString>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr long kSmallKeys = 10000;
constexpr long kBigKeys = 1000000;
constexpr double kValueBytes = 100e6;
const std::string kTree = "HKLM\\Software\\Bench";
const std::string kCopy = "HKLM\\Software\\Copy";

void require(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    require(code == SQLITE_OK, sql.substr(0, 60) + ": " + message);
}

void removeHive(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(path + suffix);
    }
}

// An empty hive, made by the program's own registry.
void makeEmptyHive(const std::string& path) {
    removeHive(path);
    platform::HiveRegistry hive(QString::fromStdString(path));
    require(hive.open() == platform::kErrorSuccess, "cannot make the hive " + path);
}

struct Measured {
    double seconds = 0;
    double peakBytes = 0;
};

Measured run(const Options& options, std::vector<std::string> argv,
             const std::vector<std::string>& env, int expected = 0) {
    const std::string what = argv[0] + " " + (argv.size() > 1 ? argv[1] : "");
    argv.insert(argv.begin(), options.peakMemory);
    Child child(argv, env);
    const std::string peak = child.waitForLine("peak-rss-kb ", 3600);
    const int status = child.finish(false);
    Measured measured{monotonicSeconds() - child.startedAt(), NAN};
    require(status == expected, what + " ended with status " + std::to_string(status));
    require(!peak.empty(), what + ": no peak memory reported");
    measured.peakBytes = std::stod(peak.substr(peak.rfind(' ') + 1)) * 1024;
    return measured;
}

Measured regTool(const Options& options, const std::string& hive,
                 const std::vector<std::string>& arguments, int expected = 0) {
    std::vector<std::string> argv = {options.regTool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(options, argv, {"PACETUNE_REGISTRY=" + hive}, expected);
}

// A hive with the same tree of keys twice, under Bench and under Copy: the rows the benchmark's
// import makes (a thousand keys to a group, one value each), made by SQLite itself.
void makeTreeHive(const Options& options, const TempFolder& folder, const std::string& path,
                  long keys) {
    const std::string rows = folder.file("rows.db");
    removeHive(rows);
    run(options, {options.self, "--cte-insert", rows, std::to_string(keys)}, {});
    makeEmptyHive(path);
    sqlite3* db = nullptr;
    require(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "cannot open " + path);
    // The rows keep their numbers for Bench and move past them for Copy.
    const std::string offset = std::to_string(keys + keys / 1000 + 16);
    exec(db, "ATTACH '" + rows +
                 "' AS rows; BEGIN;"
                 "INSERT INTO keys SELECT * FROM rows.keys WHERE id > 5;"
                 "INSERT INTO vals SELECT * FROM rows.vals;"
                 "INSERT INTO keys (id, parent, name, folded) SELECT id + " +
                 offset + ", CASE WHEN id = 7 THEN 6 ELSE parent + " + offset +
                 " END, CASE WHEN id = 7 THEN 'Copy' ELSE name END, "
                 "CASE WHEN id = 7 THEN 'COPY' ELSE folded END FROM rows.keys WHERE id > 6;"
                 "INSERT INTO vals SELECT key + " +
                 offset +
                 ", name, folded, type, data, seq "
                 "FROM rows.vals; COMMIT; DETACH rows;");
    require(sqlite3_close(db) == SQLITE_OK, "cannot close " + path);
    removeHive(rows);
}

// A hive whose key Bench holds one value of kValueBytes random bytes.
void makeValueHive(const std::string& path) {
    makeEmptyHive(path);
    sqlite3* db = nullptr;
    require(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "cannot open " + path);
    exec(db,
         "INSERT INTO keys (id, parent, name, folded) VALUES (6, 3, 'Software', 'SOFTWARE'), "
         "(7, 6, 'Bench', 'BENCH'); INSERT INTO vals VALUES (7, 'Data', 'DATA', 3, "
         "randomblob(" +
             std::to_string(std::llround(kValueBytes)) + "), 1);");
    require(sqlite3_close(db) == SQLITE_OK, "cannot close " + path);
}

}  // namespace

void addTreeFileFigures(const Options& options, Table& table) {
    TempFolder folder(options.folder);
    const std::string big = folder.file("big.db");
    const std::string small = folder.file("small.db");
    const std::string value = folder.file("value.db");
    makeTreeHive(options, folder, big, kBigKeys);
    makeTreeHive(options, folder, small, kSmallKeys);
    makeValueHive(value);
    const std::string saved = folder.file("saved.db");
    const std::string inserted = folder.file("inserted.db");
    const std::string restored = folder.file("restored.db");

    Row save{"save of a 10⁶-key tree"};
    save.note =
        "baseline: SQLite's INSERT … SELECT of the same subtree into a new file of the "
        "hive's tables, rollback journal, synchronous = EXTRA, folder synced";
    Row restore{"restore of that saved tree into an empty hive"};
    restore.note = "baseline: that INSERT … SELECT plus pacetune-reg check of the saved file";
    Row compare{"compare /s of the 10⁶-key tree with an identical copy"};
    compare.note = "context: no target beside a baseline; the export of the same tree";
    Row saveMemory{"peak memory of that save"};
    Row restoreMemory{"peak memory of that restore"};
    Row compareMemory{"peak memory of that compare /s"};
    for (Row* row : {&saveMemory, &restoreMemory, &compareMemory}) {
        row->unit = Unit::Bytes;
        row->note = "baseline: the same on a 10⁴-key tree";
    }
    Row saveValue{"save of one 100 MB value: peak memory above the same save of a small tree"};
    Row restoreValue{"restore of that value: peak memory above a small tree's"};
    Row copyValue{"copy /s of that value: peak memory above a small tree's"};
    for (Row* row : {&saveValue, &restoreValue, &copyValue}) {
        row->unit = Unit::Bytes;
        row->baseline.add(kValueBytes);
        row->baselineText = "the value's size";
    }

    // One save and one insert first, unmeasured, so that no round meets a file that has not
    // been read since it was made.
    regTool(options, big, {"save", kTree, saved});
    run(options, {options.self, "--subtree-insert", big, inserted}, {});
    const std::string loadBefore = loadAverage();
    for (int round = 0; round < 3; ++round) {
        Measured saveRun;
        Measured insertRun;
        Measured restoreRun;
        Measured checkRun;
        const auto runSave = [&] {
            removeHive(saved);
            saveRun = regTool(options, big, {"save", kTree, saved});
        };
        const auto runInsert = [&] {
            removeHive(inserted);
            insertRun = run(options, {options.self, "--subtree-insert", big, inserted}, {});
        };
        const auto runRestore = [&] {
            makeEmptyHive(restored);
            restoreRun = regTool(options, restored, {"restore", kTree, saved});
            checkRun = regTool(options, saved, {"check"});
        };
        // The order turns from round to round, so that each meets the same load.
        if (round % 2 == 0) {
            runSave();
            runInsert();
            runRestore();
        } else {
            runInsert();
            runSave();
            runRestore();
        }
        const Measured compareRun = regTool(options, big, {"compare", kTree, kCopy, "/s"});
        const Measured exportRun =
            regTool(options, big, {"export", kTree, folder.file("tree.reg"), "/y"});
        std::filesystem::remove(folder.file("tree.reg"));

        removeHive(saved);
        const Measured smallSave = regTool(options, small, {"save", kTree, saved});
        makeEmptyHive(restored);
        const Measured smallRestore = regTool(options, restored, {"restore", kTree, saved});
        const Measured smallCompare = regTool(options, small, {"compare", kTree, kCopy, "/s"});
        const Measured smallCopy = regTool(options, small, {"copy", kTree, kCopy, "/s", "/f"});

        removeHive(saved);
        const Measured valueSave = regTool(options, value, {"save", kTree, saved});
        makeEmptyHive(restored);
        const Measured valueRestore = regTool(options, restored, {"restore", kTree, saved});
        const Measured valueCopy = regTool(options, value, {"copy", kTree, kCopy, "/s", "/f"});
        regTool(options, value, {"delete", kCopy, "/f"});

        save.program.add(saveRun.seconds);
        save.baseline.add(insertRun.seconds);
        restore.program.add(restoreRun.seconds);
        restore.baseline.add(insertRun.seconds + checkRun.seconds);
        compare.program.add(compareRun.seconds);
        compare.baseline.add(exportRun.seconds);
        saveMemory.program.add(saveRun.peakBytes);
        saveMemory.baseline.add(smallSave.peakBytes);
        restoreMemory.program.add(restoreRun.peakBytes);
        restoreMemory.baseline.add(smallRestore.peakBytes);
        compareMemory.program.add(compareRun.peakBytes);
        compareMemory.baseline.add(smallCompare.peakBytes);
        saveValue.program.add(valueSave.peakBytes - smallSave.peakBytes);
        restoreValue.program.add(valueRestore.peakBytes - smallRestore.peakBytes);
        copyValue.program.add(valueCopy.peakBytes - smallCopy.peakBytes);
        std::fprintf(stderr,
                     "  tree files round %d: save %.1f s, insert %.1f s, restore %.1f s, check "
                     "%.1f s, compare %.1f s\n",
                     round + 1, saveRun.seconds, insertRun.seconds, restoreRun.seconds,
                     checkRun.seconds, compareRun.seconds);
    }
    const std::string loadAfter = loadAverage();
    save.target = restore.target = "≤ 1.5×";
    save.met = restore.met = ratioAtMost(1.5);
    for (Row* row : {&saveMemory, &restoreMemory, &compareMemory}) {
        row->target = "flat in the tree's size: ≤ 1.5×";
        row->met = ratioAtMost(1.5);
    }
    for (Row* row : {&saveValue, &restoreValue, &copyValue}) {
        row->target = "≤ 3× the value";
        row->met = ratioAtMost(3);
    }
    for (Row* row : {&save, &restore, &compare}) {
        row->note += "; " + worstRoundNote(*row, loadBefore, loadAfter);
    }
    for (Row* row : {&save, &restore, &compare, &saveMemory, &restoreMemory, &compareMemory,
                     &saveValue, &restoreValue, &copyValue}) {
        table.add(*row);
    }
}

int runSubtreeInsert(const std::string& source, const std::string& target) {
    sqlite3* db = nullptr;
    if (sqlite3_open(target.c_str(), &db) != SQLITE_OK) {
        return 1;
    }
    // The keys below Bench go below the root of the new file, as save puts them.
    const std::string sql =
        "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA;"
        "CREATE TABLE keys (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,"
        " name TEXT NOT NULL, folded TEXT NOT NULL, denied INTEGER NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX keys_children ON keys (parent, folded);"
        "CREATE TABLE vals (key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,"
        " type INTEGER NOT NULL, data BLOB NOT NULL, seq INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (key, folded)) WITHOUT ROWID;"
        "CREATE INDEX vals_order ON vals (key, seq);"
        "ATTACH '" +
        source +
        "' AS source; BEGIN;"
        "INSERT INTO keys (id, parent, name, folded) VALUES"
        " (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');"
        "INSERT INTO keys (id, parent, name, folded, denied)"
        " WITH RECURSIVE tree (id) AS (SELECT id FROM source.keys WHERE parent = 7"
        " UNION ALL SELECT k.id FROM source.keys AS k JOIN tree ON k.parent = tree.id)"
        " SELECT k.id, CASE WHEN k.parent = 7 THEN 3 ELSE k.parent END, k.name, k.folded,"
        " k.denied FROM tree JOIN source.keys AS k ON k.id = tree.id;"
        "INSERT INTO vals SELECT v.* FROM source.vals AS v JOIN keys ON keys.id = v.key;"
        "COMMIT;";
    const bool done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (sqlite3_close(db) != SQLITE_OK || !done) {
        return 1;
    }
    const std::string parent = std::filesystem::path(target).parent_path().string();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return synced ? 0 : 1;
}

}  // namespace bench
