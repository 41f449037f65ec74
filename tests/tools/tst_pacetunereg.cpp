// SPDX-License-Identifier: MIT
#include "RegToolRun.h"
#include "TempHive.h"
#include "TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <sqlite3.h>

using namespace platform;

Q_DECLARE_METATYPE(platform::RegValue)

namespace {

const QString kStack = QStringLiteral("System\\CurrentControlSet\\Services\\VxD\\MSTCP");
const QString kUnanswered = QStringLiteral(
    "ERROR: No answer came on standard input, so nothing was changed. Add /f to go ahead without "
    "the question.\n");
const QStringList kCommands = {"query",  "add",  "delete",  "copy", "compare", "export",
                               "import", "save", "restore", "deny", "allow"};
const QString kUnansweredFile = QStringLiteral(
    "ERROR: No answer came on standard input, so nothing was changed. Add /y to go ahead without "
    "the question.\n");

RegValue sz(const QString& text) {
    return RegValue{kRegSz, encodeRegString(text)};
}

RegValue dword(quint32 number) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(number, bytes.data());
    return RegValue{kRegDword, bytes};
}

// Runs SQL on the hive file with SQLite itself, to make trees the hive would refuse to make.
bool runSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The text of such a file; empty when it is not one.
QString utf16Text(const QByteArray& bytes) {
    if (!bytes.startsWith("\xff\xfe") || bytes.size() % 2 != 0) {
        return QString();
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                              (bytes.size() - 2) / 2);
}

// "name\name\..." with the given number of levels.
QString chain(int levels, const QString& name) {
    return QStringList(levels, name).join(QLatin1Char('\\'));
}

RegValue multi(const QStringList& parts) {
    QByteArray data;
    for (const QString& part : parts) {
        data += encodeRegString(part);
    }
    return RegValue{kRegMultiSz, data + QByteArray(2, '\0')};
}

// Every key below path with all its values, for comparing whole trees.
QStringList dumpTree(TempHive& hive, const QString& path) {
    QStringList lines;
    RegKey key = 0;
    if (hive.registry().openKey(kHkeyLocalMachine, path, 0, kKeyRead, &key) != kErrorSuccess) {
        return lines;
    }
    lines.append(QLatin1Char('[') + path + QLatin1Char(']'));
    for (std::uint32_t index = 0;; ++index) {
        QString name;
        RegValue value;
        if (hive.registry().enumValue(key, index, &name, &value) != kErrorSuccess) {
            break;
        }
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(name)
                         .arg(value.type)
                         .arg(QString::fromLatin1(value.data.toHex())));
    }
    hive.registry().closeKey(key);
    for (const QString& sub : hive.subKeys(path)) {
        lines += dumpTree(hive, path + QLatin1Char('\\') + sub);
    }
    return lines;
}

}  // namespace

class TestPacetuneReg : public QObject {
    Q_OBJECT

private slots:
    void helpNeedsNoHive_data();
    void helpNeedsNoHive();
    void commandHelpTellsThatCommand_data();
    void commandHelpTellsThatCommand();
    void versionIsTheProjects();
    void helpWordsAreOrdinaryData_data();
    void helpWordsAreOrdinaryData();
    void helpWithMoreArguments_data();
    void helpWithMoreArguments();
    void queryShowsKeyValuesAndSubKeys();
    void queryListsAKeyAsRegDoes_data();
    void queryListsAKeyAsRegDoes();
    void queryOneValue_data();
    void queryOneValue();
    void querySearches_data();
    void querySearches();
    void registryViewsChangeNothing();
    void addWritesEachType_data();
    void addWritesEachType();
    void addCreatesAnEmptyKey();
    void overwritingAsksFirst_data();
    void overwritingAsksFirst();
    void deletingAsksFirst_data();
    void deletingAsksFirst();
    void deleteValueValuesAndKey();
    void exportWritesTheFormatRegeditWrites_data();
    void exportWritesTheFormatRegeditWrites();
    void regedit4FileImportsAsExportWritesIt();
    void exportWritesEachValueAsRegeditDoes_data();
    void exportWritesEachValueAsRegeditDoes();
    void exportRoundTripsEveryValueExactly_data();
    void exportRoundTripsEveryValueExactly();
    void importAppliesDeletionsAndFileForms_data();
    void importAppliesDeletionsAndFileForms();
    void importReadsWhatRegeditReads_data();
    void importReadsWhatRegeditReads();
    void importReadsTheWindows31Form();
    void importReadsStringsOfEachFormat_data();
    void importReadsStringsOfEachFormat();
    void badImportFileChangesNothing_data();
    void badImportFileChangesNothing();
    void importRefusedMidwayChangesNothing();
    void importFindsKeysInAnyOrder_data();
    void importFindsKeysInAnyOrder();
    void importRefusesBelowADeniedKeyItWalkedThrough();
    void denyAndAllow();
    void treesStopAt512Levels();
    void deeperHandMadeTreeIsRefusedWithoutCrashing();
    void badCommandLinesTouchNoHive_data();
    void badCommandLinesTouchNoHive();
    void brokenHiveIsReportedAndKept_data();
    void brokenHiveIsReportedAndKept();
    void typesShowAsRegShowsThem_data();
    void typesShowAsRegShowsThem();
    void badMultiStringsAreRefused_data();
    void badMultiStringsAreRefused();
    void exportOntoAFileAsksFirst_data();
    void exportOntoAFileAsksFirst();
    void syntaxErrorsNameTheCommandsHelp_data();
    void syntaxErrorsNameTheCommandsHelp();
    void unsupportedCommandsAndComputersAreRefused_data();
    void unsupportedCommandsAndComputersAreRefused();
    void copyCopiesValuesAndTrees_data();
    void copyCopiesValuesAndTrees();
    void copyComesToWhatCopyingKeyByKeyGives_data();
    void copyComesToWhatCopyingKeyByKeyGives();
    void compareShowsEachDifference_data();
    void compareShowsEachDifference();
    void saveWritesAHiveOfItsOwn();
    void saveOntoAFileAsksFirst_data();
    void saveOntoAFileAsksFirst();
    void saveRefusesWhatItCannotSave_data();
    void saveRefusesWhatItCannotSave();
    void restoreReplacesTheKey_data();
    void restoreReplacesTheKey();
    void badSavedFilesChangeNothing_data();
    void badSavedFilesChangeNothing();
    void savedTreeComesBackIdentical();
};

void TestPacetuneReg::helpNeedsNoHive_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("/?") << QStringList{"/?"};
    QTest::newRow("help") << QStringList{"help"};
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("/H") << QStringList{"/H"};
}

void TestPacetuneReg::helpNeedsNoHive() {
    QFETCH(QStringList, arguments);
    TempHive hive;
    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QString());
    for (const char* line :
         {"pacetune-reg query KEY [/v NAME | /ve] [/s]", "pacetune-reg query KEY /f DATA",
          "pacetune-reg add KEY", "pacetune-reg delete KEY", "pacetune-reg export KEY FILE [/y]",
          "pacetune-reg import FILE", "pacetune-reg copy KEY1 KEY2 [/s] [/f]",
          "pacetune-reg compare KEY1 KEY2 [/v NAME | /ve] [/s] [/oa | /od | /os | /on]",
          "pacetune-reg save KEY FILE [/y]", "pacetune-reg restore KEY FILE",
          "pacetune-reg deny KEY", "pacetune-reg allow KEY", "pacetune-reg --hive FILE COMMAND",
          "pacetune-reg --version", "load and unload are not supported",
          "Where pacetune-reg differs from reg.exe on purpose:", "/reg:32 and /reg:64"}) {
        QVERIFY2(run.out.contains(QLatin1String(line)), line);
    }
    QVERIFY(run.out.contains(hive.path()));
    QVERIFY(!QFileInfo::exists(hive.path()));
}

void TestPacetuneReg::commandHelpTellsThatCommand_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command");
    for (const QString& command : kCommands) {
        QTest::addRow("%s /?", qPrintable(command)) << QStringList{command, "/?"} << command;
    }
    QTest::newRow("QUERY -?") << QStringList{"QUERY", "-?"} << "query";
    QTest::newRow("export --help") << QStringList{"export", "--help"} << "export";
    QTest::newRow("add help") << QStringList{"add", "help"} << "add";
    QTest::newRow("query /h") << QStringList{"query", "/h"} << "query";
    QTest::newRow("copy -H") << QStringList{"copy", "-H"} << "copy";
    QTest::newRow("export /H") << QStringList{"export", "/H"} << "export";
}

void TestPacetuneReg::helpWithMoreArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    // reg.exe's copy shows its help for /? alone; its export takes KEY and FILE first.
    QTest::newRow("copy /? /f") << QStringList{"copy", "/?", "/f"} << 1
                                << "ERROR: Invalid syntax. copy takes nothing after /?.\n"
                                   "Type \"pacetune-reg copy /?\" for usage.\n";
    QTest::newRow("copy /? /s") << QStringList{"copy", "/?", "/s"} << 1
                                << "ERROR: Invalid syntax. copy takes nothing after /?.\n"
                                   "Type \"pacetune-reg copy /?\" for usage.\n";
    QTest::newRow("query /? /s") << QStringList{"query", "/?", "/s"} << 0 << QString();
    const QString exportOrder = QStringLiteral(
        "ERROR: Invalid syntax. export takes KEY and FILE before its options.\n"
        "Type \"pacetune-reg export /?\" for usage.\n");
    QTest::newRow("export /y KEY FILE")
        << QStringList{"export", "/y", "HKLM\\A", "out.reg"} << 1 << exportOrder;
    QTest::newRow("export KEY /y FILE")
        << QStringList{"export", "HKLM\\A", "/y", "out.reg"} << 1 << exportOrder;
}

void TestPacetuneReg::helpWithMoreArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, err);
    TempHive hive;
    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.err, err);
    QCOMPARE(run.code, code);
    QCOMPARE(run.out.isEmpty(), code != 0);
    QVERIFY(!QFileInfo::exists(hive.path()));
}

void TestPacetuneReg::commandHelpTellsThatCommand() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);
    TempHive hive;
    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.startsWith("pacetune-reg " + command + " "), qPrintable(run.out));
    for (const QString& other : kCommands) {
        QCOMPARE(run.out.contains("pacetune-reg " + other + " "), other == command);
    }
    QVERIFY(!QFileInfo::exists(hive.path()));
}

void TestPacetuneReg::versionIsTheProjects() {
    TempHive hive;
    const RegToolRun run = regTool({"--version"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("pacetune-reg " PACETUNE_VERSION "\n"));
    QVERIFY2(QRegularExpression(QStringLiteral("^pacetune-reg \\d+\\.\\d+\\.\\d+\n$"))
                 .match(run.out)
                 .hasMatch(),
             qPrintable(run.out));
    QVERIFY(!QFileInfo::exists(hive.path()));
}

void TestPacetuneReg::helpWordsAreOrdinaryData_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("data help") << QStringList{"add", "HKLM\\X", "/v", "Note", "/d", "help", "/f"}
                               << "X"
                               << "Note"
                               << "help";
    QTest::newRow("value named Help")
        << QStringList{"add", "HKLM\\A", "/v", "Help", "/d", "1"} << "A"
        << "Help"
        << "1";
    QTest::newRow("data /?") << QStringList{"add", "HKLM\\A", "/v", "Q", "/d", "/?"} << "A"
                             << "Q"
                             << "/?";
    QTest::newRow("name --help, data -h")
        << QStringList{"add", "HKLM\\A", "/v", "--help", "/d", "-h"} << "A"
        << "--help"
        << "-h";
    QTest::newRow("key named help")
        << QStringList{"add", "HKLM\\help", "/ve", "/d", "-?"} << "help" << QString() << "-?";
}

void TestPacetuneReg::helpWordsAreOrdinaryData() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, text);
    TempHive hive;
    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(run.code, 0);
    QCOMPARE(hive.stringAt(key, name), text);
}

void TestPacetuneReg::queryShowsKeyValuesAndSubKeys() {
    TempHive hive;
    hive.setString(kStack, QStringLiteral("DefaultRcvWindow"), QStringLiteral("2144"));
    hive.setString(kStack, QString(), QStringLiteral("stack"));
    hive.setValue(kStack, QStringLiteral("Number"), dword(0x240));
    hive.setValue(kStack + QStringLiteral("\\Beta"), QStringLiteral("Deep"),
                  RegValue{kRegBinary, QByteArray("\x01\xab", 2)});
    hive.createKey(kStack + QStringLiteral("\\alpha"));

    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\") + kStack;
    RegToolRun run = regTool({"query", "hklm\\" + kStack.toLower()});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, "\n" + key +
                          "\n"
                          "    DefaultRcvWindow    REG_SZ    2144\n"
                          "    (Default)    REG_SZ    stack\n"
                          "    Number    REG_DWORD    0x240\n"
                          "\n" +
                          key + "\\alpha\n" + key + "\\Beta\n\n");

    run = regTool({"QUERY", "HKEY_LOCAL_MACHINE\\" + kStack + "\\beta", "/s"});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, "\n" + key + "\\Beta\n    Deep    REG_BINARY    01AB\n\n");

    run = regTool({"query", "HKLM\\System\\Missing"});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, kNotFound);
    QCOMPARE(run.out, QString());
}

void TestPacetuneReg::queryListsAKeyAsRegDoes_data() {
    // What the key holds (a value "v", keys below it "A" and "B", a default value) and what
    // query prints, as reg.exe prints it.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("values");
    QTest::addColumn<bool>("keys");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    const QString k = QStringLiteral("HKEY_LOCAL_MACHINE\\K");
    QTest::newRow("values and keys")
        << QStringList{} << true << true << 0
        << "\n" + k + "\n    v    REG_SZ    x\n\n" + k + "\\A\n" + k + "\\B\n\n";
    QTest::newRow("values only") << QStringList{} << true << false << 0
                                 << "\n" + k + "\n    v    REG_SZ    x\n\n";
    QTest::newRow("keys only: no name, no empty line after them")
        << QStringList{} << false << true << 0 << "\n" + k + "\\A\n" + k + "\\B\n";
    QTest::newRow("nothing") << QStringList{} << false << false << 0 << "\n" + k + "\n\n";
    QTest::newRow("/ve without a default value")
        << QStringList{"/ve"} << true << true << 0
        << "\n" + k + "\n    (Default)    REG_SZ    (value not set)\n\n";
    QTest::newRow("/ve of an empty key")
        << QStringList{"/ve"} << false << false << 0
        << "\n" + k + "\n    (Default)    REG_SZ    (value not set)\n\n";
    QTest::newRow("/v of a missing value")
        << QStringList{"/v", "w"} << true << true << 1 << QString();
}

void TestPacetuneReg::queryListsAKeyAsRegDoes() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, values);
    QFETCH(bool, keys);
    QFETCH(int, code);
    QFETCH(QString, out);
    TempHive hive;
    hive.createKey(QStringLiteral("K"));
    if (values) {
        hive.setString(QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("x"));
    }
    if (keys) {
        hive.createKey(QStringLiteral("K\\B"));
        hive.createKey(QStringLiteral("K\\A"));
    }
    const RegToolRun run = regTool(QStringList{"query", "HKLM\\K"} + arguments);
    QCOMPARE(run.out, out);
    QCOMPARE(run.code, code);
    QCOMPARE(run.err, code == 0 ? QString() : kNotFound);
}

void TestPacetuneReg::queryOneValue_data() {
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("line");
    QTest::newRow("named") << QStringList{"/v", "DefaultRcvWindow"}
                           << "    DefaultRcvWindow    REG_SZ    2144\n";
    QTest::newRow("name in other case")
        << QStringList{"/v", "defaultrcvwindow"} << "    DefaultRcvWindow    REG_SZ    2144\n";
    QTest::newRow("default") << QStringList{"/ve"} << "    (Default)    REG_SZ    stack\n";
    QTest::newRow("multi-string") << QStringList{"-v", "List"}
                                  << "    List    REG_MULTI_SZ    one\\0two\n";
    QTest::newRow("absent") << QStringList{"/v", "MaxMTU"} << QString();
}

void TestPacetuneReg::queryOneValue() {
    QFETCH(QStringList, selection);
    QFETCH(QString, line);
    TempHive hive;
    hive.setString(kStack, QStringLiteral("DefaultRcvWindow"), QStringLiteral("2144"));
    hive.setString(kStack, QString(), QStringLiteral("stack"));
    hive.setValue(kStack, QStringLiteral("List"),
                  RegValue{kRegMultiSz,
                           encodeRegString("one") + encodeRegString("two") + QByteArray(2, '\0')});

    const RegToolRun run = regTool(QStringList{"query", "HKLM\\" + kStack} + selection);
    if (line.isEmpty()) {
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err, kNotFound);
        return;
    }
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, "\nHKEY_LOCAL_MACHINE\\" + kStack + "\n" + line + "\n");
}

