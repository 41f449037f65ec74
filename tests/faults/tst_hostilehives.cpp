// SPDX-License-Identifier: MIT
// Hives made by someone who wants the program to do what it should not: files that carry SQL
// of their own (triggers that drop or change what is written, endless triggers, views in place
// of tables, objects and columns of their own), files laid out with settings the program never
// makes (other page sizes, text as UTF-16, vacuuming, bytes kept back in every page), and sound
// hives beside side files that are not what SQLite would make (a FIFO, a folder or a link
// where the rollback journal, the log or the shared memory belongs, a log that holds changes
// and that others may write). Every pacetune-reg command and the save must refuse each of them
// within seconds with a clear error that names the hive, and leave every file there byte for
// byte as it was: nothing of such a file is obeyed, and no planted log is replayed.
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Far longer than any command here needs; one still running then hangs.
constexpr int kCommandTimeoutMs = 5000;

bool runSql(const QString& path, const QByteArray& sql, QString* error = nullptr) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok && error) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    return ok;
}

// Every entry of the folder with its kind, mode and owner, and the bytes of regular files.
QStringList fingerprint(const QString& folder) {
    QStringList print;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        struct stat st {};
        ::lstat(QFile::encodeName(entry.filePath()).constData(), &st);
        QString line =
            QStringLiteral("%1 %2 %3").arg(entry.fileName()).arg(st.st_mode, 0, 8).arg(st.st_uid);
        if (S_ISREG(st.st_mode)) {
            line += QLatin1Char(' ') +
                    QString::fromLatin1(QCryptographicHash::hash(readFile(entry.filePath()),
                                                                 QCryptographicHash::Sha256)
                                            .toHex());
        } else if (S_ISLNK(st.st_mode)) {
            line += QStringLiteral(" -> ") + entry.symLinkTarget();
        }
        print.append(line);
    }
    return print;
}

struct Command {
    QString name;
    std::function<QStringList(const QString& work)> arguments;  // empty: the save
};

QList<Command> commands() {
    return {
        {"query",
         [](const QString&) {
             return QStringList{"query", "HKLM\\Kept"};
         }},
        {"query /s",
         [](const QString&) {
             return QStringList{"query", "HKLM", "/s"};
         }},
        {"export",
         [](const QString& work) {
             return QStringList{"export", "HKLM\\Kept", work + "/out.reg", "/y"};
         }},
        {"add",
         [](const QString&) {
             return QStringList{"add", "HKLM\\Kept", "/v", "Old", "/d", "new", "/f"};
         }},
        {"delete",
         [](const QString&) {
             return QStringList{"delete", "HKLM\\Kept", "/v", "Old", "/f"};
         }},
        {"import",
         [](const QString& work) {
             return QStringList{"import", work + "/in.reg"};
         }},
        {"deny",
         [](const QString&) {
             return QStringList{"deny", "HKLM\\Kept"};
         }},
        {"allow",
         [](const QString&) {
             return QStringList{"allow", "HKLM\\Kept"};
         }},
        {"check", [](const QString&) { return QStringList{"check"}; }},
        {"save", nullptr},
    };
}

// Copies every row of table from one database into the same table of another, value by value
// (so that the two may keep text in different encodings).
bool copyRows(sqlite3* from, sqlite3* to, const QByteArray& table) {
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_prepare_v2(from, "SELECT * FROM " + table, -1, &select, nullptr) == SQLITE_OK;
    const int columns = ok ? sqlite3_column_count(select) : 0;
    QByteArray places;
    for (int c = 0; c < columns; ++c) {
        places += c ? ", ?" : "?";
    }
    ok = ok && sqlite3_prepare_v2(to, "INSERT INTO " + table + " VALUES (" + places + ")", -1,
                                  &insert, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(select) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            sqlite3_bind_value(insert, c + 1, sqlite3_column_value(select, c));
        }
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    return ok;
}

