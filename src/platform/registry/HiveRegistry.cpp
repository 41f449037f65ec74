// SPDX-License-Identifier: MIT
#include "HiveRegistry.h"

#include "RegistryPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// "PTRG" in the file header marks a hive of ours; any other SQLite file is someone else's.
constexpr quint32 kApplicationId = 0x50545247;
constexpr int kFormatVersion = 1;
// The longest value name Windows accepts.
constexpr qsizetype kMaxValueNameLength = 16383;
// The most bytes SQLite puts in one row unless built otherwise.
constexpr qint64 kSqliteMaxLength = 1000000000;
// What a row needs beside its data: two names of up to kMaxValueNameLength units at three bytes
// each, and the record's header.
constexpr qint64 kRowRoom = 128 * 1024;

constexpr char kSchema[] = R"sql(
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
)sql";

// Every statement the calls run, prepared once per connection and kept.
constexpr char kBegin[] = "BEGIN";
constexpr char kBeginImmediate[] = "BEGIN IMMEDIATE";
constexpr char kCommit[] = "COMMIT";
constexpr char kRollback[] = "ROLLBACK";
constexpr char kSavepoint[] = "SAVEPOINT hive_step";
constexpr char kRollbackToSavepoint[] = "ROLLBACK TO hive_step";
constexpr char kReleaseSavepoint[] = "RELEASE hive_step";
constexpr char kDataVersion[] = "PRAGMA data_version";
constexpr char kStartReading[] = "SELECT 1 FROM keys WHERE id = 1";
constexpr char kKeyRow[] = "SELECT denied FROM keys WHERE id = ?1";
constexpr char kFindChild[] = "SELECT id, denied FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr char kInsertKey[] =
    "INSERT INTO keys (parent, name, folded) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (parent, folded) DO NOTHING";
// UNION rather than UNION ALL: a damaged file whose parents run in a circle still ends.
constexpr char kDepth[] =
    "WITH RECURSIVE up (id, parent) AS (SELECT id, parent FROM keys WHERE id = ?1 "
    "UNION SELECT keys.id, keys.parent FROM keys JOIN up ON keys.id = up.parent) "
    "SELECT count(*) FROM up";
// A value written again keeps the spelling of its name from the first time.
constexpr char kUpsertValue[] =
    "INSERT INTO vals (key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (key, folded) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr char kSelectValue[] = "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2";
constexpr char kDeleteValue[] = "DELETE FROM vals WHERE key = ?1 AND folded = ?2";
constexpr char kUpdateDenied[] = "UPDATE keys SET denied = ?1 WHERE id = ?2";
// The enumerations: the entry at an index counted from the first, the entry after a known one,
// and a known one again. Each returns the folded name last, which the cursor keeps.
constexpr char kNthKey[] =
    "SELECT name, folded FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2";
constexpr char kKeyAfter[] =
    "SELECT name, folded FROM keys WHERE parent = ?1 AND folded > ?2 ORDER BY folded LIMIT 1";
constexpr char kKeyAt[] = "SELECT name, folded FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr char kNthValue[] =
    "SELECT name, type, data, folded FROM vals WHERE key = ?1 ORDER BY folded LIMIT 1 OFFSET ?2";
constexpr char kValueAfter[] =
    "SELECT name, type, data, folded FROM vals WHERE key = ?1 AND folded > ?2 ORDER BY folded "
    "LIMIT 1";
constexpr char kValueAt[] =
    "SELECT name, type, data, folded FROM vals WHERE key = ?1 AND folded = ?2";
#define PACETUNE_TREE                                   \
    "WITH RECURSIVE tree (id) AS (SELECT ?1 UNION ALL " \
    "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
constexpr char kDeniedInTree[] =
    PACETUNE_TREE "SELECT count(*) FROM keys WHERE denied AND id IN tree";
constexpr char kDeleteTreeValues[] = PACETUNE_TREE "DELETE FROM vals WHERE key IN tree";
constexpr char kDeleteTreeKeys[] = PACETUNE_TREE "DELETE FROM keys WHERE id IN tree";
#undef PACETUNE_TREE

// The row that holds a predefined root, or 0 for any other key.
qint64 rootRow(RegKey key) {
    switch (key) {
        case kHkeyClassesRoot:
            return 1;
        case kHkeyCurrentUser:
            return 2;
        case kHkeyLocalMachine:
            return 3;
        case kHkeyUsers:
            return 4;
        case kHkeyCurrentConfig:
            return 5;
        default:
            return 0;
    }
}
constexpr qint64 kLastRootRow = 5;