void TestPacetuneReg::querySearches_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");

    const QString find = QStringLiteral("HKEY_LOCAL_MACHINE\\Find");
    const QString top = "\n" + find + "\n";
    const QString alpha = QStringLiteral("    Alpha    REG_SZ    Needle in text\n");
    const QString list = QStringLiteral("    List    REG_MULTI_SZ    one\\0needle\n");
    const QString count = QStringLiteral("    Count    REG_DWORD    0x2a\n");
    const QString needleKey = find + "\\Needle\n";
    const QString other = find + "\\Other\n";
    const QString upperName = QStringLiteral("    NEEDLE    REG_SZ    no\n");
    const QString expand = QStringLiteral("    Exp    REG_EXPAND_SZ    %needle%\n");
    const QString deepKey = find + "\\Other\\Deep\\needle\n";
    const auto end = [](int matches) {
        return QStringLiteral("End of search: %1 match(es) found.\n").arg(matches);
    };

    // Without /s: the values of the key and the names of the keys right below it.
    QTest::newRow("/f") << QStringList{"/f", "needle"}
                        << top + alpha + list + "\n" + needleKey + end(3);
    QTest::newRow("/f /s") << QStringList{"/f", "needle", "/s"}
                           << top + alpha + list + "\n" + needleKey + other + upperName + expand +
                                  "\n" + deepKey + end(6);
    QTest::newRow("/k") << QStringList{"/s", "/f", "needle", "/k"}
                        << "\n" + needleKey + deepKey + end(2);
    QTest::newRow("/d") << QStringList{"/s", "/f", "needle", "/d"}
                        << top + alpha + list + "\n" + other + expand + "\n" + end(3);
    QTest::newRow("/v without a name")
        << QStringList{"/s", "/f", "needle", "/v"} << "\n" + other + upperName + "\n" + end(1);
    QTest::newRow("/v /k") << QStringList{"/s", "/f", "needle", "/v", "/k"}
                           << "\n" + needleKey + other + upperName + "\n" + deepKey + end(3);
    QTest::newRow("/c") << QStringList{"/s", "/f", "Needle", "/c"}
                        << top + alpha + "\n" + needleKey + end(2);
    QTest::newRow("/e") << QStringList{"/s", "/f", "needle", "/e"}
                        << "\n" + needleKey + other + upperName + "\n" + deepKey + end(3);
    QTest::newRow("/e /c") << QStringList{"/s", "/f", "needle", "/e", "/c"}
                           << "\n" + deepKey + end(1);
    QTest::newRow("/t types") << QStringList{"/s", "/f", "needle", "/t", "REG_SZ,reg_expand_sz"}
                              << top + alpha + "\n" + other + upperName + expand + "\n" + end(3);
    QTest::newRow("/d in shown numbers")
        << QStringList{"/f", "0x2A", "/d"} << top + count + "\n" + end(1);
    QTest::newRow("/d in shown bytes") << QStringList{"/f", "0f", "/d", "/t", "REG_BINARY"}
                                       << top + "    Bin    REG_BINARY    0F10\n\n" + end(1);
    QTest::newRow("nothing found")
        << QStringList{"/f", "needle", "/t", "REG_DWORD"} << "\n" + end(0);
    QTest::newRow("* finds every key")
        << QStringList{"/f", "*", "/k", "/s"}
        << "\n" + needleKey + other + find + "\\Other\\Deep\n" + deepKey + end(4);
    QTest::newRow("/f without data")
        << QStringList{"/k", "/f"} << "\n" + needleKey + other + end(2);
    QTest::newRow("* is only everything alone") << QStringList{"/f", "n*", "/s"} << "\n" + end(0);
    QTest::newRow("/t without /f")
        << QStringList{"/t", "REG_DWORD", "/s"} << top + count + "\n" + end(1);
    QTest::newRow("/se") << QStringList{"/f", "needle", "/d", "/se", ";"}
                         << top + alpha + "    List    REG_MULTI_SZ    one;needle\n\n" + end(2);
    QTest::newRow("/z") << QStringList{"/f", "needle", "/d", "/z"}
                        << top + "    Alpha    REG_SZ (1)    Needle in text\n" +
                               "    List    REG_MULTI_SZ (7)    one\\0needle\n\n" + end(2);
    // /v NAME and /ve with /s look for that value in every key.
    QTest::newRow("/v NAME /s") << QStringList{"/v", "needle", "/s"}
                                << "\n" + other + upperName + "\n" + end(1);
    QTest::newRow("/v NAME /s in the key below")
        << QStringList{"/v", "plain", "/s"}
        << "\n" + needleKey + "    plain    REG_SZ    x\n\n" + end(1);
    QTest::newRow("/ve /s") << QStringList{"/ve", "/s"}
                            << top + "    (Default)    REG_SZ    top value\n\n" + end(1);
    QTest::newRow("/v NAME /s, none") << QStringList{"/v", "Needl", "/s"} << "\n" + end(0);
    QTest::newRow("/v NAME /s /t")
        << QStringList{"/v", "Exp", "/s", "/t", "REG_SZ"} << "\n" + end(0);
}

void TestPacetuneReg::querySearches() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    TempHive hive;
    hive.setString(QStringLiteral("Find"), QString(), QStringLiteral("top value"));
    hive.setString(QStringLiteral("Find"), QStringLiteral("Alpha"),
                   QStringLiteral("Needle in text"));
    hive.setValue(QStringLiteral("Find"), QStringLiteral("Bin"),
                  RegValue{kRegBinary, QByteArray("\x0f\x10", 2)});
    hive.setValue(QStringLiteral("Find"), QStringLiteral("Count"), dword(0x2a));
    hive.setValue(QStringLiteral("Find"), QStringLiteral("List"),
                  multi({QStringLiteral("one"), QStringLiteral("needle")}));
    hive.setString(QStringLiteral("Find\\Needle"), QStringLiteral("plain"), QStringLiteral("x"));
    hive.setString(QStringLiteral("Find\\Other"), QStringLiteral("NEEDLE"), QStringLiteral("no"));
    hive.setValue(QStringLiteral("Find\\Other"), QStringLiteral("Exp"),
                  RegValue{kRegExpandSz, encodeRegString(QStringLiteral("%needle%"))});
    hive.createKey(QStringLiteral("Find\\Other\\Deep\\needle"));
    const QByteArray before = hive.fileBytes();

    const RegToolRun run = regTool(QStringList{"query", "HKLM\\Find"} + arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, out);
    QCOMPARE(run.code, out.endsWith(QLatin1String(" 0 match(es) found.\n")) ? 1 : 0);
    QCOMPARE(hive.fileBytes(), before);
}

void TestPacetuneReg::registryViewsChangeNothing() {
    TempHive hive;
    hive.setString(kStack, QStringLiteral("DefaultRcvWindow"), QStringLiteral("2144"));
    const QString key = "HKLM\\" + kStack;
    const RegToolRun plain = regTool({"query", key, "/s"});
    QCOMPARE(plain.code, 0);
    for (const char* view : {"/reg:32", "/REG:64"}) {
        const RegToolRun run = regTool({"query", key, "/s", QLatin1String(view)});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, plain.out);
        QCOMPARE(run.code, 0);
        QCOMPARE(regTool({"add", key, "/v", view, "/d", "1", QLatin1String(view)}).out, kSuccess);
        QCOMPARE(hive.stringAt(kStack, QLatin1String(view)), QStringLiteral("1"));
        QCOMPARE(regTool({"delete", key, "/v", view, "/f", QLatin1String(view)}).out, kSuccess);
        const QString file = hive.dirPath() + QStringLiteral("/view.reg");
        QCOMPARE(regTool({"export", key, file, "/y", QLatin1String(view)}).out, kSuccess);
        QCOMPARE(regTool({"import", file, QLatin1String(view)}).out, kSuccess);
    }
    QCOMPARE(hive.valueNames(kStack), QStringList{QStringLiteral("DefaultRcvWindow")});
}

void TestPacetuneReg::addWritesEachType_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<RegType>("type");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("string by default")
        << QStringList{"/v", "MaxMTU", "/d", "576"} << kRegSz << encodeRegString("576");
    QTest::newRow("empty string without /d")
        << QStringList{"/v", "MaxMTU"} << kRegSz << encodeRegString(QString());
    QTest::newRow("string with blanks and letters")
        << QStringList{"/v", "MaxMTU", "/t", "reg_sz", "/d", " 57 six "} << kRegSz
        << encodeRegString(" 57 six ");
    QTest::newRow("default value")
        << QStringList{"/ve", "/d", "Größe"} << kRegSz << encodeRegString("Größe");
    QTest::newRow("expandable string")
        << QStringList{"/v", "P", "/t", "REG_EXPAND_SZ", "/d", "%WINDIR%"} << kRegExpandSz
        << encodeRegString("%WINDIR%");
    QTest::newRow("decimal dword") << QStringList{"/v", "N", "/t", "REG_DWORD", "/d", "576"}
                                   << kRegDword << QByteArray("\x40\x02\0\0", 4);
    QTest::newRow("hexadecimal dword")
        << QStringList{"/v", "N", "/t", "REG_DWORD", "/d", "0xFFFFFFFF"} << kRegDword
        << QByteArray("\xff\xff\xff\xff", 4);
    QTest::newRow("qword") << QStringList{"/v", "N", "/t", "REG_QWORD", "/d", "0x100000000"}
                           << kRegQword << QByteArray("\0\0\0\0\x01\0\0\0", 8);
    QTest::newRow("binary") << QStringList{"/v", "B", "/t", "REG_BINARY", "/d", "00ff7A"}
                            << kRegBinary << QByteArray("\0\xff\x7a", 3);
    // reg.exe stores REG_NONE data as text, and an odd count of hex digits as if led by a 0.
    QTest::newRow("none") << QStringList{"/v", "B", "/t", "REG_NONE"} << kRegNone
                          << QByteArray(2, '\0');
    QTest::newRow("none with digits") << QStringList{"/v", "B", "/t", "REG_NONE", "/d", "deadbeef"}
                                      << kRegNone << encodeRegString("deadbeef");
    QTest::newRow("none with text") << QStringList{"/v", "B", "/t", "REG_NONE", "/d", "Test"}
                                    << kRegNone << encodeRegString("Test");
    QTest::newRow("binary of an odd count of digits")
        << QStringList{"/v", "B", "/t", "REG_BINARY", "/d", "DeAdBeEf0DD"} << kRegBinary
        << QByteArray("\x0d\xea\xdb\xee\xf0\xdd", 6);
    QTest::newRow("qword -1") << QStringList{"/v", "N", "/t", "REG_QWORD", "/d", "-1"} << kRegQword
                              << QByteArray(8, '\xff');
    QTest::newRow("qword without /d")
        << QStringList{"/v", "N", "/t", "REG_QWORD"} << kRegQword << QByteArray(8, '\0');
    QTest::newRow("multi-string") << QStringList{"/v", "M", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}
                                  << kRegMultiSz
                                  << encodeRegString("a") + encodeRegString("b") +
                                         QByteArray(2, '\0');
    QTest::newRow("multi-string with separator")
        << QStringList{"/v", "M", "/t", "REG_MULTI_SZ", "/s", ";", "/d", "a;b c"} << kRegMultiSz
        << encodeRegString("a") + encodeRegString("b c") + QByteArray(2, '\0');
    // reg add's own example: a separator at the end ends the list.
    QTest::newRow("multi-string ended by a separator")
        << QStringList{"/v", "MRU", "/t", "REG_MULTI_SZ", "/d", "fax\\0mail\\0"} << kRegMultiSz
        << encodeRegString("fax") + encodeRegString("mail") + QByteArray(2, '\0');
    QTest::newRow("multi-string ended by its own separator")
        << QStringList{"/v", "M", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#b#"} << kRegMultiSz
        << encodeRegString("a") + encodeRegString("b") + QByteArray(2, '\0');
    // A separator alone is one empty string, and the end of the list.
    QTest::newRow("multi-string of a separator alone")
        << QStringList{"/v", "M", "/t", "REG_MULTI_SZ", "/d", "\\0"} << kRegMultiSz
        << QByteArray(4, '\0');
    QTest::newRow("multi-string of its own separator alone")
        << QStringList{"/v", "M", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "#"} << kRegMultiSz
        << QByteArray(4, '\0');
    QTest::newRow("multi-string without /d")
        << QStringList{"/v", "M", "/t", "REG_MULTI_SZ"} << kRegMultiSz << QByteArray(2, '\0');
    // The types reg add's documentation lists beside those, with the numbers of the registry;
    // reg.exe stores REG_DWORD_BIG_ENDIAN low byte first, as a REG_DWORD.
    QTest::newRow("big-endian dword")
        << QStringList{"/v", "N", "/t", "REG_DWORD_BIG_ENDIAN", "/d", "0x12345678"} << RegType(5)
        << QByteArray("\x78\x56\x34\x12", 4);
    QTest::newRow("big-endian dword, decimal")
        << QStringList{"/v", "N", "/t", "reg_dword_big_endian", "/d", "456"} << RegType(5)
        << QByteArray("\xc8\x01\0\0", 4);
    QTest::newRow("little-endian dword is a dword")
        << QStringList{"/v", "N", "/t", "REG_DWORD_LITTLE_ENDIAN", "/d", "0x12345678"} << kRegDword
        << QByteArray("\x78\x56\x34\x12", 4);
    QTest::newRow("link") << QStringList{"/v", "L", "/t", "REG_LINK", "/d", "\\Registry\\Machine"}
                          << RegType(6) << encodeRegString("\\Registry\\Machine");
    QTest::newRow("full resource descriptor")
        << QStringList{"/v", "R", "/t", "REG_FULL_RESOURCE_DESCRIPTOR", "/d", "0a0B"} << RegType(9)
        << QByteArray("\x0a\x0b", 2);
    // Without /v or /ve the data goes to the default value.
    QTest::newRow("data without a name")
        << QStringList{"/d", "stack", "/f"} << kRegSz << encodeRegString("stack");
    QTest::newRow("type and data without a name") << QStringList{"/t", "REG_DWORD", "/d", "5", "/f"}
                                                  << kRegDword << QByteArray("\x05\0\0\0", 4);
    QTest::newRow("key alone") << QStringList{} << kRegSz << QByteArray(2, '\0');
    QTest::newRow("key alone with /f") << QStringList{"/f"} << kRegSz << QByteArray(2, '\0');
}

void TestPacetuneReg::addWritesEachType() {
    QFETCH(QStringList, arguments);
    QFETCH(RegType, type);
    QFETCH(QByteArray, data);
    TempHive hive;
    const RegToolRun run = regTool(QStringList{"add", "HKLM\\" + kStack} + arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(run.code, 0);
    const qsizetype named = arguments.indexOf("/v");
    const QString name = named < 0 ? QString() : arguments.at(named + 1);
    const auto value = hive.valueAt(kHkeyLocalMachine, kStack, name);
    QVERIFY(value);
    QCOMPARE(value->type, type);
    QCOMPARE(value->data, data);
}

void TestPacetuneReg::addCreatesAnEmptyKey() {
    // As reg.exe does, add of a key alone sets its default value to an empty REG_SZ, asking
    // first when there is one already, of whatever type.
    TempHive hive;
    const RegToolRun run = regTool({"add", "HKCU\\Software\\Empty\\Key"});
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(hive.valueNames(QStringLiteral("Software\\Empty\\Key"), kHkeyCurrentUser),
             QStringList{QString()});
    QCOMPARE(
        regTool({"add", "HKCU\\Software\\Empty\\Key", "/ve", "/t", "REG_DWORD", "/d", "7", "/f"})
            .code,
        0);
    QCOMPARE(regTool({"add", "HKCU\\Software\\Empty\\Key"}, "n\n").out,
             QStringLiteral("Value (Default) exists, overwrite(Yes/No)? \n"));
    QCOMPARE(hive.valueAt(kHkeyCurrentUser, "Software\\Empty\\Key", QString())->type, kRegDword);
    QCOMPARE(regTool({"add", "HKCU\\Software\\Empty\\Key", "/f"}).out, kSuccess);
    const auto value = hive.valueAt(kHkeyCurrentUser, "Software\\Empty\\Key", QString());
    QCOMPARE(value->type, kRegSz);
    QCOMPARE(value->data, QByteArray(2, '\0'));
}

void TestPacetuneReg::overwritingAsksFirst_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("written");

    const QStringList value = {"/v", "DEFAULTRCVWINDOW", "/d", "1024"};
    const QString question = QStringLiteral("Value DEFAULTRCVWINDOW exists, overwrite(Yes/No)? \n");
    QTest::newRow("y") << value << QByteArray("y\n") << question + kSuccess << 0 << true;
    QTest::newRow("Yes, without a line end")
        << value << QByteArray("Yes") << question + kSuccess << 0 << true;
    QTest::newRow("yes with blanks")
        << value << QByteArray("  yes  \n") << question + kSuccess << 0 << true;
    QTest::newRow("n") << value << QByteArray("n\ny\n") << question << 0 << false;
    QTest::newRow("No") << value << QByteArray("No\n") << question << 0 << false;
    QTest::newRow("empty line, then y")
        << value << QByteArray("\ny\n") << question + question + kSuccess << 0 << true;
    QTest::newRow("other word, then n")
        << value << QByteArray("maybe\nn\n") << question + question << 0 << false;
    QTest::newRow("empty line, then the end")
        << value << QByteArray("\n") << question + question << 1 << false;
    QTest::newRow("the end at once") << value << QByteArray() << question << 1 << false;
    QTest::newRow("/f asks nothing")
        << value + QStringList{"/F"} << QByteArray() << kSuccess << 0 << true;
    QTest::newRow("a new value asks nothing")
        << QStringList{"/v", "Fresh", "/d", "1024"} << QByteArray() << kSuccess << 0 << true;
    QTest::newRow("default value")
        << QStringList{"/ve", "/d", "1024"} << QByteArray("n\n")
        << QStringLiteral("Value (Default) exists, overwrite(Yes/No)? \n") << 0 << false;
    QTest::newRow("default value without /ve, y")
        << QStringList{"/d", "1024"} << QByteArray("y\n")
        << QStringLiteral("Value (Default) exists, overwrite(Yes/No)? \n") + kSuccess << 0 << true;
    QTest::newRow("default value without /ve, the end")
        << QStringList{"/d", "1024"} << QByteArray()
        << QStringLiteral("Value (Default) exists, overwrite(Yes/No)? \n") << 1 << false;
}

void TestPacetuneReg::overwritingAsksFirst() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, out);
    QFETCH(int, code);
    QFETCH(bool, written);
    TempHive hive;
    hive.setString(kStack, QStringLiteral("DefaultRcvWindow"), QStringLiteral("2144"));
    hive.setString(kStack, QString(), QStringLiteral("stack"));
    const QStringList before = dumpTree(hive, kStack);

    const RegToolRun run = regTool(QStringList{"add", "HKLM\\" + kStack} + arguments, input);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, code == 0 ? QString() : kUnanswered);
    QCOMPARE(run.code, code);
    if (!written) {
        QCOMPARE(dumpTree(hive, kStack), before);
        return;
    }
    const qsizetype named = arguments.indexOf("/v");
    const QString name = named < 0 ? QString() : arguments.at(named + 1);
    QCOMPARE(hive.stringAt(kStack, name), QStringLiteral("1024"));
    // An overwrite in another case keeps the one value, spelled as it was and in its place; a
    // new value goes last.
    QStringList names = {"DefaultRcvWindow", QString()};
    if (name == QLatin1String("Fresh")) {
        names.append(name);
    }
    QCOMPARE(hive.valueNames(kStack), names);
}

