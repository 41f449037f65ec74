// SPDX-License-Identifier: MIT
// pacetune-reg's own files, the ones export writes and import reads: a disk that fills up or a
// write that fails keeps the old file and says so; names starting with ':' are plain file names;
// import refuses at once what is not a regular file.
#include "RegToolRun.h"
#include "TempHive.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// Runs pacetune-reg in folder, with prepare run in the child before it starts (to set limits).
RegToolRun regToolIn(const QString& folder, const QStringList& arguments,
                     const std::function<void()>& prepare = {}) {
    QProcess process;
    process.setWorkingDirectory(folder);
    if (prepare) {
        process.setChildProcessModifier(prepare);
    }
    process.start(QStringLiteral(PACETUNE_REG_PROGRAM), arguments);
    process.closeWriteChannel();
    RegToolRun run;
    // Every command here ends in well under a second; one still running after 10 s is stuck.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        QTest::qFail(qPrintable(QStringLiteral("pacetune-reg %1 did not finish: %2")
                                    .arg(arguments.join(QLatin1Char(' ')), process.errorString())),
                     __FILE__, __LINE__);
        return run;
    }
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Runs pacetune-reg to its end and gives its exit code and the most memory it held (resident,
// in bytes), which only the parent that waits for it learns.
bool runMeasured(const QStringList& arguments, int* code, qint64* peakBytes) {
    QList<QByteArray> args{QByteArrayLiteral(PACETUNE_REG_PROGRAM)};
    for (const QString& argument : arguments) {
        args.append(QFile::encodeName(argument));
    }
    QList<char*> argv;
    for (QByteArray& arg : args) {
        argv.append(arg.data());
    }
    argv.append(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    *peakBytes = qint64(usage.ru_maxrss) * 1024;
    return true;
}

// How many bytes the hive's one value holds, asked of SQLite without reading them.
qint64 valueSize(const QString& hive) {
    sqlite3* db = nullptr;
    qint64 size = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(hive).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT max(length(data)) FROM vals", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        size = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return size;
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A key whose export takes a few KiB, less than any write buffer, so that only the last flush
// of the file meets the fault.
void fillExportedKey(TempHive& hive) {
    for (int i = 0; i < 40; ++i) {
        hive.setString(QStringLiteral("Export"), QStringLiteral("Value%1").arg(i),
                       QString(40, QLatin1Char('a' + i % 26)));
    }
}

const QByteArray kOldExport = utf16File(
    QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Old]\r\n"));

}  // namespace

class TestRegToolFiles : public QObject {
    Q_OBJECT

private slots:
    void exportOnAFullDiskKeepsTheOldFile();
    void exportBeyondTheFileSizeLimitKeepsTheOldFile();
    void failedSyncsAreReported_data();
    void failedSyncsAreReported();
    void replacedFileKeepsItsModeAndLinks();
    void plantedLinkInAStickyFolderIsNotFollowed_data();
    void plantedLinkInAStickyFolderIsNotFollowed();
    void namesStartingWithAColonArePlainFiles();
    void importRefusesWhatIsNotAFile_data();
    void importRefusesWhatIsNotAFile();
    void importOfALongLineTakesLittleMemory_data();
    void importOfALongLineTakesLittleMemory();
};

// A real full disk: a small tmpfs, filled up but for a few bytes.
void TestRegToolFiles::exportOnAFullDiskKeepsTheOldFile() {
    if (::geteuid() != 0) {
        QSKIP("mounting a small tmpfs needs root; the file size limit case covers the same path");
    }
    TempHive hive;
    fillExportedKey(hive);
    const QString disk = hive.dirPath() + QStringLiteral("/disk");
    QVERIFY(QDir().mkdir(disk));
    const QByteArray diskName = QFile::encodeName(disk);
    if (::mount("pacetune-test", diskName.constData(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: %1").arg(qt_error_string())));
    }
    const auto unmount = qScopeGuard([&] { ::umount2(diskName.constData(), MNT_DETACH); });
    const QString target = disk + QStringLiteral("/out.reg");
    QVERIFY(writeFile(target, kOldExport));
    // Fill the disk: the old export stays, and nothing new fits.
    QFile filler(disk + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    filler.close();

    const RegToolRun run = regToolIn(hive.dirPath(), {"export", "HKLM\\Export", target, "/y"});
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("ERROR: Cannot write ") + target),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("No space left on device")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("kept as it was")), qPrintable(run.err));
    QCOMPARE(readFile(target), kOldExport);
    QCOMPARE(filesIn(disk), (QStringList{"filler", "out.reg"}));
}

// Every write past a file size limit fails (EFBIG), as on a full disk; no root needed. The hive
// is kept open by this process, so that the export only reads the files SQLite keeps beside it.
void TestRegToolFiles::exportBeyondTheFileSizeLimitKeepsTheOldFile() {
    TempHive hive;
    fillExportedKey(hive);
    const QString target = hive.dirPath() + QStringLiteral("/out.reg");
    QVERIFY(writeFile(target, kOldExport));
    const QStringList before = filesIn(hive.dirPath());

    const RegToolRun run = regToolIn(hive.dirPath(), {"export", "HKLM\\Export", target, "/y"}, [] {
        // Ignored, so that the write past the limit fails instead of ending the program.
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("ERROR: Cannot write ") + target),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("File too large")), qPrintable(run.err));
    QCOMPARE(readFile(target), kOldExport);
    QCOMPARE(filesIn(hive.dirPath()), before);

    // Without the limit the same export replaces the file.
    QCOMPARE(regToolIn(hive.dirPath(), {"export", "HKLM\\Export", target, "/y"}).out, kSuccess);
    QVERIFY(readFile(target).size() > 40 * 40 * 2);
    QCOMPARE(filesIn(hive.dirPath()), before);
}

void TestRegToolFiles::failedSyncsAreReported_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("the new file's sync") << false;
    QTest::newRow("the folder's sync after the rename") << true;
}