// Handles are unique across every hive of the process, so that a handle given to the wrong
// object is refused there. Multiples of four, as Windows gives them, far below the roots.
std::atomic<RegKey> nextHandle{0x1000};

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Names go into the file as UTF-8, generalised so that a lone surrogate, which Windows keeps in
// a name, is kept too (as its own three bytes) instead of becoming a replacement character.
QByteArray nameBytes(const QString& text) {
    bool ascii = true;
    for (const QChar unit : text) {
        ascii = ascii && unit.unicode() < 0x80;
    }
    if (ascii) {
        return text.toLatin1();
    }
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        }
        if (c < 0x80) {
            out.append(char(c));
        } else if (c < 0x800) {
            out.append(char(0xc0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            out.append(char(0xe0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        } else {
            out.append(char(0xf0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3f)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

QString nameFromBytes(const char* bytes, qsizetype size) {
    QString out;
    out.reserve(size);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = in[i];
        const int length = lead < 0x80    ? 1
                           : lead >= 0xf0 ? 4
                           : lead >= 0xe0 ? 3
                           : lead >= 0xc0 ? 2
                                          : 0;
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1f
                     : length == 3 ? lead & 0x0f
                                   : lead & 0x07;
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            valid = (in[i + k] & 0xc0) == 0x80;
            c = (c << 6) | (in[i + k] & 0x3f);
        }
        if (!valid || c > 0x10ffff) {
            out.append(QChar(QChar::ReplacementCharacter));  // written by something else
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        i += length;
    }
    return out;
}

// Reading one prepared statement; resets it when done, so that it holds no lock and can run
// again.
class Query {
public:
    explicit Query(sqlite3_stmt* statement = nullptr) : statement_(statement) {}
    ~Query() {
        if (statement_) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void bind(int index, qint64 number) { sqlite3_bind_int64(statement_, index, number); }
    // A name is kept here until the query ends, so that SQLite need not copy it.
    void bind(int index, const QString& name) {
        if (index < 1 || index > int(names_.size())) {
            bindName(index, nameBytes(name));
            return;
        }
        QByteArray& bytes = names_[index - 1];
        bytes = nameBytes(name);
        sqlite3_bind_text64(statement_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_STATIC, SQLITE_UTF8);
    }
    void bindName(int index, const QByteArray& bytes) {
        sqlite3_bind_text64(statement_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // The bytes must live until the query ends; they are not copied, values can be large.
    // constData() is never null, so empty data is stored as an empty blob, not as NULL.
    void bindBlob(int index, const QByteArray& bytes) {
        sqlite3_bind_blob64(statement_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_STATIC);
    }

    int step() { return sqlite3_step(statement_); }
    sqlite3_stmt* statement() const { return statement_; }

private:
    sqlite3_stmt* statement_;
    std::array<QByteArray, 5> names_;
};

qint64 integerAt(sqlite3_stmt* statement, int column) {
    return sqlite3_column_int64(statement, column);
}
QString nameAt(sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return nameFromBytes(bytes, sqlite3_column_bytes(statement, column));
}
QByteArray rawTextAt(sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QByteArray(bytes, sqlite3_column_bytes(statement, column));
}
QByteArray blobAt(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return bytes ? QByteArray(bytes, size) : QByteArray();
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

}  // namespace

HiveRegistry::HiveRegistry(QString path) : path_(std::move(path)) {
    // Qt's file classes read a name that starts with a colon as one of the program's resources.
    filePath_ = path_.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + path_ : path_;
}

HiveRegistry::~HiveRegistry() {
    closeDatabase();
}

void HiveRegistry::closeDatabase() {
    for (const auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    statements_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    databaseBroken_ = false;
    snapshots_ = 0;
    cursors_.clear();
    forgetWalk();
}

void HiveRegistry::setLockWait(int milliseconds) {
    lockWaitMs_ = qMax(0, milliseconds);
    if (db_) {
        sqlite3_busy_timeout(db_, lockWaitMs_);
    }
}

HiveRegistry::FileId HiveRegistry::identify(const char* suffix) const {
    FileId id;
    struct stat info {};
    if (::stat((QFile::encodeName(filePath_) + suffix).constData(), &info) == 0) {
        id.device = quint64(info.st_dev);
        id.inode = quint64(info.st_ino);
        id.size = qint64(info.st_size);
        id.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    } else {
        id.error = errno;
    }
    return id;
}

bool HiveRegistry::holdsFile(const QString& path) const {
    struct stat target {};
    if (!openId_.exists() || ::stat(QFile::encodeName(path).constData(), &target) != 0) {
        return false;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat own {};
        const QByteArray name = QFile::encodeName(filePath_) + suffix;
        if (::stat(name.constData(), &own) == 0 && own.st_dev == target.st_dev &&
            own.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

RegStatus HiveRegistry::fileFailure(RegStatus status, const QString& reason) {
    lastError_ = reason;
    stayedLocked_ = false;
    return status;
}

RegStatus HiveRegistry::damaged(const QString& reason) {
    // Whatever is wrong with it, a damaged file is not written to again until it changes.
    damagedId_ = openId_.exists() ? openId_ : identify();
    damagedReason_ = reason;
    databaseBroken_ = true;
    return fileFailure(kErrorBadDatabase, reason);
}

RegStatus HiveRegistry::refuse(const QString& reason) {
    lastError_ = reason;
    return kErrorInvalidParameter;
}

RegStatus HiveRegistry::splitPath(const QString& subKey, QStringList* components) {
    const RegStatus status = splitRegistryPath(subKey, components);
    if (status == kErrorInvalidParameter) {
        return refuse(
            QStringLiteral("A key name may be at most %1 characters long.").arg(kMaxKeyNameLength));
    }
    return status;
}

QString HiveRegistry::whyUnusable(const QString& sqliteMessage) const {
    const QString folder = QFileInfo(filePath_).absolutePath();
    const bool folderWritable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    if (!folderWritable && QFileInfo::exists(filePath_ + QStringLiteral("-journal"))) {
        return QStringLiteral(
                   "%1 holds a change that was cut off, which only writing in the "
                   "folder %2 can undo; that folder does not allow writing (%3).")
            .arg(native(path_), native(folder), sqliteMessage);
    }
    if (!folderWritable) {
        return QStringLiteral(
                   "%1 could not be used: the hive writes its journal beside it, and "
                   "the folder %2 does not allow writing (%3).")
            .arg(native(path_), native(folder), sqliteMessage);
    }
    return QStringLiteral("%1 could not be used (%2).").arg(native(path_), sqliteMessage);
}

RegStatus HiveRegistry::sqlFailure(int code) {
    const QString message =
        db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
    if (code == SQLITE_READONLY_DBMOVED) {
        // Noticed before each call; this is the rare case of a file replaced during one.
        databaseBroken_ = true;
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("%1 was moved, replaced or deleted while in use; "
                                          "nothing was written. Try again.")
                               .arg(native(path_)));
    }
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT:
        case SQLITE_FORMAT:
            // Our own statements only fail this way when the file is not what it should be.
            return damaged(QStringLiteral("%1 is damaged (%2).").arg(native(path_), message));
        case SQLITE_NOMEM:
            return kErrorOutOfMemory;
        case SQLITE_TOOBIG:
            return refuse(QStringLiteral("The data is larger than the registry hive can hold."));
        case SQLITE_BUSY:
        case SQLITE_LOCKED: {
            const RegStatus status = fileFailure(
                kErrorRegistryIoFailed,
                QStringLiteral("%1 stayed locked by another program for %2 seconds, so nothing "
                               "was written. Try again when that program is done.")
                    .arg(native(path_))
                    .arg(lockWaitMs_ / 1000.0));
            stayedLocked_ = true;
            return status;
        }
        default:
            return fileFailure(kErrorRegistryIoFailed, whyUnusable(message));
    }
}

RegStatus HiveRegistry::prepare(const char* sql, sqlite3_stmt** statement) {
    const auto cached = statements_.find(sql);
    if (cached != statements_.end()) {
        *statement = cached->second;
        return kErrorSuccess;
    }
    *statement = nullptr;
    const int code =
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
    if (code != SQLITE_OK) {
        return sqlFailure(code);
    }
    statements_.emplace(sql, *statement);
    return kErrorSuccess;
}

RegStatus HiveRegistry::run(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = prepare(sql, &statement)) {
        return status;
    }
    Query query(statement);
    const int code = query.step();
    return code == SQLITE_DONE || code == SQLITE_ROW ? kErrorSuccess : sqlFailure(code);
}

RegStatus HiveRegistry::open() {
    return ensureOpen();
}

RegStatus HiveRegistry::openIfExists() {
    mayCreate_ = false;
    return ensureOpen();
}

RegStatus HiveRegistry::ensureOpen() {
    if (db_ && !sqlite3_get_autocommit(db_)) {
        return kErrorSuccess;  // inside a transaction or snapshot: stay with its file
    }
    if (path_.isEmpty()) {
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("No file is named for the registry hive."));
    }
    if (path_.endsWith(QLatin1Char('/'))) {
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("%1 names a folder (it ends in /), not a registry hive "
                                          "file.")
                               .arg(native(path_)));
    }
    FileId current = identify();
    if (db_) {
        if (current.sameFile(openId_)) {
            return kErrorSuccess;
        }
        // Moved, replaced (as restoring a backup does) or deleted: use what is there now.
        // Handles into the old file name no key of the new one.
        ++epoch_;
        closeDatabase();
        // SQLite leaves the old file's log beside the path when the file has moved; the new
        // file would take it for its own and be overwritten by it.
        for (const auto& [suffix, id] : {std::pair{"-wal", walId_}, std::pair{"-shm", shmId_}}) {
            if (identify(suffix).sameFile(id)) {
                ::unlink((QFile::encodeName(filePath_) + suffix).constData());
            }
        }
    }
    // A folder the user may not enter hides the file; to a reader that is not the same as no
    // hive at all. (Creating one says for itself why the place cannot hold a hive.)
    if (!current.exists() && current.error != ENOENT && !mayCreate_) {
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("%1 cannot be reached (%2).")
                               .arg(native(path_), errnoText(current.error)));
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
        return fileFailure(kErrorBadDatabase, damagedReason_);
    }
    return openFile();
}

RegStatus HiveRegistry::createFile() {
    const QFileInfo info(filePath_);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("The folder %1 for the registry hive cannot be created "
                                          "(%2).")
                               .arg(native(folder), folderProblem(folder)));
    }
    // An empty file becomes a hive when it is first opened, under SQLite's write lock, so that
    // two programs creating it at once end with one hive, and a program killed meanwhile leaves
    // nothing that the next one cannot finish.
    const QByteArray name = QFile::encodeName(filePath_);
    const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        return kErrorSuccess;
    }
    if (errno == EEXIST) {
        return kErrorSuccess;
    }
    return fileFailure(kErrorRegistryIoFailed,
                       QStringLiteral("The registry hive %1 cannot be created (%2).")
                           .arg(native(path_), errnoText(errno)));
}

RegStatus HiveRegistry::initialise() {
    // Another program may have set up the empty file while we waited for it.
    RegStatus status = run(kBeginImmediate);
    if (status != kErrorSuccess) {
        return status;
    }
    qint64 applicationId = 0;
    qint64 objects = 0;
    {
        sqlite3_stmt* id = nullptr;
        sqlite3_stmt* count = nullptr;
        if ((status = prepare("PRAGMA application_id", &id)) ||
            (status = prepare("SELECT count(*) FROM sqlite_master", &count))) {
            run(kRollback);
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
    if (applicationId == kApplicationId) {
        return run(kCommit);
    }
    if (applicationId != 0 || objects != 0) {
        run(kRollback);
        return fileFailure(
            kErrorBadDatabase,
            QStringLiteral("%1 is not a pacetune registry hive.").arg(native(path_)));
    }
    const QByteArray marks =
        QByteArrayLiteral("PRAGMA application_id = ") + QByteArray::number(kApplicationId) +
        QByteArrayLiteral("; PRAGMA user_version = ") + QByteArray::number(kFormatVersion) + ';';
    int code = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_exec(db_, marks.constData(), nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        run(kRollback);
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("The registry hive %1 cannot be set up (%2).")
                               .arg(native(path_), message));
    }
    if (const RegStatus status = run(kCommit)) {
        return status;
    }
    // Into the file itself at once, so that other programs reading its header see a hive.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return kErrorSuccess;
}

RegStatus HiveRegistry::openFile() {
    // Look at the file ourselves first: SQLite would wait forever on a FIFO, make side files for
    // some foreign databases just by reading them, and a file that is not ours must stay
    // untouched.
    const QByteArray name = QFile::encodeName(filePath_);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !mayCreate_) {
            return kErrorFileNotFound;
        }
        return fileFailure(
            kErrorRegistryIoFailed,
            QStringLiteral("%1 cannot be read (%2).").arg(native(path_), errnoText(error)));
    }
    struct stat info {};
    char header[100] = {};
    ::fstat(fd, &info);
    const bool regular = S_ISREG(info.st_mode);
    const ssize_t got = regular ? ::pread(fd, header, sizeof header, 0) : 0;
    ::close(fd);
    if (S_ISDIR(info.st_mode)) {
        return fileFailure(
            kErrorRegistryIoFailed,
            QStringLiteral("%1 is a folder, not a registry hive file.").arg(native(path_)));
    }
    if (!regular) {
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("%1 is not a regular file (it is a device, a FIFO or a "
                                          "socket), so it cannot be a registry hive.")
                               .arg(native(path_)));
    }
    const qint64 size = qint64(info.st_size);
    // An empty file, or an SQLite file that never held a table, becomes a hive.
    bool fresh = size == 0;
    if (!fresh) {
        static const QByteArray magic("SQLite format 3\0", 16);
        if (got < 100 || QByteArray(header, 16) != magic) {
            return fileFailure(kErrorBadDatabase, QStringLiteral("%1 is not a pacetune registry "
                                                                 "hive.")
                                                      .arg(native(path_)));
        }
        const quint32 applicationId = qFromBigEndian<quint32>(header + 68);
        const quint32 schemaCookie = qFromBigEndian<quint32>(header + 40);
        fresh = applicationId == 0 && schemaCookie == 0;
        if (applicationId != kApplicationId && !fresh) {
            return fileFailure(kErrorBadDatabase,
                               QStringLiteral("%1 is not a pacetune registry hive (it is an "
                                              "SQLite database of another program).")
                                   .arg(native(path_)));
        }
    }

    const int code = sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (code != SQLITE_OK) {
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
        closeDatabase();
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("%1 cannot be opened (%2).").arg(native(path_), message));
    }
    openId_ = identify();
    if (!openId_.exists() || openId_.device != quint64(info.st_dev) ||
        openId_.inode != quint64(info.st_ino)) {
        closeDatabase();
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("%1 was replaced while it was being opened. Try again.")
                               .arg(native(path_)));
    }
    sqlite3_busy_timeout(db_, lockWaitMs_);
    sqlite3_extended_result_codes(db_, 1);
    if (valueSizeLimit_ > 0) {
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                      int(qMin<qint64>(valueSizeLimit_ + kRowRoom, INT_MAX)));
    }
    // A value is either old or new after a crash: every commit reaches the disk through the
    // write-ahead log before it counts. cell_size_check makes SQLite notice more damage itself.
    sqlite3_exec(db_, "PRAGMA synchronous = FULL; PRAGMA cell_size_check = ON", nullptr, nullptr,
                 nullptr);

    RegStatus status = kErrorSuccess;
    if (fresh) {
        // Before the first transaction: the journal kind cannot change inside one.
        sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        status = initialise();
    }
    if (status == kErrorSuccess) {
        status = checkContents(size);
    }
    if (status == kErrorSuccess && !fresh) {
        // Hives made before the write-ahead log are switched over once they passed the checks.
        sqlite3_stmt* statement = nullptr;
        status = prepare("PRAGMA journal_mode = WAL", &statement);
        if (status == kErrorSuccess) {
            Query query(statement);
            const int step = query.step();
            if (step != SQLITE_ROW) {
                status = sqlFailure(step);
            } else if (QByteArray(reinterpret_cast<const char*>(
                           sqlite3_column_text(statement, 0))) != "wal") {
                status = fileFailure(kErrorRegistryIoFailed,
                                     whyUnusable(QStringLiteral("no write-ahead log")));
            }
        }
    }
    if (status != kErrorSuccess) {
        closeDatabase();
        return status;
    }
    walId_ = identify("-wal");
    shmId_ = identify("-shm");
    lastError_.clear();
    stayedLocked_ = false;
    return kErrorSuccess;
}

