// SPDX-License-Identifier: MIT
#include "HiveFile.h"

#include "HiveQuery.h"
#include "HiveSchema.h"
#include "HiveTreeCheck.h"
#include "HiveVfs.h"

#include "platform/registry/HiveLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the folder cannot be made: the nearest existing ancestor is a file or is not writable.
QString folderProblem(const QString& folder) {
    QString existing = folder;
    while (!QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).absolutePath();
        if (up == existing) {
            break;
        }
        existing = up;
    }
    const QFileInfo info(existing);
    if (info.exists() && !info.isDir()) {
        return QStringLiteral("%1 is a file, not a folder").arg(native(existing));
    }
    if (info.exists() && !info.isWritable()) {
        return QStringLiteral("no permission to write in %1").arg(native(existing));
    }
    return QStringLiteral("the reason is unknown");
}

// The one page size a hive is made with.
constexpr quint32 kHivePageSize = 4096;

// Which of the settings a hive never has the header of a non-empty SQLite file asks for; empty
// when none. fresh: the file never held a table, so some fields are not set yet.
QString headerProblem(const char* header, bool fresh) {
    const auto byte = [&](int at) { return quint8(header[at]); };
    const auto number = [&](int at) { return qFromBigEndian<quint32>(header + at); };
    const quint32 pageSize =
        qFromBigEndian<quint16>(header + 16) == 1 ? 65536 : qFromBigEndian<quint16>(header + 16);
    if (pageSize != kHivePageSize) {
        return QStringLiteral("pages of %1 bytes").arg(pageSize);
    }
    if ((byte(18) != 1 && byte(18) != 2) || (byte(19) != 1 && byte(19) != 2)) {
        return QStringLiteral("a file format of its own");
    }
    if (byte(20) != 0) {
        return QStringLiteral("%1 bytes kept back in every page").arg(byte(20));
    }
    if (byte(21) != 64 || byte(22) != 32 || byte(23) != 32) {
        return QStringLiteral("payload fractions of its own");
    }
    if (number(44) != 4 && !(fresh && number(44) == 0)) {
        return QStringLiteral("schema format %1").arg(number(44));
    }
    if (number(48) != 0) {
        return QStringLiteral("a page cache size of %1").arg(qint32(number(48)));
    }
    if (number(52) != 0 || number(64) != 0) {
        return QStringLiteral("vacuuming");
    }
    if (number(56) != 1 && !(fresh && number(56) == 0)) {
        return QStringLiteral("text kept in an encoding other than UTF-8");
    }
    for (int at = 72; at < 92; ++at) {
        if (byte(at) != 0) {
            return QStringLiteral("bytes set in the header's part reserved for expansion");
        }
    }
    return QString();
}

// One object of the schema: its type, name, table and the statement that made it.
struct SchemaObject {
    QByteArray type;
    QByteArray name;
    QByteArray table;
    QByteArray sql;
    bool operator<(const SchemaObject& other) const {
        return std::tie(type, name, table, sql) <
               std::tie(other.type, other.name, other.table, other.sql);
    }
    bool operator==(const SchemaObject& other) const {
        return std::tie(type, name, table, sql) ==
               std::tie(other.type, other.name, other.table, other.sql);
    }
};

constexpr char kSchemaObjects[] = "SELECT type, name, tbl_name, sql FROM sqlite_master";

QList<SchemaObject> readSchema(sqlite3_stmt* statement) {
    QList<SchemaObject> objects;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        SchemaObject object;
        QByteArray* fields[] = {&object.type, &object.name, &object.table, &object.sql};
        for (int column = 0; column < 4; ++column) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            *fields[column] = text ? QByteArray(text, sqlite3_column_bytes(statement, column))
                                   : QByteArray("(none)");
        }
        objects.append(object);
    }
    std::sort(objects.begin(), objects.end());
    return objects;
}

// The schema a hive of format has: what making its tables in an empty database leaves, exactly.
QList<SchemaObject> madeSchema(int format) {
    QList<SchemaObject> objects;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, kHiveSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
        (format == kHiveFirstFormatVersion ||
         sqlite3_exec(db, kHiveFormat2, nullptr, nullptr, nullptr) == SQLITE_OK) &&
        sqlite3_prepare_v2(db, kSchemaObjects, -1, &statement, nullptr) == SQLITE_OK) {
        objects = readSchema(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (objects.isEmpty()) {
        qFatal("the hive's own schema cannot be made");
    }
    return objects;
}

const QList<SchemaObject>& hiveSchema(int format) {
    static const QList<SchemaObject> first = madeSchema(kHiveFirstFormatVersion);
    static const QList<SchemaObject> current = madeSchema(kHiveFormatVersion);
    return format == kHiveFirstFormatVersion ? first : current;
}

}  // namespace