// After a failed sync the bytes may never reach the disk: no success, and before the rename the
// old file stays; after it, the error says that the new file may not last.
void TestRegToolFiles::failedSyncsAreReported() {
    QFETCH(bool, folder);
    TempHive hive;
    fillExportedKey(hive);
    const QString out = hive.dirPath() + QStringLiteral("/out");
    QVERIFY(QDir().mkdir(out));
    const QString target = out + QStringLiteral("/out.reg");
    QVERIFY(writeFile(target, kOldExport));
    qputenv("LD_PRELOAD", FAILING_SYNC_LIBRARY);
    qputenv("PACETUNE_FAIL_SYNC",
            (folder ? QStringLiteral("folder:") + out : QStringLiteral("file:out.reg")).toUtf8());
    const RegToolRun run = regToolIn(hive.dirPath(), {"export", "HKLM\\Export", target, "/y"});
    qunsetenv("LD_PRELOAD");
    qunsetenv("PACETUNE_FAIL_SYNC");
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Input/output error")), qPrintable(run.err));
    if (folder) {
        QVERIFY2(
            run.err.startsWith(QStringLiteral("ERROR: ") + target +
                               QStringLiteral(" was written, but cannot be made sure to last")),
            qPrintable(run.err));
        QVERIFY(readFile(target).size() > 40 * 40 * 2);
    } else {
        QVERIFY2(run.err.contains(QStringLiteral("kept as it was")), qPrintable(run.err));
        QCOMPARE(readFile(target), kOldExport);
    }
    QCOMPARE(filesIn(out), QStringList{"out.reg"});
}

