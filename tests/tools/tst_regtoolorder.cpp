// SPDX-License-Identifier: MIT
// A key's values come in the order they were made, as on Windows: through enumValue by index,
// in query's listing and in export's file, after values are written again, deleted and made
// again, copied, saved and restored, and imported. A hive of the first format, which kept no
// such order, reads by name, is never changed by reading, and is converted by its first write.
#include "RegToolRun.h"
#include "TempHive.h"
#include "TestFiles.h"

#include <QtTest>

#include <sqlite3.h>

using namespace platform;

namespace {

// The value names in the listing query prints of one key ("(Default)" for the default value).
QStringList listedNames(const QString& out) {
    QStringList names;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("    "))) {
            names.append(line.mid(4, line.indexOf(QLatin1String("    "), 4) - 4));
        }
    }
    return names;
}

// The value names of the first key in an export's file, in the order it writes them.
QStringList exportedNames(const QByteArray& file) {
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(file.constData() + 2),
                                            (file.size() - 2) / 2);
    QStringList names;
    int keys = 0;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1Char('['))) {
            ++keys;
        } else if (keys == 1 && line.startsWith(QLatin1String("@="))) {
            names.append(QStringLiteral("(Default)"));
        } else if (keys == 1 && line.startsWith(QLatin1Char('"'))) {
            names.append(line.mid(1, line.indexOf(QLatin1String("\"="), 1) - 1));
        }
    }
    return names;
}

// The names enumValue gives at each index, asked in an order that meets every way an
// enumeration goes on: from the start, the next index, the same again, and back.
void checkEnumeration(Registry& registry, const QString& path, const QStringList& expected) {
    RegKey key = 0;
    QCOMPARE(registry.openKey(kHkeyLocalMachine, path, 0, kKeyRead, &key), kErrorSuccess);
    const auto nameAt = [&](int index) {
        QString name;
        const RegStatus status = registry.enumValue(key, std::uint32_t(index), &name, nullptr);
        return status == kErrorSuccess ? name : QStringLiteral("status %1").arg(status);
    };
    QStringList inTurn;
    for (int index = 0; index < expected.size(); ++index) {
        inTurn.append(nameAt(index));
    }
    QCOMPARE(inTurn, expected);
    const int last = int(expected.size()) - 1;
    for (const int index : {last, last, 0, 1, last}) {
        if (index >= 0) {
            QCOMPARE(nameAt(index), expected.at(index));
        }
    }
    QString name;
    QCOMPARE(registry.enumValue(key, std::uint32_t(expected.size()), &name, nullptr),
             kErrorNoMoreItems);
    registry.closeKey(key);
}

// Runs pacetune-reg, expecting success.
void run(const QStringList& arguments) {
    const RegToolRun done = regTool(arguments);
    QVERIFY2(done.code == 0, qPrintable(arguments.join(QLatin1Char(' ')) + ": " + done.err));
}