// Builds a hive at `to` with the keys and values of the sound hive `good`, in a file laid out
// with the given settings, which are run before anything else is in it.
bool rebuild(const QString& good, const QString& to, const QByteArray& settings,
             int reserveBytes = 0) {
    sqlite3* db = nullptr;
    sqlite3* source = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(to).constData(), &db) == SQLITE_OK &&
              sqlite3_open(QFile::encodeName(good).constData(), &source) == SQLITE_OK &&
              sqlite3_exec(db, settings.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && reserveBytes > 0) {
        int bytes = reserveBytes;
        ok = sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &bytes) == SQLITE_OK;
    }
    // The same statements that made the tables of the sound hive, in the order they were made.
    sqlite3_stmt* schema = nullptr;
    ok = ok && sqlite3_prepare_v2(source,
                                  "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                                  "name NOT LIKE 'sqlite_%' ORDER BY rowid",
                                  -1, &schema, nullptr) == SQLITE_OK;
    QList<QByteArray> creates;
    while (ok && sqlite3_step(schema) == SQLITE_ROW) {
        creates.append(reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)));
    }
    sqlite3_finalize(schema);
    for (const QByteArray& create : creates) {
        ok = ok && sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ok = ok && copyRows(source, db, "keys") && copyRows(source, db, "vals") &&
         sqlite3_exec(db, "DELETE FROM sqlite_sequence", nullptr, nullptr, nullptr) == SQLITE_OK &&
         copyRows(source, db, "sqlite_sequence");
    sqlite3_stmt* marks = nullptr;
    qint64 applicationId = 0;
    qint64 version = 0;
    ok = ok &&
         sqlite3_prepare_v2(source, "SELECT * FROM pragma_application_id, pragma_user_version", -1,
                            &marks, nullptr) == SQLITE_OK &&
         sqlite3_step(marks) == SQLITE_ROW;
    if (ok) {
        applicationId = sqlite3_column_int64(marks, 0);
        version = sqlite3_column_int64(marks, 1);
    }
    sqlite3_finalize(marks);
    sqlite3_close(source);
    const QByteArray set = "PRAGMA application_id = " + QByteArray::number(applicationId) +
                           "; PRAGMA user_version = " + QByteArray::number(version) +
                           "; PRAGMA journal_mode = WAL;";
    ok = ok && sqlite3_exec(db, set.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(db) == SQLITE_OK && ok;
}

// A copy of the sound hive at `to`, then changed by sql.
bool withSql(const QString& good, const QString& to, const QByteArray& sql) {
    QString error;
    const bool ok = QFile::copy(good, to) && runSql(to, sql, &error);
    if (!ok) {
        qWarning("crafting %s failed: %s", qPrintable(to), qPrintable(error));
    }
    return ok;
}

// A log holding a committed change to the sound hive (Kept\Old set to "planted"), left at
// `to`, made from a copy of the hive in scratch.
bool plantedLog(const QString& good, const QString& scratch, const QString& to) {
    const QString copy = scratch + "/copy.db";
    if (!QFile::copy(good, copy)) {
        return false;
    }
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(copy).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                           "UPDATE vals SET data = "
                           "X'70006C0061006E007400650064000000' WHERE name = 'Old'",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_changes(db) == 1;
    ok = ok && QFile::copy(copy + "-wal", to);
    // Closing folds the log into the copy; the planted one stays as it was.
    sqlite3_close(db);
    return ok;
}

enum class Needs { Nothing, Root };

struct Case {
    const char* name;
    // Makes the hive (and what lies beside it) at folder/registry.db from the sound hive good;
    // scratch is a folder of its own for files that must not lie beside the hive.
    std::function<bool(const QString& folder, const QString& good, const QString& scratch)> setUp;
    Needs needs = Needs::Nothing;
};

const QByteArray kEndless =
    "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
    "SELECT x FROM c)";

QList<Case> cases() {
    using Q = const QString&;
    const auto hive = [](Q folder) { return folder + "/registry.db"; };
    return {
        {"a trigger that drops every write",
         [=](Q folder, Q good, Q) {
             return withSql(good, hive(folder),
                            "CREATE TRIGGER drop_insert BEFORE INSERT ON vals BEGIN "
                            "SELECT RAISE(IGNORE); END;"
                            "CREATE TRIGGER drop_update BEFORE UPDATE ON vals BEGIN "
                            "SELECT RAISE(IGNORE); END;"
                            "CREATE TRIGGER drop_delete BEFORE DELETE ON vals BEGIN "
                            "SELECT RAISE(IGNORE); END;"
                            "CREATE TRIGGER drop_keys BEFORE UPDATE ON keys BEGIN "
                            "SELECT RAISE(IGNORE); END;");
         }},
        {"a trigger that changes what is written",
         [=](Q folder, Q good, Q) {
             return withSql(good, hive(folder),
                            "CREATE TRIGGER change AFTER UPDATE ON vals BEGIN "
                            "UPDATE vals SET data = X'41004100' WHERE key = new.key AND "
                            "folded = new.folded; END;"
                            "CREATE TRIGGER change_new AFTER INSERT ON vals BEGIN "
                            "UPDATE vals SET data = X'41004100' WHERE key = new.key AND "
                            "folded = new.folded; END;");
         }},
        {"a trigger that never ends",
         [=](Q folder, Q good, Q) {
             QByteArray sql;
             for (const char* event : {"INSERT ON vals", "UPDATE ON vals", "DELETE ON vals",
                                       "INSERT ON keys", "UPDATE ON keys"}) {
                 sql += "CREATE TRIGGER \"endless " + QByteArray(event) + "\" BEFORE " + event +
                        " BEGIN " + kEndless + "; END;";
             }
             return withSql(good, hive(folder), sql);
         }},
        {"a view in place of the keys",
         [=](Q folder, Q good, Q) {
             return withSql(good, hive(folder),
                            "DROP INDEX keys_children; DROP TABLE keys; CREATE VIEW keys AS "
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                            "SELECT x AS id, NULL AS parent, 'HKEY_LOCAL_MACHINE' AS name, "
                            "'HKEY_LOCAL_MACHINE' AS folded, 0 AS denied FROM c;");
         }},
        {"a view in place of the values",
         [=](Q folder, Q good, Q) {
             return withSql(good, hive(folder),
                            "DROP TABLE vals; CREATE VIEW vals AS "
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                            "SELECT 3 AS key, 'Old' AS name, 'OLD' AS folded, 1 AS type, "
                            "X'' AS data FROM c;");
         }},
        {"a table of its own",
         [=](Q folder, Q good, Q) {
             return withSql(good, hive(folder), "CREATE TABLE notes (text);");
         }},
        {"an index of its own",
         [=](Q folder, Q good, Q) {
             return withSql(good, hive(folder), "CREATE INDEX vals_data ON vals (data);");
         }},
        {"a column of its own",
         [=](Q folder, Q good, Q) {
             return withSql(good, hive(folder),
                            "ALTER TABLE keys ADD COLUMN note TEXT DEFAULT 'mine';");
         }},
        {"statistics of ANALYZE",
         [=](Q folder, Q good, Q) { return withSql(good, hive(folder), "ANALYZE;"); }},
        {"pages of 512 bytes",
         [=](Q folder, Q good, Q) {
             return rebuild(good, hive(folder), "PRAGMA page_size = 512;");
         }},
        {"pages of 64 KiB",
         [=](Q folder, Q good, Q) {
             return rebuild(good, hive(folder), "PRAGMA page_size = 65536;");
         }},
        {"text kept as UTF-16",
         [=](Q folder, Q good, Q) {
             return rebuild(good, hive(folder), "PRAGMA encoding = 'UTF-16le';");
         }},
        {"vacuuming at every commit",
         [=](Q folder, Q good, Q) {
             return rebuild(good, hive(folder), "PRAGMA auto_vacuum = FULL;");
         }},
        {"vacuuming when asked",
         [=](Q folder, Q good, Q) {
             return rebuild(good, hive(folder), "PRAGMA auto_vacuum = INCREMENTAL;");
         }},
        {"bytes kept back in every page",
         [=](Q folder, Q good, Q) { return rebuild(good, hive(folder), "SELECT 1;", 32); }},
        {"a page cache size in the header",
         [=](Q folder, Q good, Q) {
             QByteArray bytes = readFile(good);
             if (bytes.size() < 100) {
                 return false;
             }
             bytes[48] = 0;
             bytes[49] = 0;
             bytes[50] = 0x10;
             bytes[51] = 0;
             return writeFile(hive(folder), bytes);
         }},
        {"a FIFO as the rollback journal",
         [=](Q folder, Q good, Q) {
             return QFile::copy(good, hive(folder)) &&
                    ::mkfifo(QFile::encodeName(hive(folder) + "-journal").constData(), 0644) == 0;
         }},
        {"a folder as the rollback journal",
         [=](Q folder, Q good, Q) {
             return QFile::copy(good, hive(folder)) && QDir().mkdir(hive(folder) + "-journal");
         }},
        {"a FIFO as the log",
         [=](Q folder, Q good, Q) {
             return QFile::copy(good, hive(folder)) &&
                    ::mkfifo(QFile::encodeName(hive(folder) + "-wal").constData(), 0644) == 0;
         }},
        {"a link to a file elsewhere as the log",
         [=](Q folder, Q good, Q scratch) {
             return QFile::copy(good, hive(folder)) &&
                    writeFile(scratch + "/victim", "someone else's file\n") &&
                    QFile::link(scratch + "/victim", hive(folder) + "-wal");
         }},
        {"a folder as the shared memory",
         [=](Q folder, Q good, Q) {
             return QFile::copy(good, hive(folder)) && QDir().mkdir(hive(folder) + "-shm");
         }},
        {"a device as the shared memory",
         [=](Q folder, Q good, Q) {
             return QFile::copy(good, hive(folder)) &&
                    QFile::link("/dev/zero", hive(folder) + "-shm");
         }},
        {"a log with changes that anyone may write",
         [=](Q folder, Q good, Q scratch) {
             return QFile::copy(good, hive(folder)) &&
                    plantedLog(good, scratch, hive(folder) + "-wal") &&
                    ::chmod(QFile::encodeName(hive(folder) + "-wal").constData(), 0666) == 0;
         }},
        {"a log with changes from another user, in a folder open to all",
         [=](Q folder, Q good, Q scratch) {
             const QByteArray wal = QFile::encodeName(hive(folder) + "-wal");
             return QFile::copy(good, hive(folder)) &&
                    plantedLog(good, scratch, hive(folder) + "-wal") &&
                    ::chmod(wal.constData(), 0644) == 0 &&
                    ::chown(wal.constData(), kNobody, kNogroup) == 0 &&
                    ::chmod(QFile::encodeName(folder).constData(), 01777) == 0;
         },
         Needs::Root},
    };
}

}  // namespace