HiveFile::HiveFile(HiveConnection& connection)
    : connection_(connection), fileName_(QFile::encodeName(connection.filePath())) {
    connection_.setCommitCheck([this] { return stillAtPath(); });
    // A write taken back may have put pages back into the file: the file as it left it is not
    // bytes copied over it.
    connection_.setAfterWrite([this] {
        const FileId current = identify();
        if (current.sameFile(openId_)) {
            seenId_ = current;
            seenCounter_ = connection_.changeCounter();
        }
    });
    connection_.setWriteStart([this] { return convertFormat(); });
}

RegStatus HiveFile::convertFormat() {
    if (connection_.format() == kHiveFormatVersion) {
        return kErrorSuccess;
    }
    // Read again under the write lock: another program may have converted the file meanwhile.
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare("PRAGMA user_version", &statement)) {
        return status;
    }
    qint64 version = 0;
    {
        Query query(statement);
        const int code = query.step();
        if (code != SQLITE_ROW) {
            return connection_.sqlFailure(code);
        }
        version = integerAt(statement, 0);
    }
    if (version == kHiveFirstFormatVersion) {
        if (connection_.exec(kHiveFormat2) != SQLITE_OK) {
            return fail(kErrorRegistryIoFailed,
                        QStringLiteral("%1 cannot be converted to the registry hive format %2 "
                                       "(%3).")
                            .arg(connection_.shownPath())
                            .arg(kHiveFormatVersion)
                            .arg(connection_.message()));
        }
    } else if (version != kHiveFormatVersion) {
        return fail(kErrorBadDatabase, QStringLiteral("%1 is a registry hive of format %2, which "
                                                      "this program does not know.")
                                           .arg(connection_.shownPath())
                                           .arg(version));
    }
    connection_.setFormat(kHiveFormatVersion);
    return kErrorSuccess;
}

RegStatus HiveFile::stillAtPath() {
    if (identify().sameFile(openId_)) {
        return kErrorSuccess;
    }
    return fail(kErrorRegistryIoFailed,
                QStringLiteral("%1 was moved, replaced or deleted while it was being written, so "
                               "the change is not in the file at that path. Try again.")
                    .arg(connection_.shownPath()));
}

RegStatus HiveFile::ensureOpen() {
    connection_.startCall();
    noteDamage();
    if (connection_.inTransaction()) {
        return kErrorSuccess;  // inside a transaction or snapshot: stay with its file
    }
    if (connection_.path().isEmpty()) {
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("No file is named for the registry hive."));
    }
    if (connection_.path().endsWith(QLatin1Char('/'))) {
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("%1 names a folder (it ends in /), not a registry hive "
                                   "file.")
                        .arg(connection_.shownPath()));
    }
    FileId current = identify();
    if (connection_.isOpen()) {
        if (current.sameFile(openId_) && !replacedInPlace(current)) {
            return kErrorSuccess;
        }
        // Moved, replaced (as restoring a backup does) or deleted: use what is there now.
        // Handles into the old file name no key of the new one. Between writes the file holds
        // the whole hive, so nothing of the old one stays behind to be taken for the new one's.
        ++epoch_;
        connection_.close();
    }
    // A folder the user may not enter hides the file; to a reader that is not the same as no
    // hive at all. (Creating one says for itself why the place cannot hold a hive.)
    if (!current.exists() && current.error != ENOENT && !mayCreate_) {
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("%1 cannot be reached (%2).")
                        .arg(connection_.shownPath(), errnoText(current.error)));
    }
    if (!current.exists()) {
        if (!mayCreate_) {
            return kErrorFileNotFound;
        }
        if (const RegStatus status = createFile()) {
            return status;
        }
        current = identify();
    }
    if (damagedId_.sameFile(current) && damagedId_.size == current.size &&
        damagedId_.modifiedNs == current.modifiedNs) {
        return fail(kErrorBadDatabase, damagedReason_);
    }
    return openFile();
}

