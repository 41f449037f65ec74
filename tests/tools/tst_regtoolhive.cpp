// SPDX-License-Identifier: MIT
#include "RegToolRun.h"
#include "TempHive.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

// pacetune-reg where it meets the hive's file: reading commands on a missing hive, exports
// aimed at the hive itself, the thorough check, and imports whose keys or names are at the edges.
namespace {

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}  // namespace

class TestRegToolHive : public QObject {
    Q_OBJECT

private slots:
    void readingCommandsCreateNoHive_data();
    void readingCommandsCreateNoHive();
    void exportNeverOverwritesTheHive_data();
    void exportNeverOverwritesTheHive();
    void checkReportsSoundAndDamagedHives();
    void brokenTreesAreDamage_data();
    void brokenTreesAreDamage();
    void filesAreNeverWrittenAtTheHiveSideNames_data();
    void filesAreNeverWrittenAtTheHiveSideNames();
    void exportAndQueryReadOneGeneration();
    void importErrorsKeepLongNamesShort();
    void importKeepsLoneSurrogatesApart();
    void fifoAtTheHivePathFailsAtOnce();
};

void TestRegToolHive::readingCommandsCreateNoHive_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("query root") << QStringList{"query", "HKLM"} << kNotFound;
    QTest::newRow("query /s") << QStringList{"query", "HKLM\\System", "/s"} << kNotFound;
    QTest::newRow("query value") << QStringList{"query", "HKLM\\A", "/v", "x"} << kNotFound;
    QTest::newRow("export") << QStringList{"export", "HKLM\\System", "OUT"} << kNotFound;
    QTest::newRow("check") << QStringList{"check"} << "ERROR: There is no registry hive at ";
}

void TestRegToolHive::readingCommandsCreateNoHive() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString hive = dir.filePath(QStringLiteral("not/yet/registry.db"));
    qputenv("PACETUNE_REGISTRY", QFile::encodeName(hive));
    arguments.replaceInStrings(QStringLiteral("OUT"), dir.filePath(QStringLiteral("out.reg")));
    const RegToolRun run = regTool(arguments);
    qunsetenv("PACETUNE_REGISTRY");
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
    QCOMPARE(filesIn(dir.path()), QStringList{});

    // Writing commands create it as before.
    qputenv("PACETUNE_REGISTRY", QFile::encodeName(hive));
    const RegToolRun add = regTool({"add", "HKLM\\A"});
    qunsetenv("PACETUNE_REGISTRY");
    QCOMPARE(add.out, kSuccess);
    QVERIFY(QFileInfo(hive).isFile());
}

void TestRegToolHive::exportNeverOverwritesTheHive_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("the hive") << "registry.db";
    QTest::newRow("a symlink to it") << "link.reg";
    QTest::newRow("a hard link to it") << "hard.reg";
    QTest::newRow("the same path spelled otherwise") << "./sub/../registry.db";
}

void TestRegToolHive::exportNeverOverwritesTheHive() {
    QFETCH(QString, target);
    TempHive hive;
    hive.setString(QStringLiteral("Keep"), QStringLiteral("v"), QStringLiteral("1"));
    const QString folder = hive.dirPath();
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(hive.path(), folder + QStringLiteral("/link.reg")));
    QCOMPARE(::link(QFile::encodeName(hive.path()).constData(),
                    QFile::encodeName(folder + QStringLiteral("/hard.reg")).constData()),
             0);
    const QByteArray before = hive.fileBytes();

    const RegToolRun run =
        regTool({"export", "HKLM\\Keep", folder + QLatin1Char('/') + target, "/y"});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("is the registry hive itself")) &&
                 run.err.contains(QStringLiteral("Nothing was exported.")),
             qPrintable(run.err));
    QCOMPARE(hive.fileBytes(), before);
    QCOMPARE(hive.stringAt(QStringLiteral("Keep"), QStringLiteral("v")), QStringLiteral("1"));
    QVERIFY(QFileInfo(folder + QStringLiteral("/link.reg")).isSymLink());

    // Any other file is written as usual.
    QCOMPARE(regTool({"export", "HKLM\\Keep", folder + QStringLiteral("/out.reg")}).out, kSuccess);
}

void TestRegToolHive::checkReportsSoundAndDamagedHives() {
    TempHive hive;
    hive.setString(QStringLiteral("Soft\\Alpha"), QStringLiteral("v"), QStringLiteral("1"));
    RegToolRun run = regTool({"check"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("The registry hive %1 is sound.\n").arg(hive.path()));
    QCOMPARE(run.code, 0);

    // A key whose parent row is gone: every page is sound, the tree is not.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(hive.path()).constData(), &db), SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(db, "INSERT INTO keys (id, parent, name, folded) VALUES (900, 777, 'x', 'X')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    run = regTool({"check"});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("ERROR: The configuration registry database is "
                                               "corrupt. ")) &&
                 run.err.contains(QStringLiteral("key 900 belongs to the missing key 777")),
             qPrintable(run.err));
}