void TestPacetuneReg::deletingAsksFirst_data() {
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("after");

    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Net\\0001");
    const QStringList all = {"[Net\\0001]", "MaxMTU", "Other", "[Net\\0001\\Sub]", "v"};
    const QStringList noMtu = {"[Net\\0001]", "Other", "[Net\\0001\\Sub]", "v"};
    const QStringList noValues = {"[Net\\0001]", "[Net\\0001\\Sub]", "v"};
    const QString value = QStringLiteral("Delete the registry value maxmtu (Yes/No)? \n");
    const QString values = "Delete all values under the registry key " + key + " (Yes/No)? \n";
    const QString whole = "Permanently delete the registry key " + key + " (Yes/No)? \n";
    const QStringList mtu = {"/v", "maxmtu"};

    QTest::newRow("value, y") << mtu << QByteArray("y\n") << value + kSuccess << 0 << noMtu;
    QTest::newRow("value, n") << mtu << QByteArray("n\n") << value << 0 << all;
    QTest::newRow("value, the end") << mtu << QByteArray() << value << 1 << all;
    QTest::newRow("value, empty line, the end")
        << mtu << QByteArray("\n") << value + value << 1 << all;
    QTest::newRow("value, /f") << mtu + QStringList{"/f"} << QByteArray() << kSuccess << 0 << noMtu;
    QTest::newRow("default value, the end")
        << QStringList{"/ve"} << QByteArray()
        << QStringLiteral("Delete the registry value (Default) (Yes/No)? \n") << 1 << all;
    QTest::newRow("all values, yes")
        << QStringList{"/va"} << QByteArray("yes\n") << values + kSuccess << 0 << noValues;
    QTest::newRow("all values, no")
        << QStringList{"/va"} << QByteArray("no\n") << values << 0 << all;
    QTest::newRow("all values, the end")
        << QStringList{"/va"} << QByteArray() << values << 1 << all;
    QTest::newRow("key, Y") << QStringList{} << QByteArray("Y\n") << whole + kSuccess << 0
                            << QStringList{};
    QTest::newRow("key, empty line, then y")
        << QStringList{} << QByteArray("\ny\n") << whole + whole + kSuccess << 0 << QStringList{};
    QTest::newRow("key, n") << QStringList{} << QByteArray("n\n") << whole << 0 << all;
    QTest::newRow("key, the end") << QStringList{} << QByteArray() << whole << 1 << all;
    QTest::newRow("key, /f") << QStringList{"/f"} << QByteArray() << kSuccess << 0 << QStringList{};
}

void TestPacetuneReg::deletingAsksFirst() {
    QFETCH(QStringList, selection);
    QFETCH(QByteArray, input);
    QFETCH(QString, out);
    QFETCH(int, code);
    QFETCH(QStringList, after);
    TempHive hive;
    hive.setString(QStringLiteral("Net\\0001"), QStringLiteral("MaxMTU"), QStringLiteral("1"));
    hive.setString(QStringLiteral("Net\\0001"), QStringLiteral("Other"), QStringLiteral("1"));
    hive.setString(QStringLiteral("Net\\0001\\Sub"), QStringLiteral("v"), QStringLiteral("1"));
    const QByteArray before = hive.fileBytes();

    const RegToolRun run = regTool(QStringList{"delete", "HKLM\\Net\\0001"} + selection, input);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, code == 0 ? QString() : kUnanswered);
    QCOMPARE(run.code, code);
    QStringList names;
    for (const QString& line : dumpTree(hive, QStringLiteral("Net\\0001"))) {
        names.append(line.section(QLatin1Char(' '), 0, 0));
    }
    QCOMPARE(names, after);
    if (!out.endsWith(kSuccess)) {
        QCOMPARE(hive.fileBytes(), before);
    }
}

void TestPacetuneReg::deleteValueValuesAndKey() {
    TempHive hive;
    for (const char* name : {"MaxMTU", "Keep", "Other"}) {
        hive.setString(QStringLiteral("Net\\0001"), QLatin1String(name), QStringLiteral("1"));
    }
    hive.setString(QStringLiteral("Net\\0001\\Sub"), QStringLiteral("v"), QStringLiteral("1"));
    hive.setString(QStringLiteral("Net\\0002"), QStringLiteral("v"), QStringLiteral("2"));

    RegToolRun run = regTool({"delete", "HKLM\\Net\\0001", "/v", "maxmtu", "/f"});
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(hive.valueNames(QStringLiteral("Net\\0001")),
             (QStringList{QStringLiteral("Keep"), QStringLiteral("Other")}));

    run = regTool({"delete", "HKLM\\Net\\0001", "/v", "MaxMTU", "/f"});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, kNotFound);

    run = regTool({"delete", "HKLM\\Net\\0001", "/va", "/f"});
    QCOMPARE(run.out, kSuccess);
    QVERIFY(hive.valueNames(QStringLiteral("Net\\0001")).isEmpty());
    QCOMPARE(hive.subKeys(QStringLiteral("Net\\0001")), QStringList{QStringLiteral("Sub")});

    run = regTool({"delete", "HKEY_LOCAL_MACHINE\\NET\\0001", "/f"});
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(hive.subKeys(QStringLiteral("Net")), QStringList{QStringLiteral("0002")});

    run = regTool({"delete", "HKLM\\Net\\0001", "/f"});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, kNotFound);
}

namespace {

// The tree the export tests write, with one name and string outside ASCII when asked; its
// values made in the order export writes them.
void fillExportTree(TempHive& hive, bool outsideAscii) {
    hive.setString(QStringLiteral("Export"), QString(), QStringLiteral("top"));
    hive.setValue(QStringLiteral("Export"), QStringLiteral("Bin"),
                  RegValue{kRegBinary, QByteArray("\0\xff", 2)});
    hive.setValue(QStringLiteral("Export"), QStringLiteral("Expand"),
                  RegValue{kRegExpandSz, encodeRegString(QStringLiteral("%WINDIR%"))});
    if (outsideAscii) {
        hive.setString(QStringLiteral("Export"), QStringLiteral("Größe"),
                       QStringLiteral("Überträger"));
    }
    hive.setValue(QStringLiteral("Export"), QStringLiteral("List"),
                  multi({QStringLiteral("one"), QStringLiteral("two")}));
    hive.setValue(QStringLiteral("Export"), QStringLiteral("Num"), dword(0x240));
    hive.setString(QStringLiteral("Export"), QStringLiteral("Quote\"Name"),
                   QStringLiteral("C:\\dir \"x\""));
    hive.setString(QStringLiteral("Export"), QStringLiteral("Text"), QStringLiteral("2144"));
    hive.setString(QStringLiteral("Export\\Sub"), QStringLiteral("Lines"),
                   QStringLiteral("a\r\nb"));
    hive.createKey(QStringLiteral("Export\\Sub\\Deeper"));
}

// What export writes for that tree: always version 5, UTF-16LE after a byte order mark, CRLF.
QByteArray exportedTree(bool outsideAscii) {
    return utf16File(
        QStringLiteral(
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Export]\r\n"
            "@=\"top\"\r\n"
            "\"Bin\"=hex:00,ff\r\n"
            "\"Expand\"=hex(2):25,00,57,00,49,00,4e,00,44,00,49,00,52,00,25,00,00,00\r\n") +
        (outsideAscii ? QStringLiteral("\"Größe\"=\"Überträger\"\r\n") : QString()) +
        QStringLiteral("\"List\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00\r\n"
                       "\"Num\"=dword:00000240\r\n"
                       "\"Quote\\\"Name\"=\"C:\\\\dir \\\"x\\\"\"\r\n"
                       "\"Text\"=\"2144\"\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\Export\\Sub]\r\n"
                       "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\Export\\Sub\\Deeper]\r\n"
                       "\r\n"));
}

}  // namespace

void TestPacetuneReg::exportWritesTheFormatRegeditWrites_data() {
    QTest::addColumn<bool>("outsideAscii");
    QTest::newRow("plain ASCII") << false;
    QTest::newRow("outside ASCII") << true;
}

void TestPacetuneReg::exportWritesTheFormatRegeditWrites() {
    QFETCH(bool, outsideAscii);
    TempHive hive;
    fillExportTree(hive, outsideAscii);
    hive.setString(QStringLiteral("Elsewhere"), QStringLiteral("v"), QStringLiteral("no"));
    const QByteArray expected = exportedTree(outsideAscii);
    QVERIFY(expected.startsWith("\xff\xfeW\0i\0n\0"));

    const QString file = hive.dirPath() + QStringLiteral("/export.reg");
    RegToolRun run = regTool({"export", "hklm\\export", file});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(readFile(file), expected);

    // An existing file is overwritten with /y; without it, only after a yes (the questions
    // have a table of their own).
    QVERIFY(writeFile(file, "keep me"));
    run = regTool({"export", "HKLM\\Export", file}, "n\n");
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, "File " + file + " exists, overwrite(Yes/No)? \n");
    QCOMPARE(readFile(file), QByteArray("keep me"));
    run = regTool({"export", "HKLM\\Export", file, "/y"});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(readFile(file), expected);

    run = regTool({"export", "HKLM\\Missing", hive.dirPath() + QStringLiteral("/none.reg")});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, kNotFound);
    QVERIFY(!QFileInfo::exists(hive.dirPath() + QStringLiteral("/none.reg")));
}

void TestPacetuneReg::regedit4FileImportsAsExportWritesIt() {
    // A REGEDIT4 file, as regedit wrote them once: single-byte text, strings in hex form one
    // byte a character.
    const QByteArray regedit4 =
        "REGEDIT4\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Export]\r\n"
        "@=\"top\"\r\n"
        "\"Bin\"=hex:00,ff\r\n"
        "\"Expand\"=hex(2):25,57,49,4e,44,49,52,25,00\r\n"
        "\"List\"=hex(7):6f,6e,65,00,74,77,6f,00,00\r\n"
        "\"Num\"=dword:00000240\r\n"
        "\"Quote\\\"Name\"=\"C:\\\\dir \\\"x\\\"\"\r\n"
        "\"Text\"=\"2144\"\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Export\\Sub]\r\n"
        "\"Lines\"=hex(1):61,0d,0a,62,00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Export\\Sub\\Deeper]\r\n"
        "\r\n";
    QStringList expected;
    {
        TempHive reference;
        fillExportTree(reference, false);
        expected = dumpTree(reference, QStringLiteral("Export"));
    }
    TempHive hive;
    const QString in = hive.dirPath() + QStringLiteral("/old.reg");
    QVERIFY(writeFile(in, regedit4));
    RegToolRun run = regTool({"import", in});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(dumpTree(hive, QStringLiteral("Export")), expected);

    const QString out = hive.dirPath() + QStringLiteral("/new.reg");
    run = regTool({"export", "HKLM\\Export", out});
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(readFile(out), exportedTree(false));
}

namespace {

// "00,01,...": count bytes counted up from first, as the hex form writes them.
QString hexRun(int first, int count) {
    QStringList bytes;
    for (int i = first; i < first + count; ++i) {
        bytes.append(QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0')));
    }
    return bytes.join(QLatin1Char(','));
}

QByteArray countedBytes(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(char(i));
    }
    return bytes;
}

}  // namespace

void TestPacetuneReg::exportWritesEachValueAsRegeditDoes_data() {
    // One value, the lines export writes for it, and the bytes import makes of them again.
    QTest::addColumn<QString>("name");
    QTest::addColumn<RegValue>("value");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QByteArray>("imported");

    const QString cont = QStringLiteral(",\\\r\n  ");
    // regedit breaks after the comma that takes a line past 76 characters: 22 bytes after
    // "Test"=hex:, 25 on each line after.
    QTest::newRow("hex of one line") << "Test" << RegValue{kRegBinary, countedBytes(22)}
                                     << "\"Test\"=hex:" + hexRun(0, 22) + "\r\n"
                                     << countedBytes(22);
    QTest::newRow("hex of a byte past one line")
        << "Test" << RegValue{kRegBinary, countedBytes(23)}
        << "\"Test\"=hex:" + hexRun(0, 22) + cont + hexRun(22, 1) + "\r\n"
        << countedBytes(23);
    QTest::newRow("hex of three lines")
        << "Test" << RegValue{kRegBinary, countedBytes(49)}
        << "\"Test\"=hex:" + hexRun(0, 22) + cont + hexRun(22, 25) + cont + hexRun(47, 2) + "\r\n"
        << countedBytes(49);
    QTest::newRow("hex(N) counts its prefix")
        << "Test" << RegValue{kRegNone, countedBytes(30)}
        << "\"Test\"=hex(0):" + hexRun(0, 21) + cont + hexRun(21, 9) + "\r\n"
        << countedBytes(30);
    QTest::newRow("a name past the width")
        << QString(80, QLatin1Char('n')) << RegValue{kRegBinary, countedBytes(3)}
        << "\"" + QString(80, QLatin1Char('n')) + "\"=hex:00" + cont + "01,02\r\n"
        << countedBytes(3);
    // An empty REG_SZ is written "", as regedit writes it, and comes back with its terminator.
    QTest::newRow("empty REG_SZ") << "e" << RegValue{kRegSz, QByteArray()} << "\"e\"=\"\"\r\n"
                                  << QByteArray(2, '\0');
    // regedit writes the text up to an inner NUL, losing what follows: this keeps it all.
    QTest::newRow("REG_SZ with an inner NUL")
        << "n" << RegValue{kRegSz, encodeRegString("a") + encodeRegString("b")}
        << "\"n\"=hex(1):61,00,00,00,62,00,00,00\r\n"
        << encodeRegString("a") + encodeRegString("b");
}

void TestPacetuneReg::exportWritesEachValueAsRegeditDoes() {
    QFETCH(QString, name);
    QFETCH(RegValue, value);
    QFETCH(QString, lines);
    QFETCH(QByteArray, imported);
    TempHive hive;
    hive.setValue(QStringLiteral("Out"), name, value);
    const QString file = hive.dirPath() + QStringLiteral("/out.reg");
    QCOMPARE(regTool({"export", "HKLM\\Out", file}).out, kSuccess);
    QCOMPARE(utf16Text(readFile(file)),
             "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Out]\r\n" + lines +
                 "\r\n");
    QCOMPARE(regTool({"delete", "HKLM\\Out", "/f"}).code, 0);
    QCOMPARE(regTool({"import", file}).out, kSuccess);
    const auto stored = hive.valueAt(kHkeyLocalMachine, QStringLiteral("Out"), name);
    QVERIFY(stored);
    QCOMPARE(stored->type, value.type);
    QCOMPARE(stored->data.toHex(' '), imported.toHex(' '));
}

void TestPacetuneReg::exportRoundTripsEveryValueExactly_data() {
    // Each row adds one value (in its own key when a key name is given) to a tree of plain
    // ASCII.
    QTest::addColumn<QString>("extraKey");
    QTest::addColumn<QString>("extraName");
    QTest::addColumn<RegValue>("extraValue");

    QTest::newRow("plain ASCII") << QString() << QStringLiteral("Plain") << sz("text");
    QTest::newRow("key name outside ASCII")
        << QStringLiteral("Schlüssel") << QStringLiteral("v") << sz("1");
    QTest::newRow("value name outside ASCII") << QString() << QStringLiteral("名前") << sz("x");
    QTest::newRow("string outside ASCII")
        << QString() << QStringLiteral("Text") << sz(QStringLiteral("値 ünïcode"));
    QTest::newRow("Latin-1 letter")
        << QString() << QStringLiteral("Text") << sz(QStringLiteral("caf\u00e9"));
    QTest::newRow("expandable string outside ASCII")
        << QString() << QStringLiteral("Path")
        << RegValue{kRegExpandSz, encodeRegString(QStringLiteral("%USERPROFILE%\\Überträger"))};
    QTest::newRow("multi-string outside ASCII")
        << QString() << QStringLiteral("List")
        << multi({QStringLiteral("ä"), QStringLiteral("名前"), QStringLiteral("x")});
    QTest::newRow("string of odd length")
        << QString() << QStringLiteral("No terminator") << RegValue{kRegSz, QByteArray("a\0b", 3)};
    QTest::newRow("bytes after the terminator") << QString() << QStringLiteral("After terminator")
                                                << RegValue{kRegSz, encodeRegString("a") + "zz"};
    QTest::newRow("lone surrogate") << QString() << QStringLiteral("Lone surrogate")
                                    << RegValue{kRegSz, QByteArray("\x00\xd8\0\0", 4)};
}