RegStatus HiveRegistry::checkContents(qint64 fileSize) {
    const auto single = [&](const char* sql, qint64* number, QString* text) {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = prepare(sql, &statement)) {
            return status;
        }
        Query query(statement);
        const int code = query.step();
        if (code != SQLITE_ROW) {
            return sqlFailure(code);
        }
        if (number) {
            *number = integerAt(statement, 0);
        }
        if (text) {
            *text = nameAt(statement, 0);
        }
        return kErrorSuccess;
    };
    qint64 version = 0;
    if (const RegStatus status = single("PRAGMA user_version", &version, nullptr)) {
        return status;
    }
    if (version != kFormatVersion) {
        return fileFailure(kErrorBadDatabase,
                           QStringLiteral("%1 is a registry hive of format %2, which this "
                                          "program does not know.")
                               .arg(native(path_))
                               .arg(version));
    }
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
    if (const RegStatus status =
            prepare("SELECT key, name, folded, type, data FROM vals LIMIT 0", &values)) {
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
        return damaged(QStringLiteral("%1 is damaged (the index of key names is missing).")
                           .arg(native(path_)));
    }
    if (roots != kLastRootRow) {
        return damaged(
            QStringLiteral("%1 is damaged (its root keys are missing).").arg(native(path_)));
    }
    return kErrorSuccess;
}