void TestRegToolHive::brokenTreesAreDamage_data() {
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<QString>("found");
    QTest::newRow("a key that is its own parent")
        << QByteArray("UPDATE keys SET parent = id WHERE name = 'B'") << "key 7 is its own parent";
    QTest::newRow("keys in a circle cut off from the roots")
        << QByteArray("UPDATE keys SET parent = 7 WHERE name = 'A'")
        << "key 6 is cut off from the root keys";
    QTest::newRow("a backslash in a name")
        << QByteArray("UPDATE keys SET name = 'A\\B', folded = 'A\\B' WHERE name = 'A'")
        << "key 6 has a backslash in its name";
    QTest::newRow("a folded form that is not the name's")
        << QByteArray("UPDATE keys SET folded = 'Z' WHERE name = 'A'")
        << "key 6 is stored under a folded name that is not its name's";
    QTest::newRow("a value's folded form that is not the name's")
        << QByteArray("UPDATE vals SET folded = 'Z'")
        << "a value of key 7 is stored under a folded name that is not its name's";
    QTest::newRow("a name of 256 characters")
        << QByteArray(
               "UPDATE keys SET name = printf('%.256c', 'a'), folded = printf('%.256c', 'A') "
               "WHERE name = 'A'")
        << "key 6 has a name longer than 255 characters";
    QTest::newRow("a renamed root key")
        << QByteArray(
               "UPDATE keys SET name = 'HKEY_ELSEWHERE', folded = 'HKEY_ELSEWHERE' "
               "WHERE id = 3")
        << "root key 3 is named 'HKEY_ELSEWHERE'";
    QTest::newRow("a sixth root key")
        << QByteArray(
               "INSERT INTO keys (parent, name, folded) VALUES (NULL, 'HKEY_SIX', "
               "'HKEY_SIX')")
        << "key 8 is a root key beyond the five";
}

// A saved tree whose rows break the hive's rules, though every page is sound: check finds it,
// and restore takes nothing of it.
void TestRegToolHive::brokenTreesAreDamage() {
    QFETCH(QByteArray, damage);
    QFETCH(QString, found);
    TempHive hive;
    hive.setString(QStringLiteral("Src\\A\\B"), QStringLiteral("v"), QStringLiteral("saved"));
    hive.setString(QStringLiteral("Dst"), QStringLiteral("v"), QStringLiteral("kept"));
    const QString saved = hive.dirPath() + QStringLiteral("/saved.db");
    QCOMPARE(regTool({"save", "HKLM\\Src", saved}).out, kSuccess);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(saved).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_close(db), SQLITE_OK);

    const RegToolRun check = regTool({"--hive", saved, "check"});
    QCOMPARE(check.code, 1);
    QVERIFY2(check.err.contains(found), qPrintable(check.err));
    const RegToolRun restore = regTool({"restore", "HKLM\\Dst", saved});
    QCOMPARE(restore.code, 1);
    QVERIFY2(restore.err.contains(found) &&
                 restore.err.endsWith(QStringLiteral("Nothing was restored.\n")),
             qPrintable(restore.err));
    QCOMPARE(hive.stringAt(QStringLiteral("Dst"), QStringLiteral("v")), QStringLiteral("kept"));
}

void TestRegToolHive::filesAreNeverWrittenAtTheHiveSideNames_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    for (const char* command : {"save", "export"}) {
        for (const char* target : {"registry.db-journal", "registry.db-wal", "registry.db-shm",
                                   "sub/../registry.db-journal", "link-to-journal"}) {
            QTest::addRow("%s %s", command, target) << command << target;
        }
    }
}

// SQLite takes a file at one of these names for the hive's own, and may delete it or read it
// as part of the hive.
void TestRegToolHive::filesAreNeverWrittenAtTheHiveSideNames() {
    QFETCH(QString, command);
    QFETCH(QString, target);
    TempHive hive;
    hive.setString(QStringLiteral("Keep"), QStringLiteral("v"), QStringLiteral("1"));
    const QString folder = hive.dirPath();
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(QStringLiteral("registry.db-journal"),
                        folder + QStringLiteral("/link-to-journal")));
    const QStringList before = filesIn(folder);

    const RegToolRun run =
        regTool({command, "HKLM\\Keep", folder + QLatin1Char('/') + target, "/y"});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("registry hive")), qPrintable(run.err));
    QCOMPARE(filesIn(folder), before);
    QCOMPARE(hive.stringAt(QStringLiteral("Keep"), QStringLiteral("v")), QStringLiteral("1"));
}