void TestPacetuneReg::exportRoundTripsEveryValueExactly() {
    QFETCH(QString, extraKey);
    QFETCH(QString, extraName);
    QFETCH(RegValue, extraValue);
    TempHive hive;
    const QString root = QStringLiteral("Trip");
    QByteArray longBinary;
    for (int i = 0; i < 300; ++i) {
        longBinary.append(char(i * 7));
    }
    QStringList longList;
    for (int i = 0; i < 40; ++i) {
        longList.append(QStringLiteral("item %1").arg(i));
    }
    const QList<std::pair<QString, RegValue>> values = {
        {QString(), sz(QString())},
        {QStringLiteral("Empty"), sz(QString())},
        {QStringLiteral("Back\\slash \"quoted\""), sz(QStringLiteral("\\\\server\\\"share\""))},
        {QStringLiteral("Tab"), sz(QStringLiteral("a\tb"))},
        {QStringLiteral("Lines"), sz(QStringLiteral("one\r\ntwo\n"))},
        {QStringLiteral("Delete character"), sz(QStringLiteral("a\x7f"))},
        {QStringLiteral("Inner terminator"),
         RegValue{kRegSz, encodeRegString("a") + QByteArray("b\0", 2)}},
        {QStringLiteral("Expand"), RegValue{kRegExpandSz, encodeRegString("%WINDIR%")}},
        {QStringLiteral("Expand unterminated"), RegValue{kRegExpandSz, QByteArray("%\0W\0", 4)}},
        {QStringLiteral("Multi"), multi({QStringLiteral("x"), QStringLiteral("y")})},
        {QStringLiteral("Empty multi"), RegValue{kRegMultiSz, QByteArray(2, '\0')}},
        {QStringLiteral("Long multi"), multi(longList)},
        {QStringLiteral("Dword"), dword(0xdeadbeef)},
        {QStringLiteral("Short dword"), RegValue{kRegDword, QByteArray("\1\2\3", 3)}},
        {QStringLiteral("Qword"), RegValue{kRegQword, QByteArray("\1\2\3\4\5\6\7\x08", 8)}},
        {QStringLiteral("None"), RegValue{kRegNone, QByteArray()}},
        {QStringLiteral("Odd type"), RegValue{0x12345, QByteArray("\xff", 1)}},
        {QStringLiteral("Link"), RegValue{6, QByteArray("\xe4\0", 2)}},
        {QStringLiteral("Long binary"), RegValue{kRegBinary, longBinary}},
    };
    for (const auto& [name, value] : values) {
        hive.setValue(root + QStringLiteral("\\Key [1]"), name, value);
    }
    hive.setValue(
        root + QStringLiteral("\\") + (extraKey.isEmpty() ? QStringLiteral("Key [1]") : extraKey),
        extraName, extraValue);
    hive.setString(root + QStringLiteral("\\Second\\Third"), QStringLiteral("v"),
                   QStringLiteral("3"));
    hive.createKey(root + QStringLiteral("\\Empty key"));
    const QStringList before = dumpTree(hive, root);

    const QString first = hive.dirPath() + QStringLiteral("/first.reg");
    const QString second = hive.dirPath() + QStringLiteral("/second.reg");
    RegToolRun run = regTool({"export", "HKLM\\Trip", first});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    const QString text = utf16Text(readFile(first));
    QVERIFY(text.startsWith(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n")));
    // Long data is folded into lines of regedit's width.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }

    QCOMPARE(regTool({"delete", "HKLM\\Trip", "/f"}).code, 0);
    QVERIFY(!hive.keyExists(root));
    run = regTool({"import", first});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(dumpTree(hive, root), before);
    QCOMPARE(regTool({"export", "HKLM\\Trip", second}).code, 0);
    QCOMPARE(readFile(second), readFile(first));
}

void TestPacetuneReg::importAppliesDeletionsAndFileForms_data() {
    QTest::addColumn<QByteArray>("file");

    const QByteArray body =
        "[HKEY_LOCAL_MACHINE\\Gone]\r\n"
        "\r\n"
        "[-HKEY_LOCAL_MACHINE\\Gone]\r\n"
        "[-HKLM\\Old]\r\n"
        "[-HKLM\\Never there]\r\n"
        "; a comment\r\n"
        "[HKLM\\Keep]\r\n"
        "\"Drop\"=-\r\n"
        "\"Absent\"=-\r\n"
        "\"New\"=\"2144\"\r\n"
        "@=\"default\"\r\n"
        "\"Bytes\" = hex:01,02,\\\r\n"
        "    03\r\n"
        "\"N\"=DWORD:0000FFFF\r\n";
    QTest::newRow("REGEDIT4") << "REGEDIT4\r\n\r\n" + body;
    QTest::newRow("bare line feeds") << QByteArray("REGEDIT4\n\n" + body).replace("\r\n", "\n");
    QTest::newRow("version 5 in UTF-8 with BOM")
        << "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n" + body;
    QTest::newRow("version 5 in UTF-16") << utf16File(
        QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + QString::fromUtf8(body));
}

void TestPacetuneReg::importAppliesDeletionsAndFileForms() {
    QFETCH(QByteArray, file);
    TempHive hive;
    hive.setString(QStringLiteral("Old\\Below"), QStringLiteral("v"), QStringLiteral("x"));
    hive.setString(QStringLiteral("Keep"), QStringLiteral("Drop"), QStringLiteral("x"));
    hive.setString(QStringLiteral("Keep"), QStringLiteral("Stay"), QStringLiteral("x"));
    const QString path = hive.dirPath() + QStringLiteral("/in.reg");
    QVERIFY(writeFile(path, file));

    const RegToolRun run = regTool({"import", path});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QVERIFY(!hive.keyExists(QStringLiteral("Gone")));
    QVERIFY(!hive.keyExists(QStringLiteral("Old")));
    // The value that stayed first, then the new ones in the order of the file.
    QCOMPARE(hive.valueNames(QStringLiteral("Keep")),
             (QStringList{"Stay", "New", QString(), "Bytes", "N"}));
    QCOMPARE(hive.stringAt(QStringLiteral("Keep"), QStringLiteral("New")), QStringLiteral("2144"));
    QCOMPARE(hive.stringAt(QStringLiteral("Keep"), QString()), QStringLiteral("default"));
    QCOMPARE(hive.valueAt(kHkeyLocalMachine, "Keep", "Bytes")->data, QByteArray("\1\2\3"));
    QCOMPARE(hive.valueAt(kHkeyLocalMachine, "Keep", "N")->data, dword(0xffff).data);
}

void TestPacetuneReg::importReadsWhatRegeditReads_data() {
    // A REGEDIT4 file's lines after [HKLM\In] (or the whole file, when it has a header of its
    // own), and what the key In holds afterwards: "name type data" a value.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("values");
    const QByteArray start = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\In]\r\n";
    QTest::newRow("comment and empty line in continued hex")
        << start + "\"d\"=hex:11,22,\\\r\n;comment\r\n\r\n  33\r\n"
        << QStringList{"d 3 112233"};
    QTest::newRow("comment after a string") << start + "\"a\"=\"x\";comment\r\n"
                                            << QStringList{"a 1 78000000"};
    QTest::newRow("semicolon inside a string") << start + "\"a\"=\"x;y\" ; c\r\n"
                                               << QStringList{"a 1 78003b0079000000"};
    QTest::newRow("comment after a dword") << start + "\"b\"=dword:1234;5678\r\n"
                                           << QStringList{"b 4 34120000"};
    QTest::newRow("comment after hex") << start + "\"c\"=hex:11,22 ;comment\r\n"
                                       << QStringList{"c 3 1122"};
    QTest::newRow("comment after a continuation") << start + "\"c\"=hex:11,\\ ;comment\r\n  22\r\n"
                                                  << QStringList{"c 3 1122"};
    QTest::newRow("file ending on a continuation")
        << start + "\"e\"=hex:01,02,\\" << QStringList{"e 3 0102"};
    QTest::newRow("file ending on a continuation and a line end")
        << start + "\"e\"=hex:01,02,\\\r\n"
        << QStringList{"e 3 0102"};
    QTest::newRow("# comment line") << start + "#comment\r\n\"a\"=\"x\"\r\n"
                                    << QStringList{"a 1 78000000"};
    QTest::newRow("trailing comma in hex") << start + "\"h\"=hex:11,22,\r\n"
                                           << QStringList{"h 3 1122"};
    QTest::newRow("blanks after dword:") << start + "\"w\"=dword:  00000008\r\n"
                                         << QStringList{"w 4 08000000"};
    QTest::newRow("\"\" as the default value")
        << start + "\"\"=\"default\"\r\n"
        << QStringList{" 1 640065006600610075006c0074000000"};
    QTest::newRow("deletion with a comment")
        << start + "\"n\"=\"x\"\r\n\"k\"=\"y\"\r\n\"n\"=- ;comment\r\n"
        << QStringList{"k 1 79000000"};
    QTest::newRow("doubled backslash ending a key line")
        << QByteArray("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\In\\\\]\r\n\"a\"=\"x\"\r\n")
        << QStringList{"a 1 78000000"};
    // Any other header beginning with REGEDIT is the Windows 3.1 form: regedit reads only its
    // HKEY_CLASSES_ROOT lines, so these files import nothing and succeed.
    for (const char* header :
         {"REGEDIT3", "REGEDIT5", "REGEDIT9", "REGEDIT 4", "REGEDIT4FOO", "REGEDIT4 FOO"}) {
        QTest::addRow("header %s", header)
            << QByteArray(header) + "\r\n\r\n[HKEY_LOCAL_MACHINE\\In]\r\n\"a\"=\"x\"\r\n"
            << QStringList();
    }
}

void TestPacetuneReg::importReadsWhatRegeditReads() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, values);
    TempHive hive;
    const QString path = hive.dirPath() + QStringLiteral("/in.reg");
    QVERIFY(writeFile(path, file));
    const RegToolRun run = regTool({"import", path});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(run.code, 0);
    const QStringList dump = dumpTree(hive, QStringLiteral("In"));
    QCOMPARE(dump.mid(1), values);
    QCOMPARE(hive.keyExists(QStringLiteral("In")), !values.isEmpty());
}

void TestPacetuneReg::importReadsTheWindows31Form() {
    TempHive hive;
    const QString path = hive.dirPath() + QStringLiteral("/in.reg");
    QVERIFY(writeFile(path,
                      "REGEDIT\r\n"
                      "HKEY_CLASSES_ROOT\\.txt = txtfile\r\n"
                      "other lines are passed over\r\n"
                      "[HKEY_LOCAL_MACHINE\\In]\r\n"
                      "hkey_classes_root\\txtfile\\shell\\open\\command = notepad.exe %1\r\n"
                      "HKEY_CLASSES_ROOT\\Bare\r\n"));
    const RegToolRun run = regTool({"import", path});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(hive.valueAt(kHkeyClassesRoot, ".txt", QString())->data, encodeRegString("txtfile"));
    QCOMPARE(hive.valueAt(kHkeyClassesRoot, "txtfile\\shell\\open\\command", QString())->data,
             encodeRegString("notepad.exe %1"));
    QVERIFY(hive.keyExists(QStringLiteral("Bare"), kHkeyClassesRoot));
    QVERIFY(hive.valueNames(QStringLiteral("Bare"), kHkeyClassesRoot).isEmpty());
    QVERIFY(!hive.keyExists(QStringLiteral("In")));
}

void TestPacetuneReg::importReadsStringsOfEachFormat_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<RegValue>("value");

    const QByteArray regedit4 = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\In]\r\n\"V\"=";
    const QByteArray version5 =
        "\xef\xbb\xbfWindows Registry Editor Version "
        "5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\In]\r\n\"V\"=";
    // REGEDIT4 holds strings in hex form as single bytes, which we read as Latin-1.
    QTest::newRow("REGEDIT4 hex(1)") << regedit4 + "hex(1):41,e4,00\r\n"
                                     << sz(QStringLiteral("A\u00e4"));
    QTest::newRow("REGEDIT4 hex(2)")
        << regedit4 + "hex(2):25,57,49,4e,44,49,52,25,00\r\n"
        << RegValue{kRegExpandSz, encodeRegString(QStringLiteral("%WINDIR%"))};
    QTest::newRow("REGEDIT4 hex(7)") << regedit4 + "hex(7):61,00,62,63,00,00\r\n"
                                     << multi({QStringLiteral("a"), QStringLiteral("bc")});
    QTest::newRow("REGEDIT4 hex(7) continued") << regedit4 + "hex(7):61,00,\\\r\n  62,00,00\r\n"
                                               << multi({QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("REGEDIT4 other types keep their bytes")
        << regedit4 + "hex(0):41,00,e4\r\n"
        << RegValue{kRegNone, QByteArray("A\0\xe4", 3)};
    QTest::newRow("version 5 hex(2)")
        << version5 + "hex(2):25,00,57,00,00,00\r\n"
        << RegValue{kRegExpandSz, encodeRegString(QStringLiteral("%W"))};
    QTest::newRow("version 5 hex(1)") << version5 + "hex(1):e4,00,0d,26,00,00\r\n"
                                      << sz(QStringLiteral("\u00e4\u260d"));
    // REGEDIT4 text outside ASCII: UTF-8 as our earlier files have it, else Latin-1.
    QTest::newRow("REGEDIT4 UTF-8 text") << regedit4 +
                                                "\"Gr\xc3\xb6\xc3\x9f"
                                                "e\"\r\n"
                                         << sz(QStringLiteral("Größe"));
    QTest::newRow("REGEDIT4 Latin-1 text") << regedit4 +
                                                  "\"Gr\xf6\xdf"
                                                  "e \xc3\x28\"\r\n"
                                           << sz(QStringLiteral("Größe \u00c3("));
}

void TestPacetuneReg::importReadsStringsOfEachFormat() {
    QFETCH(QByteArray, file);
    QFETCH(RegValue, value);
    TempHive hive;
    const QString path = hive.dirPath() + QStringLiteral("/in.reg");
    QVERIFY(writeFile(path, file));
    const RegToolRun run = regTool({"import", path});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    const auto stored = hive.valueAt(kHkeyLocalMachine, QStringLiteral("In"), QStringLiteral("V"));
    QVERIFY(stored);
    QCOMPARE(stored->type, value.type);
    QCOMPARE(stored->data.toHex(' '), value.data.toHex(' '));
}

void TestPacetuneReg::badImportFileChangesNothing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QByteArray start = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Imported]\r\n\"A\"=\"1\"\r\n";
    QTest::newRow("no header") << QByteArray("[HKLM\\Imported]\r\n") << 1 << "must begin with";
    QTest::newRow("value before any key")
        << QByteArray("REGEDIT4\r\n\"A\"=\"1\"\r\n") << 2 << "must come after a [KEY]";
    QTest::newRow("unknown root") << start + "[HKEY_NOWHERE\\X]\r\n" << 5 << "HKEY_NOWHERE";
    QTest::newRow("empty key name") << start + "[HKLM\\A\\\\B]\r\n" << 5 << "empty key name";
    QTest::newRow("key name too long") << start + "[HKLM\\A\\" + QByteArray(256, 'n') + "\\B]\r\n"
                                       << 5 << "longer than 255";
    QTest::newRow("unclosed key line") << start + "[HKLM\\B\r\n" << 5 << "must end with ]";
    QTest::newRow("missing closing quote") << start + "\"B\"=\"2\r\n" << 5 << "closing quote";
    QTest::newRow("unknown escape") << start + "\"B\"=\"a\\nb\"\r\n" << 5 << "backslash";
    QTest::newRow("text after the string") << start + "\"B\"=\"2\" x\r\n" << 5 << "after the";
    QTest::newRow("missing equals") << start + "\"B\" \"2\"\r\n" << 5 << "= must follow";
    QTest::newRow("bad dword") << start + "\"B\"=dword:12345678a\r\n" << 5 << "dword data";
    QTest::newRow("bad hex byte") << start + "\"B\"=hex:01,zz\r\n" << 5 << "\"zz\"";
    QTest::newRow("hex byte of many digits")
        << start + "\"B\"=hex:01,00112233445566778899aabbccddeeff\r\n"
        << 5 << "\"0011223344556677\" is not a hexadecimal byte";
    QTest::newRow("bad hex type") << start + "\"B\"=hex(q):01\r\n" << 5 << "hex(N)";
    QTest::newRow("unknown data") << start + "\"B\"=word:1\r\n" << 5 << "the data must be";
    // regedit refuses these continuations.
    QTest::newRow("continuation starting with a comma")
        << start + "\"B\"=hex(7):61,00\\\r\n,62,00\r\n"
        << 6 << "must begin with a hexadecimal";
    QTest::newRow("continuation of a backslash alone") << start + "\"B\"=hex:61,\\\r\n\\\r\n62\r\n"
                                                       << 6 << "must begin with a hexadecimal";
    QTest::newRow("Windows 3.1 line of another root")
        << QByteArray("REGEDIT\r\nHKEY_CLASSES_ROOTX\\K = v\r\n") << 2 << "Invalid key name";
    QTest::newRow("stray line") << start + "MaxMTU=576\r\n" << 5 << "expected [KEY]";
    QTest::newRow("value after key deletion") << start + "[-HKLM\\Imported]\r\n\"B\"=\"2\"\r\n"
                                              << 6 << "[-KEY]";
    QTest::newRow("root deletion") << start + "[-HKEY_LOCAL_MACHINE]\r\n" << 5 << "root key";
    // Only REGEDIT4 may be in another code page; a version 5 file is UTF-16 or UTF-8.
    QTest::newRow("invalid UTF-8 in version 5")
        << QByteArray("Windows Registry Editor Version 5.00\r\n") + start.mid(10) +
               "\"B\"=\"\xc3\x28\"\r\n"
        << 5 << "UTF-8";
    QTest::newRow("key deeper than 512 levels")
        << start + "[HKLM\\" + chain(513, QStringLiteral("d")).toLatin1() + "]\r\n"
        << 5 << "at most 512 levels";
}

void TestPacetuneReg::badImportFileChangesNothing() {
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, reason);
    TempHive hive;
    hive.setString(QStringLiteral("Existing"), QStringLiteral("v"), QStringLiteral("1"));
    const QByteArray before = hive.fileBytes();
    const QString path = hive.dirPath() + QStringLiteral("/bad.reg");
    QVERIFY(writeFile(path, file));

    const RegToolRun run = regTool({"import", path});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(QStringLiteral("ERROR: %1:%2: ").arg(path).arg(line)),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QVERIFY(run.err.contains("Nothing was imported."));
    QVERIFY2(!run.err.contains(".. Nothing"), qPrintable(run.err));
    QCOMPARE(hive.fileBytes(), before);
    QVERIFY(!hive.keyExists(QStringLiteral("Imported")));
}

void TestPacetuneReg::importRefusedMidwayChangesNothing() {
    TempHive hive;
    hive.setString(QStringLiteral("Locked"), QStringLiteral("b"), QStringLiteral("old"));
    hive.deny(QStringLiteral("Locked"));
    const QStringList before = dumpTree(hive, QStringLiteral("Locked"));
    const QString path = hive.dirPath() + QStringLiteral("/in.reg");
    QVERIFY(writeFile(path,
                      "REGEDIT4\r\n\r\n"
                      "[-HKLM\\Existing]\r\n"
                      "[HKLM\\Fresh]\r\n"
                      "\"a\"=\"1\"\r\n"
                      "[HKLM\\Locked]\r\n"
                      "\"b\"=\"new\"\r\n"));
    hive.setString(QStringLiteral("Existing"), QStringLiteral("v"), QStringLiteral("1"));

    const RegToolRun run = regTool({"import", path});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("ERROR: %1:6: cannot create "
                                               "HKEY_LOCAL_MACHINE\\Locked: Access is denied.")
                                    .arg(path)),
             qPrintable(run.err));
    QVERIFY(run.err.contains("Nothing was imported."));
    QVERIFY(!hive.keyExists(QStringLiteral("Fresh")));
    QCOMPARE(hive.stringAt(QStringLiteral("Existing"), QStringLiteral("v")), QStringLiteral("1"));
    QCOMPARE(dumpTree(hive, QStringLiteral("Locked")), before);
}