RegStatus HiveRegistry::fullCheck(QStringList* problems) {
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
        if (const RegStatus status = prepare(sql, &statement)) {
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
            return sqlFailure(code);
        }
    }
    if (!problems->isEmpty()) {
        return damaged(QStringLiteral("%1 is damaged (%2).")
                           .arg(native(path_), problems->join(QStringLiteral("; "))));
    }
    return kErrorSuccess;
}

RegStatus HiveRegistry::checkThoroughly(QStringList* problems) {
    problems->clear();
    const bool mayCreate = mayCreate_;
    mayCreate_ = false;
    RegStatus status = ensureOpen();
    mayCreate_ = mayCreate;
    if (status == kErrorSuccess) {
        status = readTransaction([&] { return fullCheck(problems); });
    }
    if (status != kErrorSuccess && problems->isEmpty() && status != kErrorFileNotFound) {
        problems->append(describeStatus(status));
    }
    return status;
}

RegStatus HiveRegistry::beginSnapshot() {
    if (snapshots_ > 0 && db_) {
        ++snapshots_;
        return kErrorSuccess;
    }
    if (const RegStatus status = ensureOpen()) {
        return status;
    }
    if (!sqlite3_get_autocommit(db_)) {
        return refuse(QStringLiteral("A snapshot cannot begin inside a transaction."));
    }
    // SQLite fixes what a read transaction sees at its first read, so read once now.
    RegStatus status = run(kBegin);
    if (status == kErrorSuccess && (status = run(kStartReading)) != kErrorSuccess) {
        run(kRollback);
    }
    if (status != kErrorSuccess) {
        if (databaseBroken_) {
            closeDatabase();
        }
        return status;
    }
    snapshots_ = 1;
    return kErrorSuccess;
}