bool HiveFile::replacedInPlace(const FileId& current) {
    if (current.size == seenId_.size && current.modifiedNs == seenId_.modifiedNs) {
        return false;
    }
    // Changed since last looked at. A commit raises the change counter, by which SQLite knows
    // to read the file again; bytes copied over it (a backup put back in place) may carry the
    // same counter, and SQLite would go on with what it read of the old contents.
    const qint64 counter = connection_.changeCounter();
    const bool replaced = counter == seenCounter_;
    seenId_ = current;
    seenCounter_ = counter;
    return replaced;
}

RegStatus HiveFile::createFile() {
    const QFileInfo info(connection_.filePath());
    const QString folder = info.absolutePath();
    // 0700, whatever the umask: the hive is the user's alone.
    if (!QFileInfo(folder).isDir() && makeHiveFolder(folder) != 0) {
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("The folder %1 for the registry hive cannot be created "
                                   "(%2).")
                        .arg(native(folder), folderProblem(folder)));
    }
    // An empty file becomes a hive when it is first opened, under SQLite's write lock, so that
    // two programs creating it at once end with one hive, and a program killed meanwhile leaves
    // nothing that the next one cannot finish.
    const QByteArray name = QFile::encodeName(connection_.filePath());
    const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        // Its name lasts with the first commit, which syncs the folder when it makes the log.
        return kErrorSuccess;
    }
    if (errno == EEXIST) {
        return kErrorSuccess;
    }
    return fail(kErrorRegistryIoFailed,
                QStringLiteral("The registry hive %1 cannot be created (%2).")
                    .arg(connection_.shownPath(), errnoText(errno)));
}

RegStatus HiveFile::initialise() {
    // Another program may have set up the empty file while we waited for it.
    RegStatus status = connection_.beginImmediate();
    if (status != kErrorSuccess) {
        return status;
    }
    qint64 applicationId = 0;
    qint64 objects = 0;
    {
        sqlite3_stmt* id = nullptr;
        sqlite3_stmt* count = nullptr;
        if ((status = connection_.prepare("PRAGMA application_id", &id)) ||
            (status = connection_.prepare("SELECT count(*) FROM sqlite_master", &count))) {
            connection_.rollback();
            return status;
        }
        Query idQuery(id);
        Query countQuery(count);
        if (idQuery.step() == SQLITE_ROW) {
            applicationId = integerAt(id, 0);
        }
        if (countQuery.step() == SQLITE_ROW) {
            objects = integerAt(count, 0);
        }
    }
    if (applicationId == kHiveApplicationId) {
        return connection_.commit();
    }
    if (applicationId != 0 || objects != 0) {
        connection_.rollback();
        return fail(
            kErrorBadDatabase,
            QStringLiteral("%1 is not a pacetune registry hive.").arg(connection_.shownPath()));
    }
    const QByteArray marks = QByteArrayLiteral("PRAGMA application_id = ") +
                             QByteArray::number(kHiveApplicationId) +
                             QByteArrayLiteral("; PRAGMA user_version = ") +
                             QByteArray::number(kHiveFormatVersion) + ';';
    int code = connection_.exec(kHiveSchema);
    if (code == SQLITE_OK) {
        code = connection_.exec(kHiveFormat2);
    }
    if (code == SQLITE_OK) {
        code = connection_.exec(marks.constData());
    }
    if (code != SQLITE_OK) {
        const QString message = connection_.message();
        connection_.rollback();
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("The registry hive %1 cannot be set up (%2).")
                        .arg(connection_.shownPath(), message));
    }
    return connection_.commit();
}

RegStatus HiveFile::createTables() {
    // Made in one durable transaction through the journal, as every later write is: a machine
    // that stops before it lands leaves an empty file, which becomes a hive again when opened.
    if (const RegStatus status = connection_.useRollbackJournal()) {
        return status;
    }
    return initialise();
}