// The tables of a hive as the first format made them, exactly.
constexpr char kFirstFormatTables[] = R"sql(
CREATE TABLE keys (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    denied INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX keys_children ON keys (parent, folded);
CREATE TABLE vals (
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (key, folded)
) WITHOUT ROWID;
INSERT INTO keys (id, parent, name, folded) VALUES
    (1, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),
    (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
    (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
    (4, NULL, 'HKEY_USERS', 'HKEY_USERS'),
    (5, NULL, 'HKEY_CURRENT_CONFIG', 'HKEY_CURRENT_CONFIG');
INSERT INTO keys (id, parent, name, folded) VALUES (6, 3, 'Old', 'OLD');
INSERT INTO vals VALUES (6, 'b', 'B', 1, x'31000000'), (6, 'C', 'C', 1, x'32000000'),
    (6, 'a', 'A', 1, x'33000000');
PRAGMA application_id = 1347703367;
PRAGMA user_version = 1;
)sql";

// A hive of the first format at path, as an older pacetune left it: HKLM\Old holds b, C and a.
bool writeFirstFormatHive(const QString& path) {
    sqlite3* db = nullptr;
    bool made =
        sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA page_size = 4096", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, kFirstFormatTables, nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(db) == SQLITE_OK && made;
}

// The format a hive file says it has, or -1.
int formatOf(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int format = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        format = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return format;
}

const QStringList kByName = {"a", "b", "C"};

}  // namespace

class TestRegToolOrder : public QObject {
    Q_OBJECT

private slots:
    void valuesComeInTheOrderTheyWereMade_data();
    void valuesComeInTheOrderTheyWereMade();
    void firstFormatHiveIsReadByNameWithoutChange();
    void firstFormatHiveIsConvertedByItsFirstWrite();
    void conversionTakenBackLeavesTheFileReadable();
};

void TestRegToolOrder::valuesComeInTheOrderTheyWereMade_data() {
    // Each row starts from HKLM\O holding b, C and a, made in that order, and HKLM\O\Sub holding
    // z then y; @SAVED names a file for save, @REG one holding regFile.
    QTest::addColumn<QList<QStringList>>("steps");
    QTest::addColumn<QByteArray>("regFile");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("names");
    using Steps = QList<QStringList>;
    QTest::newRow("made") << Steps{} << QByteArray() << "O" << QStringList{"b", "C", "a"};
    QTest::newRow("written again keeps its place")
        << Steps{{"add", "HKLM\\O", "/v", "b", "/d", "9", "/f"}} << QByteArray() << "O"
        << QStringList{"b", "C", "a"};
    QTest::newRow("written again in another case and type")
        << Steps{{"add", "HKLM\\O", "/v", "A", "/t", "REG_DWORD", "/d", "5", "/f"}} << QByteArray()
        << "O" << QStringList{"b", "C", "a"};
    QTest::newRow("deleted and made again goes last")
        << Steps{{"delete", "HKLM\\O", "/v", "b", "/f"}, {"add", "HKLM\\O", "/v", "b", "/f"}}
        << QByteArray() << "O" << QStringList{"C", "a", "b"};
    QTest::newRow("the last deleted and made again")
        << Steps{{"delete", "HKLM\\O", "/v", "a", "/f"}, {"add", "HKLM\\O", "/v", "a", "/f"}}
        << QByteArray() << "O" << QStringList{"b", "C", "a"};
    QTest::newRow("a new value goes last")
        << Steps{{"add", "HKLM\\O", "/v", "0", "/f"}} << QByteArray() << "O"
        << QStringList{"b", "C", "a", "0"};
    QTest::newRow("the default value made last")
        << Steps{{"add", "HKLM\\O", "/ve", "/d", "x", "/f"}} << QByteArray() << "O"
        << QStringList{"b", "C", "a", "(Default)"};
    QTest::newRow("copy into a new key") << Steps{{"copy", "HKLM\\O", "HKLM\\P", "/f"}}
                                         << QByteArray() << "P" << QStringList{"b", "C", "a"};
    QTest::newRow("copy /s into a new tree") << Steps{{"copy", "HKLM\\O", "HKLM\\P", "/s", "/f"}}
                                             << QByteArray() << "P\\Sub" << QStringList{"z", "y"};
    QTest::newRow("copy after the values a key holds")
        << Steps{{"add", "HKLM\\P", "/v", "a", "/d", "old", "/f"},
                 {"add", "HKLM\\P", "/v", "q", "/f"},
                 {"copy", "HKLM\\O", "HKLM\\P", "/f"}}
        << QByteArray() << "P" << QStringList{"a", "q", "b", "C"};
    QTest::newRow("copy /s after the values a tree holds")
        << Steps{{"add", "HKLM\\P\\Sub", "/v", "y", "/d", "old", "/f"},
                 {"copy", "HKLM\\O", "HKLM\\P", "/s", "/f"}}
        << QByteArray() << "P\\Sub" << QStringList{"y", "z"};
    QTest::newRow("save and restore into a new key")
        << Steps{{"save", "HKLM\\O", "@SAVED"}, {"restore", "HKLM\\R", "@SAVED"}} << QByteArray()
        << "R" << QStringList{"b", "C", "a"};
    QTest::newRow("save and restore, the key below")
        << Steps{{"save", "HKLM\\O", "@SAVED"}, {"restore", "HKLM\\R", "@SAVED"}} << QByteArray()
        << "R\\Sub" << QStringList{"z", "y"};
    QTest::newRow("save and restore over the key")
        << Steps{{"save", "HKLM\\O", "@SAVED"},
                 {"delete", "HKLM\\O", "/v", "b", "/f"},
                 {"add", "HKLM\\O", "/v", "b", "/f"},
                 {"restore", "HKLM\\O", "@SAVED"}}
        << QByteArray() << "O" << QStringList{"b", "C", "a"};
    QTest::newRow("import in the order of the file")
        << Steps{{"import", "@REG"}}
        << utf16File(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                    "[HKEY_LOCAL_MACHINE\\I]\r\n\"m\"=\"1\"\r\n\"Z\"=\"2\"\r\n"
                                    "@=\"3\"\r\n\"b\"=\"4\"\r\n\"m\"=\"5\"\r\n"))
        << "I" << QStringList{"m", "Z", "(Default)", "b"};
}