void HiveRegistry::endSnapshot() {
    if (snapshots_ == 0 || --snapshots_ > 0 || !db_) {
        return;
    }
    if (!sqlite3_get_autocommit(db_)) {
        run(kCommit);
    }
}

qint64 HiveRegistry::maxValueSize() {
    if (db_) {
        return sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1) - kRowRoom;
    }
    // SQLite's own limit, as a connection reports it.
    return valueSizeLimit_ > 0 ? valueSizeLimit_ : kSqliteMaxLength - kRowRoom;
}

void HiveRegistry::limitValueSize(qint64 bytes) {
    valueSizeLimit_ = bytes;
    if (db_) {
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, int(qMin<qint64>(bytes + kRowRoom, INT_MAX)));
    }
}

RegStatus HiveRegistry::readTransaction(const std::function<RegStatus()>& body) {
    if (!sqlite3_get_autocommit(db_)) {
        return body();
    }
    // One snapshot for the whole call, so a path is walked in one state of the file.
    RegStatus status = run(kBegin);
    if (status == kErrorSuccess) {
        status = body();
        if (db_ && !sqlite3_get_autocommit(db_)) {
            run(kCommit);
        }
    }
    if (databaseBroken_) {
        closeDatabase();
    }
    return status;
}

RegStatus HiveRegistry::writeTransaction(const std::function<RegStatus()>& body, StepUndo undo) {
    if (snapshots_ > 0) {
        return kErrorAccessDenied;
    }
    stayedLocked_ = false;
    ++writes_;
    if (!sqlite3_get_autocommit(db_)) {
        // Inside transact(): a failed step takes back only what it had done itself.
        if (undo == StepUndo::None) {
            const RegStatus status = body();
            if (status != kErrorSuccess) {
                forgetWalk();
            }
            return status;
        }
        const StepUndo outer = stepUndo_;
        RegStatus status = kErrorSuccess;
        if (undo == StepUndo::Taken && (status = run(kSavepoint)) != kErrorSuccess) {
            return status;
        }
        stepUndo_ = undo;
        status = body();
        const bool taken = stepUndo_ == StepUndo::Taken;
        stepUndo_ = outer;
        if (status != kErrorSuccess) {
            forgetWalk();
            if (taken && db_) {
                run(kRollbackToSavepoint);
            }
        }
        if (taken && db_) {
            run(kReleaseSavepoint);
        }
        return status;
    }
    // IMMEDIATE takes the write lock first, so two writers queue up instead of one failing.
    RegStatus status = run(kBeginImmediate);
    if (status == kErrorSuccess) {
        inWrite_ = true;
        status = body();
        inWrite_ = false;
        forgetWalk();
        if (status == kErrorSuccess) {
            status = run(kCommit);
        }
        if (db_ && !sqlite3_get_autocommit(db_)) {
            run(kRollback);
        }
    }
    if (databaseBroken_) {
        closeDatabase();
    }
    return status;
}

RegStatus HiveRegistry::transact(const std::function<RegStatus()>& body) {
    if (const RegStatus status = ensureOpen()) {
        return status;
    }
    return writeTransaction(body);
}

RegStatus HiveRegistry::keyRow(qint64 id, KeyRow* row) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = prepare(kKeyRow, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, id);
    const int code = select.step();
    if (code == SQLITE_DONE) {
        return kErrorFileNotFound;
    }
    if (code != SQLITE_ROW) {
        return sqlFailure(code);
    }
    row->id = id;
    row->denied = integerAt(statement, 0) != 0;
    return kErrorSuccess;
}

RegStatus HiveRegistry::findChild(qint64 parent, const QString& folded, KeyRow* row, bool* found) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = prepare(kFindChild, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, parent);
    select.bind(2, folded);
    const int code = select.step();
    *found = code == SQLITE_ROW;
    if (code == SQLITE_ROW) {
        row->id = integerAt(statement, 0);
        row->denied = integerAt(statement, 1) != 0;
    } else if (code != SQLITE_DONE) {
        return sqlFailure(code);
    }
    return kErrorSuccess;
}

RegStatus HiveRegistry::depthOf(qint64 id, int* depth) {
    if (id <= kLastRootRow) {
        *depth = 0;
        return kErrorSuccess;
    }
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = prepare(kDepth, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, id);
    const int code = select.step();
    if (code != SQLITE_ROW) {
        return sqlFailure(code);
    }
    *depth = int(integerAt(statement, 0)) - 1;
    return kErrorSuccess;
}

bool HiveRegistry::walkedTo(qint64 id, KeyRow* row) const {
    if (!inWrite_ || !walkKnown_) {
        return false;
    }
    if (walkStart_.id == id) {
        *row = walkStart_;
        return true;
    }
    for (const KeyRow& walked : walkRows_) {
        if (walked.id == id) {
            *row = walked;
            return true;
        }
    }
    return false;
}

void HiveRegistry::forgetWalk() {
    walkKnown_ = false;
    walkNames_.clear();
    walkFolded_.clear();
    walkRows_.clear();
}