RegStatus HiveFile::openFile() {
    // Look at the file ourselves first: SQLite would wait forever on a FIFO, make side files for
    // some foreign databases just by reading them, and a file that is not ours must stay
    // untouched.
    const QByteArray name = QFile::encodeName(connection_.filePath());
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !mayCreate_) {
            return kErrorFileNotFound;
        }
        return fail(kErrorRegistryIoFailed, QStringLiteral("%1 cannot be read (%2).")
                                                .arg(connection_.shownPath(), errnoText(error)));
    }
    struct stat info {};
    char header[100] = {};
    ::fstat(fd, &info);
    const bool regular = S_ISREG(info.st_mode);
    const ssize_t got = regular ? ::pread(fd, header, sizeof header, 0) : 0;
    ::close(fd);
    if (S_ISDIR(info.st_mode)) {
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("%1 is a folder, not a registry hive file.")
                        .arg(connection_.shownPath()));
    }
    if (!regular) {
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("%1 is not a regular file (it is a device, a FIFO or a "
                                   "socket), so it cannot be a registry hive.")
                        .arg(connection_.shownPath()));
    }
    const qint64 size = qint64(info.st_size);
    // An empty file, or an SQLite file that never held a table, becomes a hive.
    bool fresh = size == 0;
    if (!fresh) {
        static const QByteArray magic("SQLite format 3\0", 16);
        if (got < 100 || QByteArray(header, 16) != magic) {
            return fail(kErrorBadDatabase, QStringLiteral("%1 is not a pacetune registry "
                                                          "hive.")
                                               .arg(connection_.shownPath()));
        }
        const quint32 applicationId = qFromBigEndian<quint32>(header + 68);
        const quint32 schemaCookie = qFromBigEndian<quint32>(header + 40);
        fresh = applicationId == 0 && schemaCookie == 0;
        if (applicationId != kHiveApplicationId && !fresh) {
            return fail(kErrorBadDatabase,
                        QStringLiteral("%1 is not a pacetune registry hive (it is an "
                                       "SQLite database of another program).")
                            .arg(connection_.shownPath()));
        }
        const QString problem = headerProblem(header, fresh);
        if (!problem.isEmpty()) {
            return fail(kErrorBadDatabase,
                        QStringLiteral("%1 is not a pacetune registry hive (its header asks for "
                                       "%2, which a hive never has).")
                            .arg(connection_.shownPath(), problem));
        }
    }
    // SQLite reads a log or a rollback journal beside the file as part of it.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString problem = hivevfs::sideFileProblem(name + suffix, info);
        if (!problem.isEmpty()) {
            return fail(kErrorRegistryIoFailed, problem);
        }
    }

    if (readOnly_ && fresh) {
        return fail(kErrorBadDatabase,
                    QStringLiteral("%1 is not a pacetune registry hive (it holds no tables).")
                        .arg(connection_.shownPath()));
    }
    // A file an older version left in the write-ahead log's mode, with no log beside it, holds
    // everything in itself: read only, it is read as it is, without the side files SQLite would
    // make for the log.
    const bool logMode = !fresh && quint8(header[18]) == 2 && quint8(header[19]) == 2;
    struct stat log {};
    const bool logBeside =
        ::stat((name + "-wal").constData(), &log) == 0 && S_ISREG(log.st_mode) && log.st_size > 0;
    const quint64 failedSyncs = hivevfs::failedSyncs();
    {
        const hivevfs::ExpectFile expected(info.st_dev, info.st_ino,
                                           readOnly_ && logMode && !logBeside);
        if (const RegStatus status = connection_.open(name, readOnly_)) {
            return status;
        }
    }
    openId_ = identify();
    if (!openId_.exists() || openId_.device != quint64(info.st_dev) ||
        openId_.inode != quint64(info.st_ino)) {
        connection_.close();
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("%1 was replaced while it was being opened. Try again.")
                        .arg(connection_.shownPath()));
    }
    RegStatus status = connection_.configure();
    if (status == kErrorSuccess && fresh) {
        status = createTables();
    }
    if (status == kErrorSuccess) {
        status = checkContents(size);
    }
    if (status == kErrorSuccess && !fresh && !readOnly_) {
        // Only once it passed the checks: a file of an older version in the write-ahead log's
        // mode is switched over here, which folds that log into it.
        status = connection_.useRollbackJournal();
    }
    if (status == kErrorSuccess && hivevfs::failedSyncs() != failedSyncs) {
        const QString refusal = hivevfs::takeRefusal();
        status =
            fail(kErrorRegistryIoFailed,
                 QStringLiteral("%1 could not be synced to the disk when it was opened.%2")
                     .arg(connection_.shownPath(), refusal.isEmpty() ? QString() : " " + refusal));
    }
    if (status != kErrorSuccess) {
        connection_.close();
        return status;
    }
    seenId_ = identify();
    seenCounter_ = connection_.changeCounter();
    connection_.clearFailure();
    return kErrorSuccess;
}