class TestHostileHives : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachCommandRefusesEachHive_data();
    void eachCommandRefusesEachHive();
    void cleanupTestCase();

private:
    QTemporaryDir top_;
    QString good_;
    int cases_ = 0;
};

void TestHostileHives::initTestCase() {
    QVERIFY(top_.isValid());
    good_ = top_.filePath("good.db");
    QProcess make;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PACETUNE_REGISTRY", good_);
    make.setProcessEnvironment(env);
    make.start(PACETUNE_REG_PROGRAM, {"add", "HKLM\\Kept", "/v", "Old", "/d", "kept", "/f"});
    QVERIFY(make.waitForFinished(30000) && make.exitCode() == 0);
    QVERIFY(!QFile::exists(good_ + "-wal"));
    QVERIFY(writeFile(top_.filePath("in.reg"),
                      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Kept]\r\n\"Imported\"=\"1\"\r\n"));
    // Seeds are not needed: every case is made the same way each time.
    qInfo("no random seed: every hive is crafted the same way each run");
}

void TestHostileHives::eachCommandRefusesEachHive_data() {
    QTest::addColumn<int>("caseIndex");
    QTest::addColumn<int>("commandIndex");
    const QList<Case> all = cases();
    const QList<Command> each = commands();
    for (int c = 0; c < all.size(); ++c) {
        for (int m = 0; m < each.size(); ++m) {
            QTest::addRow("%s, %s", all[c].name, qPrintable(each[m].name)) << c << m;
        }
    }
}