// A line of dumpTree() for a string value.
QString stringLine(const QString& name, const QString& text) {
    return QStringLiteral("%1 1 %2").arg(name, QString::fromLatin1(encodeRegString(text).toHex()));
}

void TestPacetuneReg::importFindsKeysInAnyOrder_data() {
    QTest::addColumn<QByteArray>("sections");
    QTest::addColumn<QStringList>("tree");

    QTest::newRow("siblings and cousins out of order") << QByteArray(
                                                              "[HKLM\\T\\A\\B]\r\n\"b\"=\"1\"\r\n"
                                                              "[HKLM\\T\\C]\r\n\"c\"=\"2\"\r\n"
                                                              "[HKLM\\T\\A\\D]\r\n\"d\"=\"3\"\r\n"
                                                              "[HKLM\\T\\A]\r\n\"a\"=\"4\"\r\n"
                                                              "[HKLM\\T\\C\\B]\r\n\"cb\"=\"5\"\r\n")
                                                       << QStringList{"[T]",
                                                                      "[T\\A]",
                                                                      stringLine("a", "4"),
                                                                      "[T\\A\\B]",
                                                                      stringLine("b", "1"),
                                                                      "[T\\A\\D]",
                                                                      stringLine("d", "3"),
                                                                      "[T\\C]",
                                                                      stringLine("c", "2"),
                                                                      "[T\\C\\B]",
                                                                      stringLine("cb", "5")};
    QTest::newRow("a key again, after another")
        << QByteArray(
               "[HKLM\\T\\A]\r\n\"v\"=\"1\"\r\n"
               "[HKLM\\T\\B]\r\n"
               "[HKLM\\T\\A]\r\n\"w\"=\"2\"\r\n\"v\"=\"3\"\r\n")
        << QStringList{"[T]", "[T\\A]", stringLine("v", "3"), stringLine("w", "2"), "[T\\B]"};
    QTest::newRow("a deep key, its parent, the deep key again")
        << QByteArray(
               "[HKLM\\T\\A\\B\\C]\r\n\"x\"=\"1\"\r\n"
               "[HKLM\\T\\A]\r\n\"y\"=\"2\"\r\n"
               "[HKLM\\T\\A\\B\\C]\r\n\"z\"=\"3\"\r\n"
               "[HKLM\\T\\A\\B]\r\n")
        << QStringList{"[T]",
                       "[T\\A]",
                       stringLine("y", "2"),
                       "[T\\A\\B]",
                       "[T\\A\\B\\C]",
                       stringLine("x", "1"),
                       stringLine("z", "3")};
    QTest::newRow("deleted, then made again")
        << QByteArray(
               "[HKLM\\T\\A\\B]\r\n\"old\"=\"1\"\r\n"
               "[-HKLM\\T\\A]\r\n"
               "[HKLM\\T\\A\\B]\r\n\"new\"=\"2\"\r\n"
               "[HKLM\\T\\A\\B\\C]\r\n"
               "[-HKLM\\T\\A\\B\\C]\r\n"
               "[HKLM\\T\\A\\B\\C\\D]\r\n\"d\"=\"3\"\r\n")
        << QStringList{
               "[T]",          "[T\\A]",          "[T\\A\\B]",         stringLine("new", "2"),
               "[T\\A\\B\\C]", "[T\\A\\B\\C\\D]", stringLine("d", "3")};
    QTest::newRow("names in other cases") << QByteArray(
                                                 "[HKLM\\T\\Abc]\r\n\"v\"=\"1\"\r\n"
                                                 "[hklm\\t\\ABC\\Def]\r\n\"w\"=\"2\"\r\n"
                                                 "[hKeY_lOcAl_MaChInE\\T\\aBC]\r\n\"V\"=\"3\"\r\n"
                                                 "[HKLM\\T\\Gr\xc3\xb6\xc3\x9f"
                                                 "e]\r\n\"a\"=\"4\"\r\n"
                                                 "[HKLM\\T\\GR\xc3\x96SSE]\r\n\"b\"=\"5\"\r\n"
                                                 "[HKLM\\T\\gR\xc3\x96\xc3\x9f"
                                                 "E]\r\n\"c\"=\"6\"\r\n")
                                          << QStringList{"[T]",
                                                         "[T\\Abc]",
                                                         stringLine("v", "3"),
                                                         "[T\\Abc\\Def]",
                                                         stringLine("w", "2"),
                                                         QStringLiteral("[T\\GR\u00d6SSE]"),
                                                         stringLine("b", "5"),
                                                         QStringLiteral("[T\\Gr\u00f6\u00dfe]"),
                                                         stringLine("a", "4"),
                                                         stringLine("c", "6")};
}

void TestPacetuneReg::importFindsKeysInAnyOrder() {
    QFETCH(QByteArray, sections);
    QFETCH(QStringList, tree);
    TempHive hive;
    const QString path = hive.dirPath() + QStringLiteral("/in.reg");
    QVERIFY(writeFile(path, "REGEDIT4\r\n\r\n" + sections));

    const RegToolRun run = regTool({"import", path});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(dumpTree(hive, QStringLiteral("T")), tree);
}

void TestPacetuneReg::importRefusesBelowADeniedKeyItWalkedThrough() {
    TempHive hive;
    hive.setString(QStringLiteral("Locked\\Child"), QStringLiteral("v"), QStringLiteral("old"));
    hive.deny(QStringLiteral("Locked"));
    const QByteArray before = hive.fileBytes();
    const QString path = hive.dirPath() + QStringLiteral("/in.reg");
    // The key below the denied one may be written; a new key beside it may not be made.
    QVERIFY(writeFile(path,
                      "REGEDIT4\r\n\r\n"
                      "[HKLM\\Locked\\Child]\r\n"
                      "\"v\"=\"new\"\r\n"
                      "[HKLM\\Locked\\New]\r\n"));

    const RegToolRun run = regTool({"import", path});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, QStringLiteral("ERROR: %1:5: cannot create HKEY_LOCAL_MACHINE\\Locked\\New: "
                                     "Access is denied. Nothing was imported.\n")
                          .arg(path));
    QCOMPARE(hive.fileBytes(), before);
}

void TestPacetuneReg::denyAndAllow() {
    TempHive hive;
    const QString binding =
        QStringLiteral("System\\CurrentControlSet\\Services\\Class\\NetTrans\\0004");
    RegToolRun run = regTool({"deny", "HKLM\\" + binding});
    QCOMPARE(run.out, kSuccess);
    QVERIFY(hive.isDenied(binding));

    run = regTool({"add", "HKLM\\" + binding, "/v", "MaxMTU", "/d", "576"});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, QStringLiteral("ERROR: Access is denied.\n"));
    run = regTool({"add", "HKLM\\" + binding + "\\Below"});
    QCOMPARE(run.code, 1);
    run = regTool({"delete", "HKLM\\System\\CurrentControlSet", "/f"});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, QStringLiteral("ERROR: Access is denied.\n"));
    QVERIFY(hive.valueNames(binding).isEmpty());
    QVERIFY(hive.subKeys(binding).isEmpty());
    QCOMPARE(regTool({"query", "HKLM\\" + binding}).code, 0);

    run = regTool({"allow", "hklm\\" + binding.toUpper()});
    QCOMPARE(run.out, kSuccess);
    QVERIFY(!hive.isDenied(binding));
    QCOMPARE(regTool({"add", "HKLM\\" + binding, "/v", "MaxMTU", "/d", "576"}).code, 0);
    QCOMPARE(hive.stringAt(binding, QStringLiteral("MaxMTU")), QStringLiteral("576"));

    run = regTool({"allow", "HKLM\\Missing"});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, kNotFound);
    QVERIFY(!hive.keyExists(QStringLiteral("Missing")));
}

void TestPacetuneReg::treesStopAt512Levels() {
    TempHive hive;
    const QString deepest = chain(512, QStringLiteral("a"));
    RegToolRun run = regTool({"add", "HKLM\\" + deepest, "/v", "V", "/d", "deep"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);

    const QByteArray before = hive.fileBytes();
    for (const QString& path : {deepest + QStringLiteral("\\b"), chain(513, QStringLiteral("b"))}) {
        run = regTool({"add", "HKLM\\" + path, "/v", "V", "/d", "deeper"});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.startsWith("ERROR: The parameter is incorrect.") &&
                     run.err.contains("at most 512 levels"),
                 qPrintable(run.err));
        QCOMPARE(run.out, QString());
    }
    QCOMPARE(hive.fileBytes(), before);

    run = regTool({"query", "HKLM\\a", "/s"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out.count(QStringLiteral("\nHKEY_LOCAL_MACHINE\\a")), 512);
    QVERIFY(run.out.endsWith("\nHKEY_LOCAL_MACHINE\\" + deepest + "\n    V    REG_SZ    deep\n\n"));

    const QString file = hive.dirPath() + QStringLiteral("/deep.reg");
    run = regTool({"export", "HKLM\\a", file});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(utf16Text(readFile(file)).count(QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\a")), 512);
    QCOMPARE(regTool({"delete", "HKLM\\a", "/f"}).code, 0);
    run = regTool({"import", file});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(hive.stringAt(deepest, QStringLiteral("V")), QStringLiteral("deep"));
    const QString again = hive.dirPath() + QStringLiteral("/again.reg");
    QCOMPARE(regTool({"export", "HKLM\\a", again}).code, 0);
    QCOMPARE(readFile(again), readFile(file));
}

void TestPacetuneReg::deeperHandMadeTreeIsRefusedWithoutCrashing() {
    TempHive hive;
    hive.setString(QStringLiteral("Other"), QStringLiteral("v"), QStringLiteral("1"));
    // 60000 levels of HKLM\a\a\..., as no registry call would make them.
    QVERIFY(
        runSql(hive.path(),
               "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
               "INSERT INTO keys (id, parent, name, folded) "
               "SELECT 1000 + i, CASE i WHEN 1 THEN 3 ELSE 999 + i END, 'a', 'A' FROM n"));
    QVERIFY(hive.keyExists(chain(600, QStringLiteral("a"))));
    const QByteArray before = hive.fileBytes();
    const QString file = hive.dirPath() + QStringLiteral("/deep.reg");

    for (const QStringList& arguments :
         {QStringList{"query", "HKLM\\a", "/s"}, QStringList{"export", "HKLM\\a", file},
          QStringList{"copy", "HKLM\\a", "HKLM\\b", "/s"},
          QStringList{"compare", "HKLM\\a", "HKLM\\a", "/s"}}) {
        const RegToolRun run = regTool(arguments);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("HKEY_LOCAL_MACHINE\\a holds keys more than 512 levels below"),
                 qPrintable(run.err));
    }
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(hive.fileBytes(), before);

    // The key itself can still be seen, and deleted.
    RegToolRun run = regTool({"query", "HKLM\\a"});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, "\nHKEY_LOCAL_MACHINE\\a\\a\n");
    run = regTool({"delete", "HKLM\\a", "/f"});
    QCOMPARE(run.out, kSuccess);
    QVERIFY(!hive.keyExists(QStringLiteral("a")));
    QCOMPARE(hive.stringAt(QStringLiteral("Other"), QStringLiteral("v")), QStringLiteral("1"));
}

void TestPacetuneReg::badCommandLinesTouchNoHive_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no command") << QStringList{} << "ERROR: Invalid syntax. No command";
    QTest::newRow("unknown command") << QStringList{"frobnicate", "HKLM\\A", "HKLM\\B"}
                                     << "ERROR: Invalid syntax. Unknown command \"frobnicate\"";
    QTest::newRow("bad key root") << QStringList{"query", "HKXX\\Software"}
                                  << "ERROR: Invalid key name \"HKXX\\Software\"";
    QTest::newRow("remote key") << QStringList{"query", "\\\\server\\HKLM\\Software"}
                                << "other computers";
    QTest::newRow("empty key component") << QStringList{"add", "HKLM\\A\\\\B"} << "empty key name";
    QTest::newRow("missing key") << QStringList{"add"} << "add needs KEY";
    QTest::newRow("missing value name")
        << QStringList{"add", "HKLM\\A", "/v"} << "/v needs a value after it";
    QTest::newRow("missing export file") << QStringList{"export", "HKLM\\A"} << "export needs FILE";
    QTest::newRow("unknown option")
        << QStringList{"query", "HKLM\\A", "/x"} << "query does not know the option /x";
    QTest::newRow("option twice") << QStringList{"add", "HKLM\\A", "/f", "/f"} << "given twice";
    QTest::newRow("extra argument")
        << QStringList{"deny", "HKLM\\A", "HKLM\\B"} << "Unexpected argument \"HKLM\\B\"";
    QTest::newRow("both /v and /ve")
        << QStringList{"add", "HKLM\\A", "/v", "x", "/ve"} << "not both";
    QTest::newRow("bad data for the default value")
        << QStringList{"add", "HKLM\\A", "/t", "REG_DWORD", "/d", "x"} << "is not a number";
    QTest::newRow("bad type") << QStringList{"add", "HKLM\\A", "/v", "x", "/t", "REG_TEXT"}
                              << "Invalid type \"REG_TEXT\"";
    QTest::newRow("bad dword") << QStringList{"add", "HKLM\\A",   "/v", "x",
                                              "/t",  "REG_DWORD", "/d", "4294967296"}
                               << "is not a number from 0 to 4294967295";
    QTest::newRow("bad binary") << QStringList{"add", "HKLM\\A",    "/v", "x",
                                               "/t",  "REG_BINARY", "/d", "abg"}
                                << "must be hexadecimal digits";
    QTest::newRow("dword without /d")
        << QStringList{"add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD"} << "REG_DWORD needs";
    QTest::newRow("big-endian dword without /d")
        << QStringList{"add", "HKLM\\A", "/v", "x", "/t", "REG_DWORD_BIG_ENDIAN", "/f"}
        << "REG_DWORD_BIG_ENDIAN needs";
    QTest::newRow("value into a root written with a backslash")
        << QStringList{"add", "HKCU\\", "/v", "Value1", "/d", "foo", "/f"}
        << "add needs a key below the root key";
    QTest::newRow("delete a root") << QStringList{"delete", "HKLM", "/f"} << "root key";
    QTest::newRow("delete a root, unasked") << QStringList{"delete", "HKLM"} << "root key";
    QTest::newRow("query /v without a name")
        << QStringList{"query", "HKLM\\A", "/v"} << "/v needs a value after it";
    QTest::newRow("query /v NAME /f")
        << QStringList{"query", "HKLM\\A", "/v", "x", "/f", "y"} << "do not go with them";
    QTest::newRow("query /ve /e") << QStringList{"query", "HKLM\\A", "/ve", "/e"}
                                  << "do not go with them";
    QTest::newRow("query /k without /f")
        << QStringList{"query", "HKLM\\A", "/k", "/s"} << "/k needs /f DATA.";
    QTest::newRow("query /k /d") << QStringList{"query", "HKLM\\A", "/f", "x", "/k", "/d"}
                                 << "either /k or /d";
    QTest::newRow("query bad type in /t")
        << QStringList{"query", "HKLM\\A", "/f", "x", "/t", "REG_SZ,REG_TEXT"}
        << "Invalid type \"REG_TEXT\"";
    QTest::newRow("query /se of two characters")
        << QStringList{"query", "HKLM\\A", "/se", "ab"} << "/se gives one character";
    QTest::newRow("both registry views")
        << QStringList{"add", "HKLM\\A", "/reg:32", "/reg:64"} << "either /reg:32 or /reg:64";
    QTest::newRow("registry view on deny")
        << QStringList{"deny", "HKLM\\A", "/reg:64"} << "Unexpected argument \"/reg:64\"";
    QTest::newRow("import missing file")
        << QStringList{"import", "/nonexistent/in.reg"} << "Cannot read /nonexistent/in.reg";
}

void TestPacetuneReg::badCommandLinesTouchNoHive() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    TempHive hive;
    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(!run.out.contains(kSuccess));
    QVERIFY(!QFileInfo::exists(hive.path()));
}

void TestPacetuneReg::brokenHiveIsReportedAndKept_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("query") << QStringList{"query", "HKLM\\System"};
    QTest::newRow("add") << QStringList{"add", "HKLM\\System", "/v", "a", "/d", "b"};
    QTest::newRow("delete") << QStringList{"delete", "HKLM\\System", "/f"};
    QTest::newRow("export") << QStringList{"export", "HKLM\\System", "OUT"};
    QTest::newRow("import") << QStringList{"import", "IN"};
    QTest::newRow("deny") << QStringList{"deny", "HKLM\\System"};
    QTest::newRow("copy") << QStringList{"copy", "HKLM\\System", "HKLM\\Other", "/s", "/f"};
    QTest::newRow("compare") << QStringList{"compare", "HKLM\\System", "HKLM\\Other"};
    QTest::newRow("save") << QStringList{"save", "HKLM\\System", "OUT"};
    QTest::newRow("restore") << QStringList{"restore", "HKLM\\System", "SAVED"};
}

void TestPacetuneReg::brokenHiveIsReportedAndKept() {
    QFETCH(QStringList, arguments);
    TempHive hive;
    const QByteArray text = "[HKEY_LOCAL_MACHINE\\System]\nthis is not a hive\n";
    QVERIFY(writeFile(hive.path(), text));
    const QString in = hive.dirPath() + QStringLiteral("/in.reg");
    const QString out = hive.dirPath() + QStringLiteral("/out.reg");
    QVERIFY(writeFile(in, "REGEDIT4\r\n\r\n[HKLM\\System]\r\n\"a\"=\"b\"\r\n"));
    arguments.replaceInStrings(QStringLiteral("OUT"), out);
    arguments.replaceInStrings(QStringLiteral("IN"), in);
    const QString saved = hive.dirPath() + QStringLiteral("/saved.hive");
    if (arguments.contains(QStringLiteral("SAVED"))) {
        HiveRegistry file(saved);
        QCOMPARE(file.setString(kHkeyLocalMachine, QStringLiteral("a"), QStringLiteral("b")),
                 kErrorSuccess);
    }
    arguments.replaceInStrings(QStringLiteral("SAVED"), saved);

    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err,
             QStringLiteral("ERROR: The configuration registry database is corrupt. %1 is not a "
                            "pacetune registry hive.\n")
                 .arg(hive.path()));
    QCOMPARE(hive.fileBytes(), text);
    QVERIFY(!QFileInfo::exists(out));
    QStringList files = {QStringLiteral("in.reg"), QStringLiteral("registry.db")};
    if (arguments.contains(saved)) {
        files.append(QStringLiteral("saved.hive"));
    }
    QCOMPARE(QDir(hive.dirPath()).entryList(QDir::Files), files);
}