RegStatus HiveRegistry::walk(qint64 from, const QStringList& components, bool create,
                             bool ignoreDeny, KeyRow* row, bool* created) {
    KeyRow current;
    qsizetype level = 0;
    // Folded as they are needed: a level spelled as in the last walk folds as it did then.
    QStringList folded(components.size());
    if (inWrite_ && walkKnown_ && walkFrom_ == from) {
        current = walkStart_;
        while (level < components.size() && level < walkNames_.size()) {
            if (walkNames_.at(level) == components.at(level)) {
                folded[level] = walkFolded_.at(level);
            } else if ((folded[level] = foldRegistryName(components.at(level))) !=
                       walkFolded_.at(level)) {
                break;
            }
            current = walkRows_.at(level);
            ++level;
        }
        walkNames_.resize(level);
        walkFolded_.resize(level);
        walkRows_.resize(level);
    } else {
        forgetWalk();
        if (const RegStatus status = keyRow(from, &current)) {
            return status == kErrorFileNotFound ? kErrorKeyDeleted : status;
        }
        if (inWrite_) {
            walkKnown_ = true;
            walkFrom_ = from;
            walkStart_ = current;
        }
    }
    // A level that may be made is inserted straight away: the index on (parent, folded) turns
    // the insert into a no-op when the key is there already, which a lookup then reads. Keys
    // that lie too deep to be made may still be walked through.
    int mayMake = -1;  // unknown until a level may have to be made
    for (; level < components.size(); ++level) {
        if (folded.at(level).isNull()) {
            folded[level] = foldRegistryName(components.at(level));
        }
        KeyRow child;
        bool made = false;
        if (create && (!current.denied || ignoreDeny)) {
            if (mayMake < 0) {
                int depth = 0;
                if (const RegStatus status = depthOf(from, &depth)) {
                    return status;
                }
                mayMake = depth + components.size() <= kMaxKeyDepth ? 1 : 0;
            }
            if (mayMake) {
                // Inside transact(), a step that may make more than one level undoes all of
                // them when a later one fails.
                if (stepUndo_ == StepUndo::WhenAsked && level + 1 < components.size()) {
                    if (const RegStatus status = run(kSavepoint)) {
                        return status;
                    }
                    stepUndo_ = StepUndo::Taken;
                }
                sqlite3_stmt* statement = nullptr;
                if (const RegStatus status = prepare(kInsertKey, &statement)) {
                    return status;
                }
                Query insert(statement);
                insert.bind(1, current.id);
                insert.bind(2, components.at(level));
                insert.bind(3, folded.at(level));
                const int code = insert.step();
                if (code != SQLITE_DONE) {
                    return sqlFailure(code);
                }
                made = sqlite3_changes(db_) > 0;
                if (made) {
                    child.id = sqlite3_last_insert_rowid(db_);
                    child.denied = false;
                    if (created) {
                        *created = true;
                    }
                }
            }
        }
        if (!made) {
            bool found = false;
            if (const RegStatus status = findChild(current.id, folded.at(level), &child, &found)) {
                return status;
            }
            if (!found) {
                if (!create) {
                    return kErrorFileNotFound;
                }
                if (current.denied && !ignoreDeny) {
                    return kErrorAccessDenied;
                }
                return refuse(QStringLiteral("A registry tree may be at most %1 levels deep "
                                             "below its root key.")
                                  .arg(kMaxKeyDepth));
            }
        }
        if (walkKnown_) {
            walkNames_.append(components.at(level));
            walkFolded_.append(folded.at(level));
            walkRows_.append(child);
        }
        current = child;
    }
    *row = current;
    return kErrorSuccess;
}

RegStatus HiveRegistry::resolve(RegKey key, Start* start) {
    if (const qint64 root = rootRow(key)) {
        start->keyId = root;
        start->access = kKeyAllAccess;
        start->predefined = true;
        start->epoch = 0;
        return kErrorSuccess;
    }
    const auto handle = handles_.constFind(key);
    if (handle == handles_.constEnd()) {
        return kErrorInvalidHandle;
    }
    start->keyId = handle->keyId;
    start->access = handle->access;
    start->predefined = false;
    start->epoch = handle->epoch;
    return kErrorSuccess;
}

RegStatus HiveRegistry::checkEpoch(const Start& start) {
    // A handle into a file that has since been replaced names no key of the file there now.
    return start.predefined || start.epoch == epoch_ ? kErrorSuccess : kErrorKeyDeleted;
}

// The course of every call that names a key by a handle and a path below it: the handle, the
// path's form, the file at the path now, and whether the handle still belongs to that file.
RegStatus HiveRegistry::startPathCall(RegKey key, const QString& subKey, Start* start,
                                      QStringList* components) {
    if (const RegStatus status = resolve(key, start)) {
        return status;
    }
    if (const RegStatus status = splitPath(subKey, components)) {
        return status;
    }
    if (const RegStatus status = ensureOpen()) {
        return status;
    }
    return checkEpoch(*start);
}

RegStatus HiveRegistry::requireRight(const Start& start, RegAccess right) {
    if (const RegStatus status = checkEpoch(start)) {
        return status;
    }
    KeyRow row;
    if (walkedTo(start.keyId, &row)) {
        // Found or made in this transaction, and nothing has been deleted since.
    } else if (const RegStatus status = keyRow(start.keyId, &row)) {
        if (status != kErrorFileNotFound) {
            return status;
        }
        if (start.predefined) {
            return damaged(
                QStringLiteral("%1 is damaged (a root key is missing).").arg(native(path_)));
        }
        return kErrorKeyDeleted;
    }
    if (start.predefined) {
        // A root is opened anew by every call, so its access list counts each time.
        return row.denied && (right & kKeyModifyingRights) ? kErrorAccessDenied : kErrorSuccess;
    }
    return (start.access & right) == right ? kErrorSuccess : kErrorAccessDenied;
}