RegStatus HiveFile::checkContents(qint64 fileSize) {
    const auto single = [&](const char* sql, qint64* number, QString* text) {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = connection_.prepare(sql, &statement)) {
            return status;
        }
        Query query(statement);
        const int code = query.step();
        if (code != SQLITE_ROW) {
            return connection_.sqlFailure(code);
        }
        if (number) {
            *number = integerAt(statement, 0);
        }
        if (text) {
            *text = nameAt(statement, 0);
        }
        return kErrorSuccess;
    };
    // First of all: nothing else may be read or run before the schema is known to be ours.
    int format = 0;
    if (const RegStatus status = checkSchema(&format)) {
        return status;
    }
    qint64 version = 0;
    if (const RegStatus status = single("PRAGMA user_version", &version, nullptr)) {
        return status;
    }
    if (version != format &&
        (version == kHiveFirstFormatVersion || version == kHiveFormatVersion)) {
        return connection_.damaged(
            QStringLiteral("%1 is damaged (its tables are not those of its format %2).")
                .arg(connection_.shownPath())
                .arg(version));
    }
    if (version != format) {
        return fail(kErrorBadDatabase,
                    QStringLiteral("%1 is a registry hive of format %2, which this "
                                   "program does not know.")
                        .arg(connection_.shownPath())
                        .arg(version));
    }
    connection_.setFormat(format);
    // The full check reads every page: cheap for the small hives most machines have.
    if (fileSize <= kFullCheckAtOpenBytes) {
        QStringList problems;
        if (const RegStatus status = fullCheck(&problems)) {
            return status;
        }
    }
    // The tables must have every column the calls use, the index that keeps names unique
    // must be there, and so must the roots.
    sqlite3_stmt* values = nullptr;
    if (const RegStatus status = connection_.prepare(
            "SELECT key, name, folded, type, data FROM vals LIMIT 0", &values)) {
        return status;
    }
    qint64 index = 0;
    if (const RegStatus status = single("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                        "AND name = 'keys_children' AND tbl_name = 'keys'",
                                        &index, nullptr)) {
        return status;
    }
    qint64 roots = 0;
    if (const RegStatus status =
            single("SELECT count(*) FROM keys WHERE parent IS NULL AND id BETWEEN 1 AND 5 "
                   "AND name = folded AND denied IN (0, 1)",
                   &roots, nullptr)) {
        return status;
    }
    if (index != 1) {
        return connection_.damaged(
            QStringLiteral("%1 is damaged (the index of key names is missing).")
                .arg(connection_.shownPath()));
    }
    if (roots != kLastRootRow) {
        return connection_.damaged(QStringLiteral("%1 is damaged (its root keys are missing).")
                                       .arg(connection_.shownPath()));
    }
    return kErrorSuccess;
}

RegStatus HiveFile::checkSchema(int* format) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kSchemaObjects, &statement)) {
        return status;
    }
    QList<SchemaObject> found;
    {
        Query query(statement);
        found = readSchema(statement);
        const int code = sqlite3_errcode(sqlite3_db_handle(statement));
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
            return connection_.sqlFailure(code);
        }
    }
    for (const int known : {kHiveFormatVersion, kHiveFirstFormatVersion}) {
        if (found == hiveSchema(known)) {
            *format = known;
            return kErrorSuccess;
        }
    }
    const QList<SchemaObject>& ours = hiveSchema(kHiveFormatVersion);
    QStringList strange;
    for (const SchemaObject& object : found) {
        if (!ours.contains(object)) {
            strange.append(QStringLiteral("%1 %2").arg(QString::fromUtf8(object.type),
                                                       QString::fromUtf8(object.name)));
        }
    }
    for (const SchemaObject& object : ours) {
        const bool named = std::any_of(found.begin(), found.end(), [&](const SchemaObject& f) {
            return f.name == object.name;
        });
        if (!named) {
            strange.append(
                QStringLiteral("no %1 %2")
                    .arg(QString::fromUtf8(object.type), QString::fromUtf8(object.name)));
        }
    }
    return fail(kErrorBadDatabase,
                QStringLiteral("%1 is not a pacetune registry hive: its tables are not the "
                               "hive's, exactly as the hive makes them (%2).")
                    .arg(connection_.shownPath(), strange.mid(0, 5).join(QStringLiteral(", "))));
}