void TestPacetuneReg::typesShowAsRegShowsThem_data() {
    // The value's arguments to add, its line in query (with /z when asked), its line in export.
    QTest::addColumn<QStringList>("value");
    QTest::addColumn<bool>("typeNumbers");
    QTest::addColumn<QString>("queried");
    QTest::addColumn<QString>("exported");

    QTest::newRow("big-endian dword")
        << QStringList{"/v", "Big", "/t", "REG_DWORD_BIG_ENDIAN", "/d", "0x12345678"} << false
        << "    Big    REG_DWORD_BIG_ENDIAN    0x12345678\n"
        << "\"Big\"=hex(5):78,56,34,12\r\n";
    QTest::newRow("big-endian dword with its number")
        << QStringList{"/v", "Big", "/t", "REG_DWORD_BIG_ENDIAN", "/d", "1"} << true
        << "    Big    REG_DWORD_BIG_ENDIAN (5)    0x1\n"
        << "\"Big\"=hex(5):01,00,00,00\r\n";
    QTest::newRow("little-endian dword")
        << QStringList{"/v", "Little", "/t", "REG_DWORD_LITTLE_ENDIAN", "/d", "10"} << true
        << "    Little    REG_DWORD (4)    0xa\n"
        << "\"Little\"=dword:0000000a\r\n";
    QTest::newRow("link") << QStringList{"/v", "Link", "/t", "REG_LINK", "/d", "\\Reg\\A"} << false
                          << "    Link    REG_LINK    \\Reg\\A\n"
                          << "\"Link\"=hex(6):5c,00,52,00,65,00,67,00,5c,00,41,00,00,00\r\n";
    QTest::newRow("full resource descriptor")
        << QStringList{"/v", "Res", "/t", "REG_FULL_RESOURCE_DESCRIPTOR", "/d", "0a0b"} << true
        << "    Res    REG_FULL_RESOURCE_DESCRIPTOR (9)    0A0B\n"
        << "\"Res\"=hex(9):0a,0b\r\n";
    QTest::newRow("multi-string ended by a separator")
        << QStringList{"/v", "MRU", "/t", "REG_MULTI_SZ", "/d", "fax\\0mail\\0"} << false
        << "    MRU    REG_MULTI_SZ    fax\\0mail\n"
        << "\"MRU\"=hex(7):66,00,61,00,78,00,00,00,6d,00,61,00,69,00,6c,00,00,00,00,00\r\n";
}

void TestPacetuneReg::typesShowAsRegShowsThem() {
    QFETCH(QStringList, value);
    QFETCH(bool, typeNumbers);
    QFETCH(QString, queried);
    QFETCH(QString, exported);
    TempHive hive;
    RegToolRun run = regTool(QStringList{"add", "HKLM\\Types"} + value);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);

    run = regTool(typeNumbers ? QStringList{"query", "HKLM\\Types", "/z"}
                              : QStringList{"query", "HKLM\\Types"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, "\nHKEY_LOCAL_MACHINE\\Types\n" + queried + "\n");

    const QString file = hive.dirPath() + QStringLiteral("/types.reg");
    run = regTool({"export", "HKLM\\Types", file});
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(utf16Text(readFile(file)),
             "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Types]\r\n" +
                 exported + "\r\n");
    // What export wrote comes back exactly.
    const QStringList before = dumpTree(hive, QStringLiteral("Types"));
    QCOMPARE(regTool({"delete", "HKLM\\Types", "/f"}).code, 0);
    QCOMPARE(regTool({"import", file}).out, kSuccess);
    QCOMPARE(dumpTree(hive, QStringLiteral("Types")), before);
}

void TestPacetuneReg::badMultiStringsAreRefused_data() {
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QString>("err");
    const auto emptyString = [](const QString& data) {
        return QStringLiteral(
                   "ERROR: REG_MULTI_SZ data \"%1\" holds an empty string, which would "
                   "end the list early.\n")
            .arg(data);
    };
    QTest::newRow("two separators inside")
        << QStringList{"/d", "fax\\0\\0mail"} << emptyString("fax\\0\\0mail");
    QTest::newRow("two separators at the end")
        << QStringList{"/d", "fax\\0\\0"} << emptyString("fax\\0\\0");
    QTest::newRow("a separator first") << QStringList{"/d", "\\0fax"} << emptyString("\\0fax");
    QTest::newRow("own separator twice")
        << QStringList{"/s", ",", "/d", "a,,b"} << emptyString("a,,b");
}

void TestPacetuneReg::badMultiStringsAreRefused() {
    QFETCH(QStringList, data);
    QFETCH(QString, err);
    TempHive hive;
    const RegToolRun run =
        regTool(QStringList{"add", "HKLM\\A", "/v", "M", "/t", "REG_MULTI_SZ", "/f"} + data);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 1);
    QVERIFY(!QFileInfo::exists(hive.path()));
}

void TestPacetuneReg::exportOntoAFileAsksFirst_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("outBeforeSuccess");  // the questions asked
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("written");

    QTest::newRow("y") << QStringList{} << QByteArray("y\n") << "Q" << 0 << true;
    QTest::newRow("Yes") << QStringList{} << QByteArray("Yes\n") << "Q" << 0 << true;
    QTest::newRow("n") << QStringList{} << QByteArray("n\ny\n") << "Q" << 0 << false;
    QTest::newRow("other word, then y")
        << QStringList{} << QByteArray("perhaps\ny\n") << "QQ" << 0 << true;
    QTest::newRow("the end at once") << QStringList{} << QByteArray() << "Q" << 1 << false;
    QTest::newRow("empty line, then the end")
        << QStringList{} << QByteArray("\n") << "QQ" << 1 << false;
    QTest::newRow("/y asks nothing") << QStringList{"/Y"} << QByteArray() << "" << 0 << true;
}

void TestPacetuneReg::exportOntoAFileAsksFirst() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QString, outBeforeSuccess);
    QFETCH(int, code);
    QFETCH(bool, written);
    TempHive hive;
    fillExportTree(hive, false);
    const QString file = hive.dirPath() + QStringLiteral("/export.reg");
    QVERIFY(writeFile(file, "keep me"));
    const QString question = "File " + file + " exists, overwrite(Yes/No)? \n";

    const RegToolRun run = regTool(QStringList{"export", "HKLM\\Export", file} + options, input);
    QString out = outBeforeSuccess;
    out.replace(QLatin1Char('Q'), question);
    QCOMPARE(run.out, written ? out + kSuccess : out);
    QCOMPARE(run.err, code == 0 ? QString() : kUnansweredFile);
    QCOMPARE(run.code, code);
    QCOMPARE(readFile(file), written ? exportedTree(false) : QByteArray("keep me"));
}

void TestPacetuneReg::syntaxErrorsNameTheCommandsHelp_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");
    const auto syntax = [](const char* detail, const char* command) {
        return QStringLiteral("ERROR: Invalid syntax. %1\nType \"pacetune-reg %2/?\" for usage.\n")
            .arg(QLatin1String(detail),
                 *command ? QLatin1String(command) + QLatin1Char(' ') : QString());
    };
    QTest::newRow("unknown option of add")
        << QStringList{"add", "HKLM\\A", "/x"} << syntax("add does not know the option /x.", "add");
    QTest::newRow("command in capitals")
        << QStringList{"QUERY", "HKLM\\A", "/v"}
        << syntax("The option /v needs a value after it.", "query");
    QTest::newRow("delete with two selections")
        << QStringList{"delete", "HKLM\\A", "/va", "/ve"}
        << syntax("Give only one of /v NAME, /ve and /va.", "delete");
    QTest::newRow("export without a file")
        << QStringList{"export", "HKLM\\A"} << syntax("export needs FILE.", "export");
    QTest::newRow("copy without its second key")
        << QStringList{"copy", "HKLM\\A"} << syntax("copy needs KEY2.", "copy");
    QTest::newRow("copy without keys")
        << QStringList{"copy"} << syntax("copy needs KEY1 and KEY2.", "copy");
    QTest::newRow("compare with two output options")
        << QStringList{"compare", "HKLM\\A", "HKLM\\B", "/oa", "/os"}
        << syntax("Give only one of /oa, /od, /os and /on.", "compare");
    QTest::newRow("compare /v with /s")
        << QStringList{"compare", "HKLM\\A", "HKLM\\B", "/v", "x", "/s"}
        << syntax("/s does not go with /v or /ve.", "compare");
    QTest::newRow("compare /v with /ve")
        << QStringList{"compare", "HKLM\\A", "HKLM\\B", "/v", "x", "/ve"}
        << syntax("Give either /v NAME or /ve, not both.", "compare");
    QTest::newRow("save without a file")
        << QStringList{"save", "HKLM\\A"} << syntax("save needs FILE.", "save");
    QTest::newRow("restore with /y") << QStringList{"restore", "HKLM\\A", "x.hive", "/y"}
                                     << syntax("restore does not know the option /y.", "restore");
    QTest::newRow("deny with two keys") << QStringList{"deny", "HKLM\\A", "HKLM\\B"}
                                        << syntax("Unexpected argument \"HKLM\\B\".", "deny");
    QTest::newRow("unknown command")
        << QStringList{"frobnicate"}
        << syntax(
               "Unknown command \"frobnicate\"; the commands are query, add, delete, copy, "
               "compare, export, import, save, restore, deny, allow and check.",
               "");
    QTest::newRow("--hive without a file")
        << QStringList{"--hive"} << syntax("--hive needs a FILE and a command after it.", "");
    QTest::newRow("--hive without a command")
        << QStringList{"--hive", "x.hive"}
        << syntax("--hive needs a FILE and a command after it.", "");
}

void TestPacetuneReg::syntaxErrorsNameTheCommandsHelp() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    TempHive hive;
    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 1);
    QVERIFY(!QFileInfo::exists(hive.path()));
}

void TestPacetuneReg::unsupportedCommandsAndComputersAreRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");
    const QString notMounted = QStringLiteral(
        "ERROR: %1 is not supported: pacetune-reg works on one hive file, which has no place to "
        "mount another. \"pacetune-reg --hive FILE COMMAND\" works on a saved hive instead.\n");
    QTest::newRow("load") << QStringList{"load", "HKLM\\Mounted", "saved.hive"}
                          << notMounted.arg("load");
    QTest::newRow("unload") << QStringList{"UNLOAD", "HKLM\\Mounted"} << notMounted.arg("unload");
    QTest::newRow("flags") << QStringList{"flags", "HKLM\\Software", "QUERY"}
                           << "ERROR: flags is not supported: the hive has no registry "
                              "virtualization, whose flags it would set.\n";
    const QString remote = QStringLiteral(
        "ERROR: Invalid key name \"%1\": keys of other computers cannot be reached.\n");
    QTest::newRow("copy from another computer")
        << QStringList{"copy", "\\\\ZODIAC\\HKLM\\Software\\MyCo", "HKLM\\Software\\MyCo1"}
        << remote.arg("\\\\ZODIAC\\HKLM\\Software\\MyCo");
    QTest::newRow("compare with the same key of another computer")
        << QStringList{"compare", "HKLM\\Software\\MyCo", "\\\\.", "/s"} << remote.arg("\\\\.");
    QTest::newRow("save of another computer's key")
        << QStringList{"save", "\\\\ZODIAC\\HKLM\\Software", "x.hive"}
        << remote.arg("\\\\ZODIAC\\HKLM\\Software");
    QTest::newRow("restore into another computer")
        << QStringList{"restore", "\\\\ZODIAC\\HKLM\\Software", "x.hive"}
        << remote.arg("\\\\ZODIAC\\HKLM\\Software");
}

void TestPacetuneReg::unsupportedCommandsAndComputersAreRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    TempHive hive;
    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 1);
    QVERIFY(!QFileInfo::exists(hive.path()));
}

namespace {

// The trees the copy and compare tests start from.
void fillCopyTree(TempHive& hive) {
    hive.setString(QStringLiteral("Src"), QString(), QStringLiteral("top"));
    hive.setString(QStringLiteral("Src"), QStringLiteral("A"), QStringLiteral("1"));
    hive.setValue(QStringLiteral("Src"), QStringLiteral("N"), dword(7));
    hive.setString(QStringLiteral("Src\\Sub"), QStringLiteral("v"), QStringLiteral("2"));
    hive.createKey(QStringLiteral("Src\\Sub\\Deep"));
    hive.setString(QStringLiteral("Dst"), QStringLiteral("Keep"), QStringLiteral("k"));
}

}  // namespace

void TestPacetuneReg::copyCopiesValuesAndTrees_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("destination");  // the tree compared afterwards
    QTest::addColumn<QStringList>("after");    // and what it then holds; empty: as before

    // The values copied go after those the key held, in the order they were made in the source;
    // one written over keeps its place.
    const QStringList values = {"[Dst]", "Keep 1 6b000000", " 1 74006f0070000000", "A 1 31000000",
                                "N 4 07000000"};
    const QStringList below = {"[Dst\\Sub]", "v 1 32000000", "[Dst\\Sub\\Deep]"};
    const QStringList tree = values + below;
    const QStringList overwritten = QStringList{"[Dst]", "Keep 1 6b000000", "a 1 31000000",
                                                " 1 74006f0070000000", "N 4 07000000"} +
                                    below;
    const QString ask = QStringLiteral(
        "Overwrite the existing values under the registry key HKEY_LOCAL_MACHINE\\Dst "
        "(Yes/No)? \n");

    QTest::newRow("values") << QStringList{"HKLM\\Src", "HKLM\\Dst"} << QByteArray() << kSuccess
                            << QString() << 0 << "Dst" << values;
    QTest::newRow("/s") << QStringList{"HKLM\\Src", "HKLM\\Dst", "/s"} << QByteArray() << kSuccess
                        << QString() << 0 << "Dst" << tree;
    QTest::newRow("/s into a new key, names in other cases")
        << QStringList{"hklm\\SRC", "HKEY_LOCAL_MACHINE\\New\\Place", "/S"} << QByteArray()
        << kSuccess << QString() << 0 << "New\\Place"
        << QStringList{"[New\\Place]",           " 1 74006f0070000000", "A 1 31000000",
                       "N 4 07000000",           "[New\\Place\\Sub]",   "v 1 32000000",
                       "[New\\Place\\Sub\\Deep]"};
    QTest::newRow("without /s into its own sub-key")
        << QStringList{"HKLM\\Src", "HKLM\\Src\\Sub"} << QByteArray() << kSuccess << QString() << 0
        << "Src\\Sub" << QStringList{"[Src\\Sub]",   "v 1 32000000", " 1 74006f0070000000",
                                     "A 1 31000000", "N 4 07000000", "[Src\\Sub\\Deep]"};
    // Overwriting asks first, once for all the values.
    const QStringList overwriting = {"HKLM\\Src", "HKLM\\Dst", "/s"};
    QTest::newRow("overwriting, y") << overwriting << QByteArray("y\n") << ask + kSuccess
                                    << QString() << 0 << "Dst" << overwritten;
    QTest::newRow("overwriting, n")
        << overwriting << QByteArray("n\n") << ask << QString() << 0 << "Dst" << QStringList();
    QTest::newRow("overwriting, the end")
        << overwriting << QByteArray() << ask << kUnanswered << 1 << "Dst" << QStringList();
    QTest::newRow("overwriting, other word, then the end")
        << overwriting << QByteArray("maybe\n") << ask + ask << kUnanswered << 1 << "Dst"
        << QStringList();
    QTest::newRow("overwriting, /f") << overwriting + QStringList{"/f"} << QByteArray() << kSuccess
                                     << QString() << 0 << "Dst" << overwritten;
    // Refused copies change nothing.
    QTest::newRow("missing source")
        << QStringList{"HKLM\\Nowhere", "HKLM\\Dst", "/s", "/f"} << QByteArray() << QString()
        << kNotFound << 1 << "Dst" << QStringList();
    QTest::newRow("onto itself") << QStringList{"HKLM\\Src", "hklm\\src\\", "/f"} << QByteArray()
                                 << QString()
                                 << "ERROR: Cannot copy HKEY_LOCAL_MACHINE\\Src onto itself.\n"
                                 << 1 << "Src" << QStringList();
    QTest::newRow("/s into its own sub-tree")
        << QStringList{"HKLM\\Src", "HKLM\\SRC\\Sub\\Copy", "/s", "/f"} << QByteArray() << QString()
        << "ERROR: Cannot copy HKEY_LOCAL_MACHINE\\Src with /s into HKEY_LOCAL_MACHINE\\SRC\\Sub\\"
           "Copy, which lies inside it.\n"
        << 1 << "Src" << QStringList();
    // The hive reads a doubled backslash as one, so these are the same keys too.
    QTest::newRow("onto itself, spelled with a doubled backslash")
        << QStringList{"HKLM\\Src", "HKLM\\\\SRC", "/f"} << QByteArray() << QString()
        << "ERROR: Cannot copy HKEY_LOCAL_MACHINE\\Src onto itself.\n"
        << 1 << "Src" << QStringList();
    QTest::newRow("/s into its own sub-tree, spelled with a doubled backslash")
        << QStringList{"HKLM\\Src", "HKLM\\\\Src\\Sub", "/s", "/f"} << QByteArray() << QString()
        << "ERROR: Cannot copy HKEY_LOCAL_MACHINE\\Src with /s into HKEY_LOCAL_MACHINE\\\\Src\\"
           "Sub, which lies inside it.\n"
        << 1 << "Src" << QStringList();
    QTest::newRow("a key on the way is denied")
        << QStringList{"HKLM\\Src", "HKLM\\Dst", "/s", "/f"} << QByteArray("DENY Dst\\Sub")
        << QString() << "ERROR: Access is denied.\n"
        << 1 << "Dst" << QStringList();
}