RegStatus HiveRegistry::onKey(RegKey key, RegAccess right, bool write,
                              const std::function<RegStatus(qint64 keyId)>& body) {
    Start start;
    if (const RegStatus status = resolve(key, &start)) {
        return status;
    }
    if (const RegStatus status = ensureOpen()) {
        return status;
    }
    const auto checkedBody = [&] {
        if (const RegStatus status = requireRight(start, right)) {
            return status;
        }
        return body(start.keyId);
    };
    // The writes made through here (a value set or deleted) are one statement each.
    return write ? writeTransaction(checkedBody, StepUndo::None) : readTransaction(checkedBody);
}

RegKey HiveRegistry::addHandle(qint64 keyId, RegAccess access) {
    const RegKey handle = nextHandle.fetch_add(4);
    handles_.insert(handle, Handle{keyId, access, epoch_});
    return handle;
}

RegStatus HiveRegistry::createKey(RegKey parent, const QString& subKey, RegAccess access,
                                  RegKey* result, bool* created) {
    if (!result) {
        return refuse(QStringLiteral("No place was given for the handle of the key."));
    }
    *result = 0;
    if (created) {
        *created = false;
    }
    Start start;
    QStringList components;
    if (const RegStatus status = startPathCall(parent, subKey, &start, &components)) {
        return status;
    }

    KeyRow row;
    bool made = false;
    // Most calls find the key in place; the write lock is taken only when a level is missing.
    // Inside a write transaction the lock is held already, so the path is walked only once.
    const bool writing = !sqlite3_get_autocommit(db_) && snapshots_ == 0;
    RegStatus status = writing ? kErrorFileNotFound : readTransaction([&] {
        return walk(start.keyId, components, false, false, &row, nullptr);
    });
    if (status == kErrorFileNotFound) {
        status = writeTransaction(
            [&] { return walk(start.keyId, components, true, false, &row, &made); },
            StepUndo::WhenAsked);
    }
    if (status != kErrorSuccess) {
        return status;
    }
    if (!made && row.denied && (access & kKeyModifyingRights)) {
        return kErrorAccessDenied;
    }
    *result = addHandle(row.id, access);
    if (created) {
        *created = made;
    }
    return kErrorSuccess;
}

RegStatus HiveRegistry::openKey(RegKey parent, const QString& subKey, std::uint32_t options,
                                RegAccess access, RegKey* result) {
    if (!result) {
        return refuse(QStringLiteral("No place was given for the handle of the key."));
    }
    *result = 0;
    Start start;
    if (const RegStatus status = resolve(parent, &start)) {
        return status;
    }
    if (options != 0) {
        return refuse(QStringLiteral("The options of opening a key must be 0."));
    }
    QStringList components;
    if (const RegStatus status = splitPath(subKey, &components)) {
        return status;
    }
    if (const RegStatus status = ensureOpen()) {
        return status;
    }
    if (const RegStatus status = checkEpoch(start)) {
        return status;
    }
    KeyRow row;
    const RegStatus status =
        readTransaction([&] { return walk(start.keyId, components, false, false, &row, nullptr); });
    if (status != kErrorSuccess) {
        return status;
    }
    if (row.denied && (access & kKeyModifyingRights)) {
        return kErrorAccessDenied;
    }
    *result = addHandle(row.id, access);
    return kErrorSuccess;
}

RegStatus HiveRegistry::setValue(RegKey key, const QString& name, const RegValue& value) {
    if (name.size() > kMaxValueNameLength) {
        // An unknown handle is reported before the name.
        Start start;
        if (const RegStatus status = resolve(key, &start)) {
            return status;
        }
        return refuse(QStringLiteral("A value name may be at most %1 characters long.")
                          .arg(kMaxValueNameLength));
    }
    return onKey(key, kKeySetValue, true, [&](qint64 keyId) {
        const qint64 limit = maxValueSize();
        if (value.data.size() > limit) {
            return refuse(QStringLiteral("A value may hold at most %1 bytes; this one holds %2.")
                              .arg(limit)
                              .arg(value.data.size()));
        }
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = prepare(kUpsertValue, &statement)) {
            return status;
        }
        Query upsert(statement);
        upsert.bind(1, keyId);
        upsert.bind(2, name);
        upsert.bind(3, foldRegistryName(name));
        upsert.bind(4, qint64(value.type));
        upsert.bindBlob(5, value.data);
        const int code = upsert.step();
        return code == SQLITE_DONE ? kErrorSuccess : sqlFailure(code);
    });
}

RegStatus HiveRegistry::queryValue(RegKey key, const QString& name, RegValue* value) {
    return onKey(key, kKeyQueryValue, false, [&](qint64 keyId) {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = prepare(kSelectValue, &statement)) {
            return status;
        }
        Query select(statement);
        select.bind(1, keyId);
        select.bind(2, foldRegistryName(name));
        const int code = select.step();
        if (code == SQLITE_DONE) {
            return kErrorFileNotFound;
        }
        if (code != SQLITE_ROW) {
            return sqlFailure(code);
        }
        if (value) {
            value->type = RegType(integerAt(statement, 0));
            value->data = blobAt(statement, 1);
        }
        return kErrorSuccess;
    });
}

RegStatus HiveRegistry::deleteValue(RegKey key, const QString& name) {
    return onKey(key, kKeySetValue, true, [&](qint64 keyId) {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = prepare(kDeleteValue, &statement)) {
            return status;
        }
        Query remove(statement);
        remove.bind(1, keyId);
        remove.bind(2, foldRegistryName(name));
        const int code = remove.step();
        if (code != SQLITE_DONE) {
            return sqlFailure(code);
        }
        return sqlite3_changes(db_) > 0 ? kErrorSuccess : kErrorFileNotFound;
    });
}

RegStatus HiveRegistry::dataVersion(qint64* version) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = prepare(kDataVersion, &statement)) {
        return status;
    }
    Query query(statement);
    const int code = query.step();
    if (code != SQLITE_ROW) {
        return sqlFailure(code);
    }
    *version = integerAt(statement, 0);
    return kErrorSuccess;
}