// /y replaces the file a name stands for: its mode stays, and a link stays a link to the new file.
void TestRegToolFiles::replacedFileKeepsItsModeAndLinks() {
    TempHive hive;
    hive.setString(QStringLiteral("Kept"), QStringLiteral("v"), QStringLiteral("new"));
    const QString folder = hive.dirPath();
    const QString real = folder + QStringLiteral("/real.reg");
    QVERIFY(writeFile(real, kOldExport));
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0600) == 0);
    QVERIFY(QFile::link(QStringLiteral("real.reg"), folder + QStringLiteral("/link.reg")));

    const RegToolRun run = regToolIn(folder, {"export", "HKLM\\Kept", "link.reg", "/y"});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(folder + QStringLiteral("/link.reg")).isSymLink());
    QVERIFY(readFile(real).contains(utf16File(QStringLiteral("\"v\"=\"new\"")).mid(2)));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    const QStringList left = filesIn(folder).filter(QStringLiteral(".reg"));
    QCOMPARE(left, (QStringList{"link.reg", "real.reg"}));
}

void TestRegToolFiles::plantedLinkInAStickyFolderIsNotFollowed_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("save") << "save";
    QTest::newRow("export") << "export";
}

// As root, in a folder anyone may write to (as /tmp), a link another user put there must not
// lead the write to a file only root may change; the kernel refuses to follow such links.
void TestRegToolFiles::plantedLinkInAStickyFolderIsNotFollowed() {
    QFETCH(QString, command);
    if (::geteuid() != 0) {
        QSKIP("planting a link of another user needs root");
    }
    TempHive hive;
    hive.setString(QStringLiteral("Kept"), QStringLiteral("v"), QStringLiteral("new"));
    const QString folder = hive.dirPath();
    const QString secret = folder + QStringLiteral("/secret");
    QVERIFY(writeFile(secret, "root only"));
    QVERIFY(::chmod(QFile::encodeName(secret).constData(), 0600) == 0);
    const QString shared = folder + QStringLiteral("/shared");
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    const QByteArray link = QFile::encodeName(shared + QStringLiteral("/out"));
    QVERIFY(QFile::link(secret, QFile::decodeName(link)));
    QVERIFY(::lchown(link.constData(), 65534, 65534) == 0);

    const RegToolRun run = regTool({command, "HKLM\\Kept", QFile::decodeName(link), "/y"});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("another user")), qPrintable(run.err));
    QCOMPARE(readFile(secret), QByteArray("root only"));
    QCOMPARE(filesIn(shared), QStringList{"out"});
    QVERIFY(QFileInfo(QFile::decodeName(link)).isSymLink());
}

// ':' starts the names of Qt's resources; for the tool it is a letter like any other.
void TestRegToolFiles::namesStartingWithAColonArePlainFiles() {
    TempHive hive;
    const QString folder = hive.dirPath();
    QVERIFY(writeFile(folder + QStringLiteral("/:in.reg"),
                      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Colon]\r\n\"Read\"=\"yes\"\r\n"));
    RegToolRun run = regToolIn(folder, {"import", ":in.reg"});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(hive.stringAt(QStringLiteral("Colon"), QStringLiteral("Read")), QStringLiteral("yes"));

    // An existing file is kept unless /y is given or the question answered yes.
    QVERIFY(writeFile(folder + QStringLiteral("/:old.reg"), kOldExport));
    run = regToolIn(folder, {"export", "HKLM\\Colon", ":old.reg"});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out, QStringLiteral("File :old.reg exists, overwrite(Yes/No)? \n"));
    QCOMPARE(run.err, QStringLiteral("ERROR: No answer came on standard input, so nothing was "
                                     "changed. Add /y to go ahead without the question.\n"));
    QCOMPARE(readFile(folder + QStringLiteral("/:old.reg")), kOldExport);
    run = regToolIn(folder, {"export", "HKLM\\Colon", ":old.reg", "/y"});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY(readFile(folder + QStringLiteral("/:old.reg"))
                .contains(utf16File("\"Read\"=\"yes\"").mid(2)));

    // A new one is made where the name says, in the working folder.
    run = regToolIn(folder, {"export", "HKLM\\Colon", ":new.reg"});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(readFile(folder + QStringLiteral("/:new.reg")),
             readFile(folder + QStringLiteral("/:old.reg")));
}