void TestPacetuneReg::copyCopiesValuesAndTrees() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, code);
    QFETCH(QString, destination);
    QFETCH(QStringList, after);
    TempHive hive;
    fillCopyTree(hive);
    // The copies that overwrite meet A, spelled otherwise and of another value, in Dst.
    if (QByteArray(QTest::currentDataTag()).startsWith("overwriting")) {
        hive.setString(QStringLiteral("Dst"), QStringLiteral("a"), QStringLiteral("x"));
    }
    if (input.startsWith("DENY ")) {
        hive.deny(QString::fromUtf8(input.mid(5)));
        input.clear();
    }
    const QStringList sourceBefore = dumpTree(hive, QStringLiteral("Src"));
    const QStringList before = dumpTree(hive, destination);

    const RegToolRun run = regTool(QStringList{"copy"} + arguments, input);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.code, code);
    QCOMPARE(dumpTree(hive, destination), after.isEmpty() ? before : after);
    if (destination != QLatin1String("Src\\Sub")) {
        QCOMPARE(dumpTree(hive, QStringLiteral("Src")), sourceBefore);
    }
}

namespace {

// A tree below HKLM for the copy cases, one line a key ("path") or a value
// ("path|name|type|hex data"), and "DENY path"; @ stands for the key that the copy goes into.
void buildTree(TempHive& hive, const QStringList& lines, const QString& at) {
    for (QString line : lines) {
        line.replace(QLatin1Char('@'), at);
        if (line.startsWith(QLatin1String("DENY "))) {
            hive.deny(line.mid(5));
            continue;
        }
        const QStringList parts = line.split(QLatin1Char('|'));
        if (parts.size() == 1) {
            hive.createKey(parts.at(0));
        } else {
            hive.setValue(parts.at(0), parts.at(1),
                          RegValue{RegType(parts.at(2).toUInt()),
                                   QByteArray::fromHex(parts.at(3).toLatin1())});
        }
    }
}

// A whole tree as dumpTree shows it, with each key's deny flag, and the key's own path as @.
QStringList dumpTreeAt(TempHive& hive, const QString& path, const QString& at) {
    QStringList lines = dumpTree(hive, path);
    for (QString& line : lines) {
        if (line.startsWith(QLatin1Char('[')) && hive.isDenied(line.mid(1, line.size() - 2))) {
            line += QStringLiteral(" denied");
        }
        line.replace(at, QStringLiteral("@"));
    }
    return lines;
}

struct ReadNode {
    QString path;
    QList<std::pair<QString, RegValue>> values;
};

void readKeyByKey(Registry& registry, RegKey key, const QString& path, QList<ReadNode>* nodes) {
    ReadNode node{path, {}};
    QString name;
    RegValue value;
    for (std::uint32_t index = 0; registry.enumValue(key, index, &name, &value) == kErrorSuccess;
         ++index) {
        node.values.append({name, value});
    }
    nodes->append(node);
    for (std::uint32_t index = 0; registry.enumKey(key, index, &name) == kErrorSuccess; ++index) {
        RegKey sub = 0;
        QCOMPARE(registry.openKey(key, name, 0, kKeyRead, &sub), kErrorSuccess);
        readKeyByKey(registry, sub, path + QLatin1Char('\\') + name, nodes);
        registry.closeKey(sub);
    }
}

// The copy as the registry calls make it, one key and one value at a time, with the source read
// whole first.
void copyKeyByKey(Registry& registry, const QString& from, const QString& to) {
    RegKey source = 0;
    QCOMPARE(registry.openKey(kHkeyLocalMachine, from, 0, kKeyRead, &source), kErrorSuccess);
    QList<ReadNode> nodes;
    readKeyByKey(registry, source, to, &nodes);
    registry.closeKey(source);
    for (const ReadNode& node : nodes) {
        RegKey key = 0;
        QCOMPARE(registry.createKey(kHkeyLocalMachine, node.path, kKeyRead | kKeyWrite, &key),
                 kErrorSuccess);
        for (const auto& [name, value] : node.values) {
            QCOMPARE(registry.setValue(key, name, value), kErrorSuccess);
        }
        registry.closeKey(key);
    }
}

}  // namespace

// The copy takes the whole tree over in one pass where it can; whatever it meets, the tree it
// leaves is the one that copying key by key through the registry calls leaves, or, where the
// copy is refused or declined, the tree that was there.
void TestPacetuneReg::copyComesToWhatCopyingKeyByKeyGives_data() {
    QTest::addColumn<QStringList>("tree");  // built below Dst, and again below Ref
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // empty: the copy is made, as key by key

    const QString ask = QStringLiteral(
        "Overwrite the existing values under the registry key HKEY_LOCAL_MACHINE\\Dst "
        "(Yes/No)? \n");
    const QString denied = QStringLiteral("ERROR: Access is denied.\n");

    // More keys and values than one statement of the copy takes, three levels deep.
    QStringList wide;
    for (int i = 0; i < 150; ++i) {
        const QString key =
            QStringLiteral("Src\\G%1\\K%2").arg(i / 50).arg(i, 3, 10, QLatin1Char('0'));
        wide << key + QStringLiteral("|v|1|%1000000").arg(30 + i % 10);
        if (i % 3 == 0) {
            wide << key + QStringLiteral("|N|4|%1000000").arg(i % 100, 2, 10, QLatin1Char('0'));
        }
    }
    QTest::newRow("a wide tree into a new key")
        << wide << "Src"
        << "@" << QStringList{"/f"} << QByteArray() << kSuccess << QString();
    QTest::newRow("a wide tree into a key that holds values")
        << wide + QStringList{"@|Keep|1|6b000000", "@|other|4|01000000"} << "Src"
        << "@" << QStringList() << QByteArray() << kSuccess << QString();

    // Keys and values that are there already, spelled otherwise, keep their spelling; the rest
    // is made as the source spells it.
    const QStringList merging = {"Src|Top|1|7400",
                                 "Src\\Sub|V|1|3200",
                                 "Src\\Sub\\Deep|x|3|00ff00",
                                 "Src\\Sub\\Deep\\Deeper\\Deepest|y|0|",
                                 "Src\\New\\Leaf|z|7|610000000000",
                                 "@\\SUB|v|4|09000000",
                                 "@\\SUB|Own|1|6f00",
                                 "@\\SUB\\DEEP\\Other",
                                 "@|Kept|1|6b00"};
    QTest::newRow("merging, /f") << merging << "Src"
                                 << "@" << QStringList{"/f"} << QByteArray() << kSuccess
                                 << QString();
    QTest::newRow("merging, y") << merging << "Src"
                                << "@" << QStringList() << QByteArray("y\n") << ask + kSuccess
                                << QString();
    QTest::newRow("merging, n") << merging << "Src"
                                << "@" << QStringList() << QByteArray("n\n") << ask << "unchanged";
    QTest::newRow("merging, the end") << merging << "Src"
                                      << "@" << QStringList() << QByteArray() << ask << kUnanswered;

    // The one value to overwrite comes after a hundred keys the copy has made.
    QStringList late = wide;
    late << "Src\\Z\\Last|v|1|3100"
         << "@\\z\\last|V|1|3200";
    QTest::newRow("a value to overwrite late in the tree, y")
        << late << "Src"
        << "@" << QStringList() << QByteArray("y\n") << ask + kSuccess << QString();
    QTest::newRow("a value to overwrite late in the tree, n")
        << late << "Src"
        << "@" << QStringList() << QByteArray("n\n") << ask << "unchanged";

    // A denied key met after many keys were made takes back all of them.
    QStringList lateDenied = wide;
    lateDenied << "Src\\Z\\Last|v|1|3100"
               << "@\\Z\\Last"
               << "DENY @\\Z\\Last";
    QTest::newRow("a denied key late in the tree")
        << lateDenied << "Src"
        << "@" << QStringList{"/f"} << QByteArray() << QString() << denied;
    QTest::newRow("a denied key with a new key to make below it")
        << wide + QStringList{"Src\\Z\\New|v|1|3100", "DENY @\\Z"} << "Src"
        << "@" << QStringList{"/f"} << QByteArray() << QString() << denied;
    QTest::newRow("a denied key to copy into")
        << QStringList{"Src|v|1|3100", "DENY @"} << "Src"
        << "@" << QStringList{"/f"} << QByteArray() << QString() << denied;
    // Reading a denied key is allowed; its copy is not denied.
    QTest::newRow("a denied key in the source")
        << QStringList{"Src\\Locked\\Below|v|1|3100", "DENY Src\\Locked"} << "Src"
        << "@" << QStringList{"/f"} << QByteArray() << kSuccess << QString();

    // Every type and size of data, names out of ASCII, a lone surrogate, the default value.
    const QString surrogate = QString(QChar(0xD800)) + QStringLiteral("x");
    QTest::newRow("values of every kind")
        << QStringList{"Src||1|", "Src|none|0|", "Src|zeros|3|00000000",
                       "Src|Größe|1|67007200f600df006500",
                       "Src\\Ärger\\" + surrogate + "|" + surrogate + "|11|0102030405060708",
                       "Src\\Ärger|multi|7|6100000062000000000000",
                       // Together more than one statement of the copy holds.
                       "Src\\Ärger|big|3|" + QString(QStringLiteral("ab")).repeated(700000),
                       "Src\\Ärger|big2|3|" + QString(QStringLiteral("cd")).repeated(700000)}
        << "Src"
        << "@" << QStringList{"/f"} << QByteArray() << kSuccess << QString();

    // A source inside the key copied into is read whole before the copy writes into it.
    QTest::newRow("a source inside the key copied into")
        << QStringList{"@\\In|a|1|3100", "@\\In\\In|b|1|3200", "@\\In\\In\\In|c|1|3300",
                       "@\\In\\Out|d|1|3400"}
        << "@\\In"
        << "@" << QStringList{"/f"} << QByteArray() << kSuccess << QString();

    // The deepest key of the copy may lie 512 levels below its root, and no deeper.
    const QStringList chainTree = {"Src|t|1|3000", "Src\\a|a|1|3100", "Src\\a\\b|b|1|3200",
                                   "Src\\a\\b\\c|c|1|3300"};
    QTest::newRow("reaching 512 levels")
        << chainTree << "Src"
        << "@\\" + chain(508, QStringLiteral("d")) << QStringList{"/f"} << QByteArray() << kSuccess
        << QString();
    QTest::newRow("reaching 513 levels")
        << chainTree << "Src"
        << "@\\" + chain(509, QStringLiteral("d")) << QStringList{"/f"} << QByteArray() << QString()
        << "ERROR: The parameter is incorrect. A registry tree may be at most 512 levels deep "
           "below its root key.\n";
}

void TestPacetuneReg::copyComesToWhatCopyingKeyByKeyGives() {
    QFETCH(QStringList, tree);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QString, out);
    QFETCH(QString, err);
    TempHive hive;
    const QString dst = QStringLiteral("Dst");
    const QString ref = QStringLiteral("Ref");
    buildTree(hive, tree, dst);
    const QStringList sourceBefore = dumpTreeAt(hive, QStringLiteral("Src"), dst);
    const QStringList before = dumpTreeAt(hive, dst, dst);

    const RegToolRun run = regTool(QStringList{"copy", "HKLM\\" + QString(source).replace('@', dst),
                                               "HKLM\\" + QString(target).replace('@', dst), "/s"} +
                                       options,
                                   input);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err == QLatin1String("unchanged") ? QString() : err);
    QCOMPARE(run.code, err.isEmpty() || err == QLatin1String("unchanged") ? 0 : 1);
    QCOMPARE(dumpTreeAt(hive, QStringLiteral("Src"), dst), sourceBefore);
    if (!err.isEmpty()) {
        QCOMPARE(dumpTreeAt(hive, dst, dst), before);
        return;
    }
    buildTree(hive, tree, ref);
    copyKeyByKey(hive.registry(), QString(source).replace('@', ref),
                 QString(target).replace('@', ref));
    QCOMPARE(dumpTreeAt(hive, dst, dst), dumpTreeAt(hive, ref, ref));
}

void TestPacetuneReg::compareShowsEachDifference_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("code");

    const QString a = QStringLiteral("HKEY_LOCAL_MACHINE\\A");
    const QString b = QStringLiteral("HKEY_LOCAL_MACHINE\\B");
    const QString sameDefault = "= Value: " + a + "  (Default)  REG_SZ  top\n";
    const QString diff =
        "< Value: " + a + "  Diff  REG_SZ  a\n> Value: " + b + "  Diff  REG_SZ  b\n";
    const QString onlyA = "< Value: " + a + "  OnlyA  REG_SZ  x\n";
    const QString onlyB = "> Value: " + b + "  OnlyB  REG_DWORD  0x1\n";
    const QString same = "= Value: " + a + "  Same  REG_MULTI_SZ  one\\0two\n";
    const QString type =
        "< Value: " + a + "  Type  REG_SZ  %x%\n> Value: " + b + "  Type  REG_EXPAND_SZ  %x%\n";
    const QString bothKey = "= Key: " + a + "\\Both\n";
    const QString both =
        "< Value: " + a + "\\Both  v  REG_SZ  1\n> Value: " + b + "\\Both  v  REG_SZ  2\n";
    const QString bothSame = "= Value: " + a + "\\Both  w  REG_SZ  same\n";
    const QString keys = "< Key: " + a + "\\OnlyInA\n> Key: " + b + "\\OnlyInB\n";
    const QString different = QStringLiteral("\nResult Compared: Different\n") + kSuccess;
    const QString identical = QStringLiteral("\nResult Compared: Identical\n") + kSuccess;

    QTest::newRow("differences by default")
        << QStringList{} << diff + onlyA + onlyB + type + different << 2;
    QTest::newRow("/od") << QStringList{"/od"} << diff + onlyA + onlyB + type + different << 2;
    QTest::newRow("/oa") << QStringList{"/OA"}
                         << sameDefault + diff + onlyA + onlyB + same + type + different << 2;
    QTest::newRow("/os") << QStringList{"/os"} << sameDefault + same + different << 2;
    QTest::newRow("/on") << QStringList{"/on"} << different << 2;
    QTest::newRow("/s") << QStringList{"/s"}
                        << diff + onlyA + onlyB + type + both + keys + different << 2;
    QTest::newRow("/s /oa") << QStringList{"/s", "/oa"}
                            << sameDefault + diff + onlyA + onlyB + same + type + bothKey + both +
                                   bothSame + keys + different
                            << 2;
    QTest::newRow("/s /os") << QStringList{"/s", "/os"}
                            << sameDefault + same + bothKey + bothSame + different << 2;
    QTest::newRow("/s /on") << QStringList{"/on", "/s"} << different << 2;
    QTest::newRow("/v, alike") << QStringList{"/v", "SAME"} << identical << 0;
    QTest::newRow("/v, alike, /oa") << QStringList{"/oa", "/v", "same"} << same + identical << 0;
    QTest::newRow("/v, unlike") << QStringList{"/v", "Diff"} << diff + different << 2;
    QTest::newRow("/v, unlike, /os") << QStringList{"/v", "Diff", "/os"} << different << 2;
    QTest::newRow("/v, only in the first") << QStringList{"/v", "OnlyA"} << onlyA + different << 2;
    QTest::newRow("/v, only in the second") << QStringList{"/v", "OnlyB"} << onlyB + different << 2;
    QTest::newRow("/v, in neither") << QStringList{"/v", "Nowhere"} << QString() << 1;
    QTest::newRow("/ve") << QStringList{"/ve", "/oa"} << sameDefault + identical << 0;
}

void TestPacetuneReg::compareShowsEachDifference() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(int, code);
    TempHive hive;
    for (const char* side : {"A", "B"}) {
        const QString key = QLatin1String(side);
        const bool first = key == QLatin1String("A");
        hive.setString(key, QString(), QStringLiteral("top"));
        hive.setString(key, QStringLiteral("Diff"), first ? "a" : "b");
        // Names match in any case; the first key's spelling is shown.
        hive.setValue(key, first ? QStringLiteral("Same") : QStringLiteral("sAME"),
                      multi({QStringLiteral("one"), QStringLiteral("two")}));
        hive.setValue(key, QStringLiteral("Type"),
                      RegValue{first ? kRegSz : kRegExpandSz, encodeRegString("%x%")});
        hive.setString(key + "\\Both", QStringLiteral("v"), first ? "1" : "2");
        hive.setString(key + "\\Both", QStringLiteral("w"), QStringLiteral("same"));
        hive.createKey(key + (first ? "\\OnlyInA\\Deeper" : "\\OnlyInB"));
    }
    hive.setString(QStringLiteral("A"), QStringLiteral("OnlyA"), QStringLiteral("x"));
    hive.setValue(QStringLiteral("B"), QStringLiteral("OnlyB"), dword(1));
    const QByteArray before = hive.fileBytes();

    const RegToolRun run = regTool(QStringList{"compare", "HKLM\\A", "HKLM\\B"} + arguments);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, code == 1 ? kNotFound : QString());
    QCOMPARE(run.code, code);
    QCOMPARE(hive.fileBytes(), before);

    // A key is identical to itself, and a missing key is an error.
    if (code == 2 && !arguments.contains("/v")) {
        const RegToolRun self = regTool(QStringList{"compare", "HKLM\\A", "hklm\\a"} + arguments);
        QCOMPARE(self.code, 0);
        QVERIFY2(self.out.endsWith(QStringLiteral("\nResult Compared: Identical\n") + kSuccess),
                 qPrintable(self.out));
        QVERIFY(!self.out.contains(QLatin1String("< ")) && !self.out.contains(QLatin1String("> ")));
        const RegToolRun missing = regTool({"compare", "HKLM\\A", "HKLM\\Missing"});
        QCOMPARE(missing.err, kNotFound);
        QCOMPARE(missing.out, QString());
        QCOMPARE(missing.code, 1);
    }
}