void TestHostileHives::eachCommandRefusesEachHive() {
    QFETCH(int, caseIndex);
    QFETCH(int, commandIndex);
    const Case hostile = cases().at(caseIndex);
    const Command command = commands().at(commandIndex);
    if (hostile.needs == Needs::Root && ::geteuid() != 0) {
        QSKIP("only root can give a file to another user");
    }
    const QString base =
        top_.filePath(QStringLiteral("case%1-%2").arg(caseIndex).arg(commandIndex));
    const QString folder = base + "/hive";
    const QString scratch = base + "/scratch";
    const QString work = base + "/work";
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(scratch) && QDir().mkpath(work));
    QVERIFY2(hostile.setUp(folder, good_, scratch), "the hostile hive could not be made");
    QVERIFY(QFile::copy(top_.filePath("in.reg"), work + "/in.reg"));
    const QString hive = folder + "/registry.db";
    const QStringList before = fingerprint(folder);
    const QStringList scratchBefore = fingerprint(scratch);
    ++cases_;

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PACETUNE_REGISTRY", hive);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work);
    if (command.arguments) {
        process.start(PACETUNE_REG_PROGRAM, command.arguments(work));
    } else {
        process.start(SAVE_LOOP_PROGRAM, {hive, "1", "0", "1"});
    }
    const bool finished = process.waitForFinished(kCommandTimeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(finished, "the command was still running after 5 s");
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 1,
             qPrintable(QStringLiteral("exit code %1: %2 %3")
                            .arg(process.exitCode())
                            .arg(errors, QString::fromLocal8Bit(process.readAllStandardOutput()))));
    QVERIFY2(errors.contains(hive), qPrintable(errors));
    QVERIFY2(errors.size() < 1000, qPrintable(errors));
    QCOMPARE(fingerprint(folder), before);
    QCOMPARE(fingerprint(scratch), scratchBefore);
    QVERIFY(!QFile::exists(work + "/out.reg"));
}

void TestHostileHives::cleanupTestCase() {
    qInfo("%d hostile-hive cases run", cases_);
}

QTEST_GUILESS_MAIN(TestHostileHives)
#include "tst_hostilehives.moc"