void TestRegToolFiles::importRefusesWhatIsNotAFile_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("an endless device") << "/dev/zero";
    QTest::newRow("a FIFO no one writes") << "fifo";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link to a FIFO") << "link";
}

// Refused before reading a byte: a device or a FIFO would never end, or block for ever.
void TestRegToolFiles::importRefusesWhatIsNotAFile() {
    QFETCH(QString, name);
    TempHive hive;
    const QString folder = hive.dirPath();
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo")).constData(), 0600) == 0);
    QVERIFY(QDir().mkdir(folder + QStringLiteral("/folder")));
    QVERIFY(QFile::link(folder + QStringLiteral("/fifo"), folder + QStringLiteral("/link")));
    const RegToolRun run = regToolIn(folder, {"import", name});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("ERROR: Cannot read %1: it is not a regular file. Nothing was "
                                     "imported.\n")
                          .arg(name));
    QVERIFY(!QFile::exists(hive.path()));
}

void TestRegToolFiles::importOfALongLineTakesLittleMemory_data() {
    QTest::addColumn<bool>("hex");
    QTest::newRow("a string in UTF-16") << false;
    QTest::newRow("hex data on one line") << true;
}

// A value of several megabytes on one line: the import holds the line and the value, a few
// times the value's size, and not a copy of the line for every step of reading it.
void TestRegToolFiles::importOfALongLineTakesLittleMemory() {
    QFETCH(bool, hex);
    constexpr qint64 kValueBytes = 8 * 1024 * 1024;
    TempHive hive;
    const QString small = hive.dirPath() + QStringLiteral("/small.reg");
    QVERIFY(writeFile(small, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Big]\r\n\"v\"=\"1\"\r\n"));
    // Written a piece at a time, so that this process stays small: a program's peak counts
    // the peak of the one that started it.
    const QString big = hive.dirPath() + QStringLiteral("/big.reg");
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (hex) {
        file.write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Big]\r\n\"v\"=hex:");
        QByteArray piece;
        for (qint64 i = 0; i < kValueBytes; ++i) {
            piece.append(i ? "," : "")
                .append(QByteArray::number(int(i % 251), 16).rightJustified(2, '0'));
            if (piece.size() > 60000) {
                file.write(piece);
                piece.clear();
            }
        }
        file.write(piece + "\r\n");
    } else {
        file.write(
            utf16File(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_LOCAL_MACHINE\\Big]\r\n\"v\"=\"")));
        // The string and its terminating zero fill the value.
        const QByteArray piece = utf16File(QString(30000, QLatin1Char('a'))).mid(2);
        for (qint64 written = 0; written < kValueBytes - 2; written += piece.size()) {
            file.write(piece.left(kValueBytes - 2 - written));
        }
        file.write(utf16File(QStringLiteral("\"\r\n")).mid(2));
    }
    QVERIFY(file.flush());
    file.close();

    int code = -1;
    qint64 baseline = 0;
    QVERIFY(runMeasured({"import", small}, &code, &baseline));
    QCOMPARE(code, 0);
    qint64 peak = 0;
    QVERIFY(runMeasured({"import", big}, &code, &peak));
    QCOMPARE(code, 0);
    QCOMPARE(hive.registry().maxValueSize() > kValueBytes, true);
    QCOMPARE(valueSize(hive.path()), kValueBytes);
    const double multiple = double(peak - baseline) / double(kValueBytes);
    qInfo("peak %.1f MiB, %.1f MiB above a one-line import: %.1f times the value", peak / 1048576.0,
          (peak - baseline) / 1048576.0, multiple);
    QVERIFY2(multiple <= 12, qPrintable(QStringLiteral("%1 times the value").arg(multiple)));
}

QTEST_GUILESS_MAIN(TestRegToolFiles)
#include "tst_regtoolfiles.moc"