void TestRegToolHive::exportAndQueryReadOneGeneration() {
    // While imports replace a whole tree, each export and each listing shows one generation
    // of it in full, never a mix and never a failure.
    TempHive hive;
    constexpr int kKeys = 40;
    for (const char* generation : {"A", "B"}) {
        QByteArray text = "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Gen]\r\n\r\n";
        for (int i = 0; i < kKeys; ++i) {
            text += QStringLiteral("[HKEY_LOCAL_MACHINE\\Gen\\K%1]\r\n\"v\"=\"%2\"\r\n\r\n")
                        .arg(i, 2, 10, QLatin1Char('0'))
                        .arg(QLatin1String(generation))
                        .toLatin1();
        }
        QVERIFY(writeFile(hive.dirPath() + QStringLiteral("/gen%1.reg").arg(generation), text));
    }
    QCOMPARE(regTool({"import", hive.dirPath() + QStringLiteral("/genA.reg")}).out, kSuccess);

    QProcess importer;
    importer.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do "
                                   "\"$0\" import \"$1/genB.reg\" && \"$0\" import "
                                   "\"$1/genA.reg\" || exit 1; done"),
                    QStringLiteral(PACETUNE_REG_PROGRAM), hive.dirPath()});
    QVERIFY(importer.waitForStarted());
    const QString out = hive.dirPath() + QStringLiteral("/out.reg");
    int rounds = 0;
    while (importer.state() != QProcess::NotRunning || rounds < 3) {
        ++rounds;
        const RegToolRun exported = regTool({"export", "HKLM\\Gen", out, "/y"});
        QCOMPARE(exported.err, QString());
        const QByteArray bytes = readFile(out);
        // UTF-16LE after a byte order mark.
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        const qsizetype a = text.count(QStringLiteral("\"v\"=\"A\""));
        const qsizetype b = text.count(QStringLiteral("\"v\"=\"B\""));
        QVERIFY2((a == kKeys && b == 0) || (a == 0 && b == kKeys),
                 qPrintable(QStringLiteral("%1 A and %2 B").arg(a).arg(b)));
        const RegToolRun listed = regTool({"query", "HKLM\\Gen", "/s"});
        QCOMPARE(listed.err, QString());
        const qsizetype la = listed.out.count(QStringLiteral("REG_SZ    A"));
        const qsizetype lb = listed.out.count(QStringLiteral("REG_SZ    B"));
        QVERIFY2((la == kKeys && lb == 0) || (la == 0 && lb == kKeys),
                 qPrintable(QStringLiteral("%1 A and %2 B").arg(la).arg(lb)));
        if (rounds > 200) {
            break;
        }
    }
    QVERIFY(importer.waitForFinished(60000));
    QCOMPARE(importer.exitCode(), 0);
}

void TestRegToolHive::importErrorsKeepLongNamesShort() {
    TempHive hive;
    const QString name(200, QLatin1Char('n'));
    const QString deep = QStringList(600, name).join(QLatin1Char('\\'));
    const QString file = hive.dirPath() + QStringLiteral("/deep.reg");
    QVERIFY(writeFile(file, "REGEDIT4\r\n\r\n[HKLM\\" + deep.toLatin1() + "]\r\n\"v\"=\"1\"\r\n"));
    const RegToolRun run = regTool({"import", file});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("at most 512 levels")) &&
                 run.err.contains(QStringLiteral("Nothing was imported.")),
             qPrintable(run.err.left(2000)));
    QVERIFY2(run.err.size() < 1000, qPrintable(run.err.left(2000)));
    QVERIFY(run.err.contains(QStringLiteral("(%1 characters)").arg(deep.size() + 19)));
}

void TestRegToolHive::importKeepsLoneSurrogatesApart() {
    TempHive hive;
    const QString high = QStringLiteral("n") + QChar(0xD800);
    const QString low = QStringLiteral("n") + QChar(0xDC00);
    const QString file = hive.dirPath() + QStringLiteral("/names.reg");
    QVERIFY(writeFile(file, utf16File(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                                     "[HKEY_LOCAL_MACHINE\\Names]\r\n"
                                                     "\"%1\"=\"high\"\r\n\"%2\"=\"low\"\r\n")
                                          .arg(high, low))));
    const RegToolRun run = regTool({"import", file});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(hive.valueNames(QStringLiteral("Names")), (QStringList{high, low}));
    QCOMPARE(hive.stringAt(QStringLiteral("Names"), high), QStringLiteral("high"));
    QCOMPARE(hive.stringAt(QStringLiteral("Names"), low), QStringLiteral("low"));
}

void TestRegToolHive::fifoAtTheHivePathFailsAtOnce() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("registry.db"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    qputenv("PACETUNE_REGISTRY", QFile::encodeName(fifo));
    const RegToolRun run = regTool({"query", "HKLM"});
    qunsetenv("PACETUNE_REGISTRY");
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("is not a regular file")), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestRegToolHive)
#include "tst_regtoolhive.moc"