namespace {

// A tree of every kind of value, below key.
void fillSaveTree(TempHive& hive, const QString& key) {
    hive.setString(key, QString(), QStringLiteral("top"));
    hive.setString(key, QStringLiteral("Größe"), QStringLiteral("Überträger"));
    hive.setValue(key, QStringLiteral("Num"), dword(0x240));
    hive.setValue(key, QStringLiteral("Bin"), RegValue{kRegBinary, QByteArray("\0\xff", 2)});
    hive.setValue(key, QStringLiteral("List"),
                  multi({QStringLiteral("one"), QStringLiteral("two")}));
    hive.setValue(key, QStringLiteral("Odd"), RegValue{0x12345, QByteArray("\x01", 1)});
    hive.setString(key + "\\Sub", QStringLiteral("v"), QStringLiteral("2"));
    hive.createKey(key + "\\Sub\\Deeper\\Deepest");
    hive.setString(key + "\\Other", QStringLiteral("w"), QStringLiteral("3"));
}

// What query /s shows of that tree, with its top named top: the values in the order they
// were made.
QString savedTreeListing(const QString& top) {
    return "\n" + top +
           "\n"
           "    (Default)    REG_SZ    top\n"
           "    Größe    REG_SZ    Überträger\n"
           "    Num    REG_DWORD    0x240\n"
           "    Bin    REG_BINARY    00FF\n"
           "    List    REG_MULTI_SZ    one\\0two\n"
           "    Odd    REG_0x12345    01\n"
           "\n" +
           top + "\\Other\n    w    REG_SZ    3\n\n" + top + "\\Sub\n    v    REG_SZ    2\n\n" +
           top + "\\Sub\\Deeper\n\n" + top + "\\Sub\\Deeper\\Deepest\n\n";
}

// The files in folder, but for the hive and SQLite's files beside it.
QStringList filesBesideTheHive(const TempHive& hive) {
    QStringList names = QDir(hive.dirPath()).entryList(QDir::Files | QDir::Hidden);
    names.removeIf(
        [](const QString& name) { return name.startsWith(QLatin1String("registry.db")); });
    return names;
}

}  // namespace

void TestPacetuneReg::saveWritesAHiveOfItsOwn() {
    TempHive hive;
    fillSaveTree(hive, QStringLiteral("Software\\Tuning"));
    hive.setString(QStringLiteral("Software\\Elsewhere"), QStringLiteral("v"),
                   QStringLiteral("no"));
    hive.setString(QStringLiteral("Software"), QStringLiteral("Above"), QStringLiteral("no"));
    const QByteArray before = hive.fileBytes();
    const QString file = hive.dirPath() + QStringLiteral("/tuning.hive");

    RegToolRun run = regTool({"save", "hklm\\software\\tuning", file});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(run.code, 0);
    QCOMPARE(hive.fileBytes(), before);
    // Nothing but the file is left beside the hive: no temporary name, no log of SQLite.
    QCOMPARE(filesBesideTheHive(hive), QStringList{QStringLiteral("tuning.hive")});

    // The saved key's values and keys are those of the file's root key of the same name.
    run = regTool({"--hive", file, "query", "HKLM", "/s"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, savedTreeListing(QStringLiteral("HKEY_LOCAL_MACHINE")));
    QCOMPARE(run.code, 0);
    run = regTool({"--hive", file, "check"});
    QCOMPARE(run.out, "The registry hive " + file + " is sound.\n");
    const std::pair<const char*, RegKey> otherRoots[] = {{"HKCU", kHkeyCurrentUser},
                                                         {"HKCR", kHkeyClassesRoot},
                                                         {"HKU", kHkeyUsers},
                                                         {"HKCC", kHkeyCurrentConfig}};
    for (const auto& [name, root] : otherRoots) {
        run = regTool({"--hive", file, "query", QLatin1String(name)});
        QCOMPARE(run.out, "\n" + rootKeyName(root) + "\n\n");
    }
    // PACETUNE_REGISTRY opens it as well, and --hive goes before the command only.
    const QByteArray hivePath = qgetenv("PACETUNE_REGISTRY");
    qputenv("PACETUNE_REGISTRY", QFile::encodeName(file));
    run = regTool({"query", "HKLM\\Sub", "/v", "v"});
    qputenv("PACETUNE_REGISTRY", hivePath);
    QCOMPARE(run.out, QStringLiteral("\nHKEY_LOCAL_MACHINE\\Sub\n    v    REG_SZ    2\n\n"));
    run = regTool({"query", "HKLM\\Software\\Tuning", "--hive", file});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, QStringLiteral("ERROR: Invalid syntax. Unexpected argument \"--hive\".\n"
                                     "Type \"pacetune-reg query /?\" for usage.\n"));

    // A root key saves all of it, into the root of its own name.
    const QString user = hive.dirPath() + QStringLiteral("/user.hive");
    // Written here after fileBytes() above, which must leave the fixture's connection whole.
    hive.setString(QStringLiteral("Software\\Mine"), QStringLiteral("u"), QStringLiteral("1"),
                   kHkeyCurrentUser);
    QCOMPARE(regTool({"save", "HKCU", user}).out, kSuccess);
    run = regTool({"--hive", user, "query", "HKCU", "/s"});
    QCOMPARE(run.out,
             QStringLiteral("\nHKEY_CURRENT_USER\n\nHKEY_CURRENT_USER\\Software\n\n"
                            "HKEY_CURRENT_USER\\Software\\Mine\n    u    REG_SZ    1\n\n"));
    QCOMPARE(regTool({"--hive", user, "query", "HKLM"}).out,
             QStringLiteral("\nHKEY_LOCAL_MACHINE\n\n"));
}

void TestPacetuneReg::saveOntoAFileAsksFirst_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("outBeforeSuccess");  // the questions asked
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("written");

    QTest::newRow("y") << QStringList{} << QByteArray("y\n") << "Q" << 0 << true;
    QTest::newRow("n") << QStringList{} << QByteArray("n\n") << "Q" << 0 << false;
    QTest::newRow("empty line, then no")
        << QStringList{} << QByteArray("\nNo\n") << "QQ" << 0 << false;
    QTest::newRow("the end at once") << QStringList{} << QByteArray() << "Q" << 1 << false;
    QTest::newRow("/y asks nothing") << QStringList{"/y"} << QByteArray() << "" << 0 << true;
}

void TestPacetuneReg::saveOntoAFileAsksFirst() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QString, outBeforeSuccess);
    QFETCH(int, code);
    QFETCH(bool, written);
    TempHive hive;
    fillSaveTree(hive, QStringLiteral("Tuning"));
    const QString file = hive.dirPath() + QStringLiteral("/tuning.hive");
    QVERIFY(writeFile(file, "keep me"));
    const QString question = "File " + file + " exists, overwrite(Yes/No)? \n";

    const RegToolRun run = regTool(QStringList{"save", "HKLM\\Tuning", file} + options, input);
    QString out = outBeforeSuccess;
    out.replace(QLatin1Char('Q'), question);
    QCOMPARE(run.out, written ? out + kSuccess : out);
    QCOMPARE(run.err, code == 0 ? QString() : kUnansweredFile);
    QCOMPARE(run.code, code);
    QCOMPARE(filesBesideTheHive(hive), QStringList{QStringLiteral("tuning.hive")});
    if (!written) {
        QCOMPARE(readFile(file), QByteArray("keep me"));
        return;
    }
    QCOMPARE(regTool({"--hive", file, "query", "HKLM", "/s"}).out,
             savedTreeListing(QStringLiteral("HKEY_LOCAL_MACHINE")));
}

void TestPacetuneReg::saveRefusesWhatItCannotSave_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");  // FILE and HIVE stand for the paths
    QTest::newRow("missing key") << QStringList{"save", "HKLM\\Nowhere", "FILE"} << kNotFound;
    QTest::newRow("onto the hive") << QStringList{"save", "HKLM\\Tuning", "HIVE", "/y"}
                                   << "ERROR: HIVE is the registry hive itself (or one of its "
                                      "files), which save must not overwrite. Nothing was "
                                      "saved.\n";
    QTest::newRow("onto the hive's log")
        << QStringList{"save", "HKLM\\Tuning", "HIVE-wal", "/y"}
        << "ERROR: HIVE-wal is the registry hive itself (or one of its files), which save must "
           "not overwrite. Nothing was saved.\n";
    QTest::newRow("into a missing folder")
        << QStringList{"save", "HKLM\\Tuning", "DIR/missing/x.hive"}
        << "ERROR: Cannot write DIR/missing/x.hive: the folder DIR/missing does not exist. "
           "Nothing was saved.\n";
}

void TestPacetuneReg::saveRefusesWhatItCannotSave() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    TempHive hive;
    fillSaveTree(hive, QStringLiteral("Tuning"));
    const QByteArray before = hive.fileBytes();
    const QString file = hive.dirPath() + QStringLiteral("/tuning.hive");
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    arguments.replaceInStrings(QStringLiteral("HIVE"), hive.path());
    arguments.replaceInStrings(QStringLiteral("DIR"), hive.dirPath());
    err.replace(QStringLiteral("HIVE"), hive.path());
    err.replace(QStringLiteral("DIR"), hive.dirPath());

    const RegToolRun run = regTool(arguments);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 1);
    QCOMPARE(hive.fileBytes(), before);
    QCOMPARE(filesBesideTheHive(hive), QStringList());
}

void TestPacetuneReg::restoreReplacesTheKey_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("the key it was saved from") << QStringLiteral("Tuning");
    QTest::newRow("another key") << QStringLiteral("Software\\Copy");
    QTest::newRow("a missing key") << QStringLiteral("New\\Place");
}

void TestPacetuneReg::restoreReplacesTheKey() {
    QFETCH(QString, target);
    TempHive hive;
    fillSaveTree(hive, QStringLiteral("Tuning"));
    const QString file = hive.dirPath() + QStringLiteral("/tuning.hive");
    QCOMPARE(regTool({"save", "HKLM\\Tuning", file}).out, kSuccess);
    // Whatever the target holds goes: values, keys, keys below them.
    if (target != QLatin1String("New\\Place")) {
        hive.setString(target, QStringLiteral("Extra"), QStringLiteral("gone"));
        hive.setString(target, QString(), QStringLiteral("changed"));
        hive.setString(target + "\\Sub", QStringLiteral("v"), QStringLiteral("changed"));
        hive.setString(target + "\\Extra\\Key", QStringLiteral("x"), QStringLiteral("gone"));
    }
    hive.setString(QStringLiteral("Software"), QStringLiteral("Beside"), QStringLiteral("kept"));
    QStringList keptElsewhere;
    if (target != QLatin1String("Tuning")) {
        keptElsewhere = dumpTree(hive, QStringLiteral("Tuning"));
    }

    const RegToolRun run = regTool({"restore", "HKLM\\" + target, file});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, kSuccess);
    QCOMPARE(run.code, 0);
    const RegToolRun listing = regTool({"query", "HKLM\\" + target, "/s"});
    QCOMPARE(listing.out, savedTreeListing("HKEY_LOCAL_MACHINE\\" + target));
    QCOMPARE(hive.stringAt(QStringLiteral("Software"), QStringLiteral("Beside")),
             QStringLiteral("kept"));
    if (!keptElsewhere.isEmpty()) {
        QCOMPARE(dumpTree(hive, QStringLiteral("Tuning")), keptElsewhere);
    }
    // The saved file is only read.
    QCOMPARE(regTool({"--hive", file, "query", "HKLM", "/s"}).out,
             savedTreeListing(QStringLiteral("HKEY_LOCAL_MACHINE")));
}

void TestPacetuneReg::badSavedFilesChangeNothing_data() {
    // How the file is made from a good saved one, and the error; FILE and HIVE stand for the
    // paths.
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QString>("err");
    QTest::newRow("missing") << "delete"
                             << "ERROR: There is no saved hive at FILE. Nothing was restored.\n";
    QTest::newRow("text") << "text"
                          << "ERROR: The configuration registry database is corrupt. FILE is not "
                             "a pacetune registry hive. Nothing was restored.\n";
    QTest::newRow("another program's database")
        << "foreign"
        << "ERROR: The configuration registry database is corrupt. FILE is not a pacetune "
           "registry hive (it is an SQLite database of another program). Nothing was restored.\n";
    QTest::newRow("cut short") << "truncate" << QString();
    QTest::newRow("a page overwritten") << "scribble" << QString();
    QTest::newRow("two trees") << "two roots"
                               << "ERROR: FILE holds keys or values under more than one root key "
                                  "(HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE), so it is not one "
                                  "saved tree. Nothing was restored.\n";
    QTest::newRow("the hive itself")
        << "hive"
        << "ERROR: HIVE is the registry hive itself (or one of its files), which restore must "
           "not read as a saved one. Nothing was restored.\n";
    QTest::newRow("a denied key in the target")
        << "deny" << QStringLiteral("ERROR: Access is denied. Nothing was restored.\n");
}

void TestPacetuneReg::badSavedFilesChangeNothing() {
    QFETCH(QString, spoil);
    QFETCH(QString, err);
    TempHive hive;
    fillSaveTree(hive, QStringLiteral("Tuning"));
    // Enough keys that the file has pages well past its first.
    for (int i = 0; i < 200; ++i) {
        hive.setString(QStringLiteral("Tuning\\Many\\K%1").arg(i), QStringLiteral("v"),
                       QString(40, QLatin1Char('x')));
    }
    QString file = hive.dirPath() + QStringLiteral("/tuning.hive");
    QCOMPARE(regTool({"save", "HKLM\\Tuning", file}).out, kSuccess);
    hive.setString(QStringLiteral("Target"), QStringLiteral("v"), QStringLiteral("old"));
    hive.setString(QStringLiteral("Target\\Below"), QStringLiteral("w"), QStringLiteral("old"));
    QByteArray bytes = readFile(file);
    QVERIFY(bytes.size() > 8192);
    if (spoil == QLatin1String("delete")) {
        QVERIFY(QFile::remove(file));
    } else if (spoil == QLatin1String("text")) {
        QVERIFY(writeFile(file, "[HKEY_LOCAL_MACHINE\\Target]\n\"v\"=\"new\"\n"));
    } else if (spoil == QLatin1String("foreign")) {
        QVERIFY(QFile::remove(file));
        QVERIFY(runSql(file, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x');"));
    } else if (spoil == QLatin1String("truncate")) {
        QVERIFY(writeFile(file, bytes.left(bytes.size() / 2)));
    } else if (spoil == QLatin1String("scribble")) {
        for (qsizetype i = bytes.size() - 3000; i < bytes.size() - 1000; ++i) {
            bytes[i] = char(i * 31);
        }
        QVERIFY(writeFile(file, bytes));
    } else if (spoil == QLatin1String("two roots")) {
        HiveRegistry saved(file);
        QCOMPARE(saved.setString(kHkeyCurrentUser, QStringLiteral("u"), QStringLiteral("1")),
                 kErrorSuccess);
    } else if (spoil == QLatin1String("hive")) {
        file = hive.path();
    } else if (spoil == QLatin1String("deny")) {
        hive.deny(QStringLiteral("Target\\Below"));
    }
    err.replace(QStringLiteral("FILE"), file);
    err.replace(QStringLiteral("HIVE"), hive.path());
    const QStringList before = dumpTree(hive, QStringLiteral("Target"));
    const QByteArray savedBefore = readFile(file);

    const RegToolRun run = regTool({"restore", "HKLM\\Target", file});
    if (err.isEmpty()) {
        // SQLite's own words on the damage sit between these.
        QVERIFY2(run.err.startsWith(QLatin1String("ERROR: The configuration registry database is "
                                                  "corrupt. ")) &&
                     run.err.endsWith(QLatin1String(" Nothing was restored.\n")),
                 qPrintable(run.err));
    } else {
        QCOMPARE(run.err, err);
    }
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 1);
    QCOMPARE(dumpTree(hive, QStringLiteral("Target")), before);
    if (spoil != QLatin1String("hive")) {
        QCOMPARE(readFile(file), savedBefore);
    }
}

void TestPacetuneReg::savedTreeComesBackIdentical() {
    TempHive hive;
    fillSaveTree(hive, QStringLiteral("Tuning"));
    const QString file = hive.dirPath() + QStringLiteral("/tuning.hive");
    QCOMPARE(regTool({"copy", "HKLM\\Tuning", "HKLM\\Kept", "/s"}).out, kSuccess);
    QCOMPARE(regTool({"save", "HKLM\\Tuning", file}).out, kSuccess);
    const QString identical = QStringLiteral("\nResult Compared: Identical\n") + kSuccess;
    RegToolRun run = regTool({"compare", "HKLM\\Tuning", "HKLM\\Kept", "/s"});
    QCOMPARE(run.out, identical);
    QCOMPARE(run.code, 0);

    // Changes of every kind: a value changed, one added, one deleted, keys added and deleted.
    QCOMPARE(regTool({"add", "HKLM\\Tuning", "/v", "Num", "/t", "REG_DWORD", "/d", "1", "/f"}).code,
             0);
    QCOMPARE(regTool({"add", "HKLM\\Tuning\\Sub", "/v", "New", "/d", "n"}).code, 0);
    QCOMPARE(regTool({"delete", "HKLM\\Tuning", "/v", "Bin", "/f"}).code, 0);
    QCOMPARE(regTool({"delete", "HKLM\\Tuning\\Other", "/f"}).code, 0);
    QCOMPARE(regTool({"add", "HKLM\\Tuning\\Sub\\Deeper\\Fresh"}).code, 0);
    run = regTool({"compare", "HKLM\\Tuning", "HKLM\\Kept", "/s"});
    const QString tuning = QStringLiteral("HKEY_LOCAL_MACHINE\\Tuning");
    const QString kept = QStringLiteral("HKEY_LOCAL_MACHINE\\Kept");
    QCOMPARE(run.out, "> Value: " + kept + "  Bin  REG_BINARY  00FF\n" + "< Value: " + tuning +
                          "  Num  REG_DWORD  0x1\n" + "> Value: " + kept +
                          "  Num  REG_DWORD  0x240\n" + "> Key: " + kept + "\\Other\n" +
                          "< Value: " + tuning + "\\Sub  New  REG_SZ  n\n" + "< Key: " + tuning +
                          "\\Sub\\Deeper\\Fresh\n" + "\nResult Compared: Different\n" + kSuccess);
    QCOMPARE(run.code, 2);

    QCOMPARE(regTool({"restore", "HKLM\\Tuning", file}).out, kSuccess);
    run = regTool({"compare", "HKLM\\Tuning", "HKLM\\Kept", "/s", "/oa"});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.endsWith(identical), qPrintable(run.out));
    QCOMPARE(dumpTree(hive, QStringLiteral("Tuning")),
             dumpTree(hive, QStringLiteral("Kept")).replaceInStrings("[Kept", "[Tuning"));
}

QTEST_GUILESS_MAIN(TestPacetuneReg)
#include "tst_pacetunereg.moc"