RegStatus HiveRegistry::enumerate(RegKey key, qint64 keyId, bool values, std::uint32_t index,
                                  const std::function<void(sqlite3_stmt*)>& readRow) {
    // The cursor is good while nothing has written since it was left: data_version tells of
    // other connections' commits, writes_ of our own.
    qint64 version = 0;
    if (const RegStatus status = dataVersion(&version)) {
        return status;
    }
    const auto found = cursors_.find(key);
    const bool current = found != cursors_.end() && found->values == values &&
                         found->keyId == keyId && found->dataVersion == version &&
                         found->writes == writes_;
    const char* sql = values ? kNthValue : kNthKey;
    if (current && index == found->index + 1) {
        sql = values ? kValueAfter : kKeyAfter;
    } else if (current && index == found->index) {
        sql = values ? kValueAt : kKeyAt;
    }
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = prepare(sql, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, keyId);
    if (sql == kNthKey || sql == kNthValue) {
        select.bind(2, qint64(index));
    } else {
        select.bindName(2, found->folded);
    }
    const int code = select.step();
    if (code == SQLITE_DONE) {
        return kErrorNoMoreItems;
    }
    if (code != SQLITE_ROW) {
        return sqlFailure(code);
    }
    readRow(statement);
    const int foldedColumn = sqlite3_column_count(statement) - 1;
    cursors_.insert(
        key, Cursor{values, keyId, index, rawTextAt(statement, foldedColumn), version, writes_});
    return kErrorSuccess;
}

RegStatus HiveRegistry::enumKey(RegKey key, std::uint32_t index, QString* name) {
    return onKey(key, kKeyEnumerateSubKeys, false, [&](qint64 keyId) {
        return enumerate(key, keyId, false, index, [&](sqlite3_stmt* row) {
            if (name) {
                *name = nameAt(row, 0);
            }
        });
    });
}

RegStatus HiveRegistry::enumValue(RegKey key, std::uint32_t index, QString* name, RegValue* value) {
    return onKey(key, kKeyQueryValue, false, [&](qint64 keyId) {
        return enumerate(key, keyId, true, index, [&](sqlite3_stmt* row) {
            if (name) {
                *name = nameAt(row, 0);
            }
            if (value) {
                value->type = RegType(integerAt(row, 1));
                value->data = blobAt(row, 2);
            }
        });
    });
}

RegStatus HiveRegistry::deleteTree(RegKey key, const QString& subKey) {
    Start start;
    QStringList components;
    if (const RegStatus status = startPathCall(key, subKey, &start, &components)) {
        return status;
    }
    return writeTransaction([&] {
        KeyRow target;
        if (const RegStatus status =
                walk(start.keyId, components, false, false, &target, nullptr)) {
            return status;
        }
        if (target.id <= kLastRootRow) {
            return kErrorAccessDenied;
        }
        forgetWalk();
        // The whole tree goes, or nothing does: one refusing key keeps all of it.
        {
            sqlite3_stmt* statement = nullptr;
            if (const RegStatus status = prepare(kDeniedInTree, &statement)) {
                return status;
            }
            Query denied(statement);
            denied.bind(1, target.id);
            const int code = denied.step();
            if (code != SQLITE_ROW) {
                return sqlFailure(code);
            }
            if (integerAt(statement, 0) > 0) {
                return kErrorAccessDenied;
            }
        }
        for (const char* removal : {kDeleteTreeValues, kDeleteTreeKeys}) {
            sqlite3_stmt* statement = nullptr;
            if (const RegStatus status = prepare(removal, &statement)) {
                return status;
            }
            Query remove(statement);
            remove.bind(1, target.id);
            const int code = remove.step();
            if (code != SQLITE_DONE) {
                return sqlFailure(code);
            }
        }
        return kErrorSuccess;
    });
}

RegStatus HiveRegistry::closeKey(RegKey key) {
    if (rootRow(key)) {
        return kErrorSuccess;
    }
    cursors_.remove(key);
    return handles_.remove(key) ? kErrorSuccess : kErrorInvalidHandle;
}

RegStatus HiveRegistry::setDenied(RegKey key, const QString& subKey, bool denied) {
    Start start;
    QStringList components;
    if (const RegStatus status = startPathCall(key, subKey, &start, &components)) {
        return status;
    }
    return writeTransaction([&] {
        // Whoever sets an access list may do so below a key that refuses others.
        KeyRow row;
        if (const RegStatus status = walk(start.keyId, components, denied, true, &row, nullptr)) {
            return status;
        }
        forgetWalk();
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = prepare(kUpdateDenied, &statement)) {
            return status;
        }
        Query update(statement);
        update.bind(1, qint64(denied ? 1 : 0));
        update.bind(2, row.id);
        const int code = update.step();
        return code == SQLITE_DONE ? kErrorSuccess : sqlFailure(code);
    });
}

bool HiveRegistry::isDenied(RegKey key, const QString& subKey) {
    Start start;
    QStringList components;
    if (resolve(key, &start) != kErrorSuccess ||
        splitRegistryPath(subKey, &components) != kErrorSuccess || ensureOpen() != kErrorSuccess ||
        checkEpoch(start) != kErrorSuccess) {
        return false;
    }
    KeyRow row;
    const RegStatus status =
        readTransaction([&] { return walk(start.keyId, components, false, false, &row, nullptr); });
    return status == kErrorSuccess && row.denied;
}

QString HiveRegistry::describeStatus(RegStatus status) const {
    const QString text = registryStatusText(status);
    if ((status == kErrorBadDatabase || status == kErrorRegistryIoFailed ||
         status == kErrorInvalidParameter) &&
        !lastError_.isEmpty()) {
        return text + QLatin1Char(' ') + lastError_;
    }
    return text;
}

}  // namespace platform