RegStatus HiveFile::fullCheck(QStringList* problems) {
    problems->clear();
    constexpr const char* kChecks[] = {
        "PRAGMA integrity_check(20)",
        "SELECT 'key ' || id || ' belongs to the missing key ' || parent FROM keys AS k "
        "WHERE parent IS NOT NULL AND NOT EXISTS (SELECT 1 FROM keys WHERE id = k.parent) "
        "LIMIT 20",
        "SELECT 'a value belongs to the missing key ' || key FROM vals AS v "
        "WHERE NOT EXISTS (SELECT 1 FROM keys WHERE id = v.key) LIMIT 20",
    };
    for (const char* sql : kChecks) {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = connection_.prepare(sql, &statement)) {
            return status;
        }
        Query query(statement);
        int code = SQLITE_ROW;
        while ((code = query.step()) == SQLITE_ROW) {
            const QString line = nameAt(statement, 0);
            if (line != QLatin1String("ok")) {
                problems->append(line);
            }
        }
        if (code != SQLITE_DONE) {
            return connection_.sqlFailure(code);
        }
    }
    if (const RegStatus status = checkTreeRules(connection_, problems)) {
        return status;
    }
    if (!problems->isEmpty()) {
        return connection_.damaged(
            QStringLiteral("%1 is damaged (%2).")
                .arg(connection_.shownPath(), problems->join(QStringLiteral("; "))));
    }
    return kErrorSuccess;
}

RegStatus HiveFile::openExisting() {
    const bool mayCreate = mayCreate_;
    mayCreate_ = false;
    const RegStatus status = ensureOpen();
    mayCreate_ = mayCreate;
    return status;
}

RegStatus HiveFile::checkThoroughly(QStringList* problems) {
    problems->clear();
    RegStatus status = openExisting();
    if (status == kErrorSuccess) {
        status = connection_.readTransaction([&] {
            if (const RegStatus damage = fullCheck(problems)) {
                return damage;
            }
            // Sound, but full: not damage, and yet no key can be made in it.
            if (connection_.keyNumbersUsedUp()) {
                problems->append(connection_.keyNumbersUsedUpMessage());
                return fail(kErrorRegistryIoFailed, connection_.keyNumbersUsedUpMessage());
            }
            return kErrorSuccess;
        });
    }
    return status;
}

void HiveFile::noteDamage() {
    if (!connection_.foundDamage()) {
        return;
    }
    QString reason;
    if (connection_.takeDamage(&reason)) {
        damagedId_ = openId_.exists() ? openId_ : identify();
        damagedReason_ = reason;
    }
}

HiveFile::FileId HiveFile::identify(const char* suffix) const {
    FileId id;
    struct stat info {};
    // The file itself is looked at before and after every commit: its name is encoded once.
    const int looked = *suffix ? ::stat((fileName_ + suffix).constData(), &info)
                               : ::stat(fileName_.constData(), &info);
    if (looked == 0) {
        id.device = quint64(info.st_dev);
        id.inode = quint64(info.st_ino);
        id.size = qint64(info.st_size);
        id.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    } else {
        id.error = errno;
    }
    return id;
}

bool HiveFile::holdsFile(const QString& path) const {
    // By name too: SQLite takes a file put under one of those names for a side file of its own,
    // whether one is there now or not.
    const QFileInfo given(path);
    const QFileInfo hive(connection_.filePath());
    const QString givenFolder = given.absoluteDir().canonicalPath();
    if (!givenFolder.isEmpty() && givenFolder == hive.absoluteDir().canonicalPath()) {
        const QString hiveName = QFileInfo(hive.canonicalFilePath()).fileName();
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            if (given.fileName() == hive.fileName() + QLatin1String(suffix) ||
                (!hiveName.isEmpty() && given.fileName() == hiveName + QLatin1String(suffix))) {
                return true;
            }
        }
    }
    struct stat target {};
    if (!openId_.exists() || ::stat(QFile::encodeName(path).constData(), &target) != 0) {
        return false;
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        struct stat own {};
        const QByteArray name = QFile::encodeName(connection_.filePath()) + suffix;
        if (::stat(name.constData(), &own) == 0 && own.st_dev == target.st_dev &&
            own.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

}  // namespace platform