void TestRegToolOrder::valuesComeInTheOrderTheyWereMade() {
    QFETCH(QList<QStringList>, steps);
    QFETCH(QByteArray, regFile);
    QFETCH(QString, key);
    QFETCH(QStringList, names);
    TempHive hive;
    for (const char* name : {"b", "C", "a"}) {
        run({"add", "HKLM\\O", "/v", name, "/d", "1", "/f"});
    }
    for (const char* name : {"z", "y"}) {
        run({"add", "HKLM\\O\\Sub", "/v", name, "/f"});
    }
    const QString saved = hive.dirPath() + QStringLiteral("/saved.hive");
    const QString reg = hive.dirPath() + QStringLiteral("/in.reg");
    QVERIFY(writeFile(reg, regFile));
    for (QStringList step : steps) {
        step.replaceInStrings(QStringLiteral("@SAVED"), saved);
        step.replaceInStrings(QStringLiteral("@REG"), reg);
        run(step);
    }

    const RegToolRun query = regTool({"query", "HKLM\\" + key});
    QCOMPARE(query.code, 0);
    QCOMPARE(listedNames(query.out), names);
    const QString out = hive.dirPath() + QStringLiteral("/out.reg");
    run({"export", "HKLM\\" + key, out});
    QCOMPARE(exportedNames(readFile(out)), names);
    checkEnumeration(hive.registry(), key,
                     QStringList(names).replaceInStrings(QStringLiteral("(Default)"), QString()));
}

void TestRegToolOrder::firstFormatHiveIsReadByNameWithoutChange() {
    TempHive hive;
    const QString old = hive.dirPath() + QStringLiteral("/old.hive");
    QVERIFY(writeFirstFormatHive(old));
    const QByteArray before = readFile(old);

    // Read as a saved hive, and restored from as a backup: by name, and left as it was.
    RegToolRun query = regTool({"--hive", old, "query", "HKLM\\Old"});
    QCOMPARE(query.err, QString());
    QCOMPARE(listedNames(query.out), kByName);
    const QString out = hive.dirPath() + QStringLiteral("/out.reg");
    run({"--hive", old, "export", "HKLM\\Old", out});
    QCOMPARE(exportedNames(readFile(out)), kByName);
    run({"restore", "HKLM\\Back", old});
    QCOMPARE(readFile(old), before);
    QCOMPARE(formatOf(old), 1);

    // The copy restored (the saved root's keys go below the key restored) goes on in the order
    // it was read; new values follow.
    run({"add", "HKLM\\Back\\Old", "/v", "New", "/f"});
    query = regTool({"query", "HKLM\\Back\\Old"});
    QCOMPARE(listedNames(query.out), kByName + QStringList{"New"});
}

void TestRegToolOrder::firstFormatHiveIsConvertedByItsFirstWrite() {
    TempHive hive;
    QVERIFY(writeFirstFormatHive(hive.path()));

    RegToolRun query = regTool({"query", "HKLM\\Old"});
    QCOMPARE(query.err, QString());
    QCOMPARE(listedNames(query.out), kByName);
    checkEnumeration(hive.registry(), QStringLiteral("Old"), kByName);
    QCOMPARE(formatOf(hive.path()), 1);

    run({"add", "HKLM\\Old", "/v", "New", "/f"});
    QCOMPARE(formatOf(hive.path()), 2);
    query = regTool({"query", "HKLM\\Old"});
    QCOMPARE(listedNames(query.out), kByName + QStringList{"New"});
    checkEnumeration(hive.registry(), QStringLiteral("Old"), kByName + QStringList{"New"});

    // From now on in the order they are made, and the converted file is a sound hive.
    run({"delete", "HKLM\\Old", "/v", "a", "/f"});
    run({"add", "HKLM\\Old", "/v", "a", "/f"});
    query = regTool({"query", "HKLM\\Old"});
    QCOMPARE(listedNames(query.out), (QStringList{"b", "C", "New", "a"}));
    const RegToolRun check = regTool({"check"});
    QCOMPARE(check.err, QString());
    QCOMPARE(check.code, 0);
}

void TestRegToolOrder::conversionTakenBackLeavesTheFileReadable() {
    // A write refused inside its transaction takes the conversion back with it; the values
    // still read, by name, from the file as it was.
    TempHive hive;
    QVERIFY(writeFirstFormatHive(hive.path()));
    HiveRegistry& registry = hive.registry();
    registry.limitValueSize(4);
    RegKey key = 0;
    QCOMPARE(registry.openKey(kHkeyLocalMachine, QStringLiteral("Old"), 0, kKeyAllAccess, &key),
             kErrorSuccess);
    QCOMPARE(
        registry.setValue(key, QStringLiteral("Big"), RegValue{kRegBinary, QByteArray(8, 'x')}),
        kErrorInvalidParameter);
    QCOMPARE(formatOf(hive.path()), 1);
    checkEnumeration(registry, QStringLiteral("Old"), kByName);

    QCOMPARE(registry.setValue(key, QStringLiteral("Small"), RegValue{kRegBinary, "xy"}),
             kErrorSuccess);
    registry.closeKey(key);
    QCOMPARE(formatOf(hive.path()), 2);
    checkEnumeration(registry, QStringLiteral("Old"), kByName + QStringList{"Small"});
}

QTEST_GUILESS_MAIN(TestRegToolOrder)
#include "tst_regtoolorder.moc"
