// SPDX-License-Identifier: MIT
#include "HiveRegistry.h"

#include "RegistryPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// "PTRG" in the file header marks a hive of ours; any other SQLite file is someone else's.
constexpr quint32 kApplicationId = 0x50545247;
constexpr int kFormatVersion = 1;
// Another program may hold the file while it writes; wait that long before giving up.
constexpr int kBusyTimeoutMs = 10000;
// The longest value name Windows accepts.
constexpr qsizetype kMaxValueNameLength = 16383;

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

// One prepared statement, finalised when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        prepared_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return prepared_; }

    void bind(int index, qint64 number) { sqlite3_bind_int64(statement_, index, number); }
    void bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(statement_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const QByteArray& bytes) {
        // constData() is never null, so empty data is stored as an empty blob, not as NULL.
        sqlite3_bind_blob(statement_, index, bytes.constData(), int(bytes.size()),
                          SQLITE_TRANSIENT);
    }

    int step() { return sqlite3_step(statement_); }

    qint64 integer(int column) const { return sqlite3_column_int64(statement_, column); }
    QString text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column));
    }
    QByteArray blob(int column) const {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        return bytes ? QByteArray(bytes, size) : QByteArray();
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    int prepared_ = SQLITE_OK;
};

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

// Steps an enumeration query, "... WHERE <parent> = ?1 ORDER BY folded LIMIT 1 OFFSET ?2", to
// the row at index and hands it to readRow; kErrorNoMoreItems past the last row.
template <typename Fail, typename ReadRow>
RegStatus readNthChild(sqlite3* db, const char* sql, qint64 parentId, std::uint32_t index,
                       Fail fail, ReadRow readRow) {
    Statement select(db, sql);
    if (select.prepared() != SQLITE_OK) {
        return fail(select.prepared());
    }
    select.bind(1, parentId);
    select.bind(2, qint64(index));
    const int code = select.step();
    if (code == SQLITE_DONE) {
        return kErrorNoMoreItems;
    }
    if (code != SQLITE_ROW) {
        return fail(code);
    }
    readRow(select);
    return kErrorSuccess;
}

}  // namespace

HiveRegistry::HiveRegistry(QString path) : path_(std::move(path)) {}

HiveRegistry::~HiveRegistry() {
    closeDatabase();
}

void HiveRegistry::closeDatabase() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    databaseBroken_ = false;
}

RegStatus HiveRegistry::fileFailure(RegStatus status, const QString& reason) {
    lastError_ = reason;
    return status;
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

RegStatus HiveRegistry::sqlFailure(int code) {
    const QString message =
        db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT:
        case SQLITE_FORMAT:
            // Our own statements only fail this way when the file is not what it should be.
            databaseBroken_ = true;
            return fileFailure(kErrorBadDatabase,
                               QStringLiteral("%1 is damaged (%2).").arg(native(path_), message));
        case SQLITE_NOMEM:
            return kErrorOutOfMemory;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return fileFailure(kErrorRegistryIoFailed,
                               QStringLiteral("%1 stayed locked by another program (%2).")
                                   .arg(native(path_), message));
        default:
            return fileFailure(
                kErrorRegistryIoFailed,
                QStringLiteral("%1 could not be used (%2).").arg(native(path_), message));
    }
}

RegStatus HiveRegistry::exec(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return code == SQLITE_OK ? kErrorSuccess : sqlFailure(code);
}

RegStatus HiveRegistry::open() {
    return ensureOpen();
}

RegStatus HiveRegistry::ensureOpen() {
    if (db_) {
        return kErrorSuccess;
    }
    if (path_.isEmpty()) {
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("No file is named for the registry hive."));
    }
    if (!QFileInfo::exists(path_)) {
        if (const RegStatus status = createFile()) {
            return status;
        }
    }
    return openExisting();
}

RegStatus HiveRegistry::createFile() {
    const QFileInfo info(path_);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("The folder %1 for the registry hive cannot be created "
                                          "(%2).")
                               .arg(native(folder), folderProblem(folder)));
    }

    // The hive is built beside its place and linked in whole, so that another program never
    // sees a half-made file, and a hive that appeared meanwhile is kept.
    QTemporaryFile temporary(folder + QLatin1Char('/') + info.fileName() +
                             QStringLiteral(".new-XXXXXX"));
    temporary.setAutoRemove(false);
    if (!temporary.open()) {
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("The registry hive %1 cannot be created (%2).")
                               .arg(native(path_), temporary.errorString()));
    }
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    const QByteArray temporaryName = QFile::encodeName(temporaryPath);

    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(temporaryName.constData(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    RegStatus status = kErrorSuccess;
    if (code != SQLITE_OK) {
        status = fileFailure(kErrorRegistryIoFailed,
                             QStringLiteral("The registry hive %1 cannot be created (%2).")
                                 .arg(native(path_), QString::fromUtf8(sqlite3_errstr(code))));
    } else {
        status = initialise(db, temporaryPath);
    }
    sqlite3_close_v2(db);
    if (status != kErrorSuccess) {
        QFile::remove(temporaryPath);
        return status;
    }

    const QByteArray finalName = QFile::encodeName(path_);
    const int linked = ::link(temporaryName.constData(), finalName.constData());
    const int linkError = errno;
    QFile::remove(temporaryPath);
    if (linked == 0 || linkError == EEXIST) {
        return kErrorSuccess;
    }
    // A file system without hard links: create the file empty; opening it initialises it.
    const int fd = ::open(finalName.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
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

RegStatus HiveRegistry::initialise(sqlite3* db, const QString& file) {
    const auto fail = [&](int) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("The registry hive %1 cannot be set up (%2).")
                               .arg(native(file), message));
    };
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return fail(code);
    }

    // Another program may have set up the empty file while we waited for it.
    qint64 applicationId = 0;
    qint64 objects = 0;
    {
        Statement id(db, "PRAGMA application_id");
        Statement count(db, "SELECT count(*) FROM sqlite_master");
        if (id.prepared() != SQLITE_OK || count.prepared() != SQLITE_OK) {
            return fail(id.prepared() != SQLITE_OK ? id.prepared() : count.prepared());
        }
        if (id.step() == SQLITE_ROW) {
            applicationId = id.integer(0);
        }
        if (count.step() == SQLITE_ROW) {
            objects = count.integer(0);
        }
    }
    if (applicationId == kApplicationId) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return kErrorSuccess;
    }
    if (applicationId != 0 || objects != 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fileFailure(kErrorBadDatabase,
                           QStringLiteral("%1 is not a pacetune registry hive.").arg(native(file)));
    }

    const QByteArray marks =
        QByteArrayLiteral("PRAGMA application_id = ") + QByteArray::number(kApplicationId) +
        QByteArrayLiteral("; PRAGMA user_version = ") + QByteArray::number(kFormatVersion) + ';';
    code = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_exec(db, marks.constData(), nullptr, nullptr, nullptr);
    }
    if (code == SQLITE_OK) {
        code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) {
        return fail(code);
    }
    return kErrorSuccess;
}

RegStatus HiveRegistry::openExisting() {
    const QFileInfo info(path_);
    if (info.isDir()) {
        return fileFailure(
            kErrorRegistryIoFailed,
            QStringLiteral("%1 is a folder, not a registry hive file.").arg(native(path_)));
    }

    // Look at the header ourselves first: SQLite would make side files for some foreign
    // databases just by reading them, and a file that is not ours must stay untouched.
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        return fileFailure(
            kErrorRegistryIoFailed,
            QStringLiteral("%1 cannot be read (%2).").arg(native(path_), file.errorString()));
    }
    const QByteArray header = file.read(100);
    const bool empty = file.size() == 0;
    file.close();
    if (!empty) {
        static const QByteArray magic("SQLite format 3\0", 16);
        if (header.size() < 100 || !header.startsWith(magic)) {
            return fileFailure(kErrorBadDatabase, QStringLiteral("%1 is not a pacetune registry "
                                                                 "hive.")
                                                      .arg(native(path_)));
        }
        if (qFromBigEndian<quint32>(header.constData() + 68) != kApplicationId) {
            return fileFailure(kErrorBadDatabase,
                               QStringLiteral("%1 is not a pacetune registry hive (it is an "
                                              "SQLite database of another program).")
                                   .arg(native(path_)));
        }
    }

    const QByteArray name = QFile::encodeName(path_);
    const int code = sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (code != SQLITE_OK) {
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
        closeDatabase();
        return fileFailure(kErrorRegistryIoFailed,
                           QStringLiteral("%1 cannot be opened (%2).").arg(native(path_), message));
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A value is either old or new after a crash: every commit reaches the disk through the
    // rollback journal before it counts.
    sqlite3_exec(db_, "PRAGMA synchronous = FULL; PRAGMA cell_size_check = ON", nullptr, nullptr,
                 nullptr);

    RegStatus status = empty ? initialise(db_, path_) : kErrorSuccess;
    if (status == kErrorSuccess) {
        status = checkContents();
    }
    if (status != kErrorSuccess) {
        closeDatabase();
        return status;
    }
    lastError_.clear();
    return kErrorSuccess;
}

RegStatus HiveRegistry::checkContents() {
    {
        Statement version(db_, "PRAGMA user_version");
        if (version.prepared() != SQLITE_OK) {
            return sqlFailure(version.prepared());
        }
        const int code = version.step();
        if (code != SQLITE_ROW) {
            return sqlFailure(code);
        }
        if (version.integer(0) != kFormatVersion) {
            return fileFailure(kErrorBadDatabase,
                               QStringLiteral("%1 is a registry hive of format %2, which this "
                                              "program does not know.")
                                   .arg(native(path_))
                                   .arg(version.integer(0)));
        }
    }
    {
        Statement check(db_, "PRAGMA quick_check");
        if (check.prepared() != SQLITE_OK) {
            return sqlFailure(check.prepared());
        }
        const int code = check.step();
        if (code != SQLITE_ROW) {
            return sqlFailure(code);
        }
        if (check.text(0) != QLatin1String("ok")) {
            return fileFailure(
                kErrorBadDatabase,
                QStringLiteral("%1 is damaged (%2).").arg(native(path_), check.text(0)));
        }
    }
    // The tables must have every column the calls use, and the roots must be there.
    Statement values(db_, "SELECT key, name, folded, type, data FROM vals LIMIT 0");
    if (values.prepared() != SQLITE_OK) {
        return sqlFailure(values.prepared());
    }
    Statement roots(db_,
                    "SELECT count(*) FROM keys WHERE parent IS NULL AND id BETWEEN 1 AND 5 "
                    "AND name = folded AND denied IN (0, 1)");
    if (roots.prepared() != SQLITE_OK) {
        return sqlFailure(roots.prepared());
    }
    const int code = roots.step();
    if (code != SQLITE_ROW) {
        return sqlFailure(code);
    }
    if (roots.integer(0) != kLastRootRow) {
        return fileFailure(
            kErrorBadDatabase,
            QStringLiteral("%1 is damaged (its root keys are missing).").arg(native(path_)));
    }
    return kErrorSuccess;
}

RegStatus HiveRegistry::readTransaction(const std::function<RegStatus()>& body) {
    if (!sqlite3_get_autocommit(db_)) {
        return body();
    }
    // One snapshot for the whole call, so a path is walked in one state of the file.
    RegStatus status = exec("BEGIN");
    if (status == kErrorSuccess) {
        status = body();
        if (!sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    if (databaseBroken_) {
        closeDatabase();
    }
    return status;
}

RegStatus HiveRegistry::writeTransaction(const std::function<RegStatus()>& body) {
    if (!sqlite3_get_autocommit(db_)) {
        // Inside transact(): a failed step takes back only what it had done itself.
        RegStatus status = exec("SAVEPOINT hive_step");
        if (status != kErrorSuccess) {
            return status;
        }
        status = body();
        if (status != kErrorSuccess) {
            sqlite3_exec(db_, "ROLLBACK TO hive_step", nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db_, "RELEASE hive_step", nullptr, nullptr, nullptr);
        return status;
    }
    // IMMEDIATE takes the write lock first, so two writers queue up instead of one failing.
    RegStatus status = exec("BEGIN IMMEDIATE");
    if (status == kErrorSuccess) {
        status = body();
        if (status == kErrorSuccess) {
            status = exec("COMMIT");
        }
        if (!sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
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
    Statement select(db_, "SELECT denied FROM keys WHERE id = ?1");
    if (select.prepared() != SQLITE_OK) {
        return sqlFailure(select.prepared());
    }
    select.bind(1, id);
    const int code = select.step();
    if (code == SQLITE_DONE) {
        return kErrorFileNotFound;
    }
    if (code != SQLITE_ROW) {
        return sqlFailure(code);
    }
    row->id = id;
    row->denied = select.integer(0) != 0;
    return kErrorSuccess;
}

RegStatus HiveRegistry::findChild(qint64 parent, const QString& name, KeyRow* row, bool* found) {
    Statement select(db_, "SELECT id, denied FROM keys WHERE parent = ?1 AND folded = ?2");
    if (select.prepared() != SQLITE_OK) {
        return sqlFailure(select.prepared());
    }
    select.bind(1, parent);
    select.bind(2, foldRegistryName(name));
    const int code = select.step();
    *found = code == SQLITE_ROW;
    if (code == SQLITE_ROW) {
        row->id = select.integer(0);
        row->denied = select.integer(1) != 0;
    } else if (code != SQLITE_DONE) {
        return sqlFailure(code);
    }
    return kErrorSuccess;
}

RegStatus HiveRegistry::depthOf(qint64 id, int* depth) {
    // UNION rather than UNION ALL: a damaged file whose parents run in a circle still ends.
    Statement select(db_,
                     "WITH RECURSIVE up (id, parent) AS (SELECT id, parent FROM keys WHERE id = ?1 "
                     "UNION SELECT keys.id, keys.parent FROM keys JOIN up ON keys.id = up.parent) "
                     "SELECT count(*) FROM up");
    if (select.prepared() != SQLITE_OK) {
        return sqlFailure(select.prepared());
    }
    select.bind(1, id);
    const int code = select.step();
    if (code != SQLITE_ROW) {
        return sqlFailure(code);
    }
    *depth = int(select.integer(0)) - 1;
    return kErrorSuccess;
}

RegStatus HiveRegistry::walk(qint64 from, const QStringList& components, bool create,
                             bool ignoreDeny, KeyRow* row, bool* created) {
    KeyRow current;
    if (const RegStatus status = keyRow(from, &current)) {
        return status == kErrorFileNotFound ? kErrorKeyDeleted : status;
    }
    bool depthChecked = false;
    for (const QString& component : components) {
        KeyRow child;
        bool found = false;
        if (const RegStatus status = findChild(current.id, component, &child, &found)) {
            return status;
        }
        if (!found) {
            if (!create) {
                return kErrorFileNotFound;
            }
            if (current.denied && !ignoreDeny) {
                return kErrorAccessDenied;
            }
            // Checked before the first level is made, so a refused path adds nothing.
            if (!depthChecked) {
                int depth = 0;
                if (const RegStatus status = depthOf(from, &depth)) {
                    return status;
                }
                if (depth + components.size() > kMaxKeyDepth) {
                    return refuse(QStringLiteral("A registry tree may be at most %1 levels deep "
                                                 "below its root key.")
                                      .arg(kMaxKeyDepth));
                }
                depthChecked = true;
            }
            Statement insert(db_, "INSERT INTO keys (parent, name, folded) VALUES (?1, ?2, ?3)");
            if (insert.prepared() != SQLITE_OK) {
                return sqlFailure(insert.prepared());
            }
            insert.bind(1, current.id);
            insert.bind(2, component);
            insert.bind(3, foldRegistryName(component));
            const int code = insert.step();
            if (code != SQLITE_DONE) {
                return sqlFailure(code);
            }
            child.id = sqlite3_last_insert_rowid(db_);
            child.denied = false;
            if (created) {
                *created = true;
            }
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
        return kErrorSuccess;
    }
    const auto handle = handles_.constFind(key);
    if (handle == handles_.constEnd()) {
        return kErrorInvalidHandle;
    }
    start->keyId = handle->keyId;
    start->access = handle->access;
    start->predefined = false;
    return kErrorSuccess;
}

RegStatus HiveRegistry::requireRight(const Start& start, RegAccess right) {
    KeyRow row;
    if (const RegStatus status = keyRow(start.keyId, &row)) {
        if (status != kErrorFileNotFound) {
            return status;
        }
        if (start.predefined) {
            return fileFailure(
                kErrorBadDatabase,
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
    return write ? writeTransaction(checkedBody) : readTransaction(checkedBody);
}

RegKey HiveRegistry::addHandle(qint64 keyId, RegAccess access) {
    const RegKey handle = nextHandle.fetch_add(4);
    handles_.insert(handle, Handle{keyId, access});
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
    if (const RegStatus status = resolve(parent, &start)) {
        return status;
    }
    QStringList components;
    if (const RegStatus status = splitPath(subKey, &components)) {
        return status;
    }
    if (const RegStatus status = ensureOpen()) {
        return status;
    }

    KeyRow row;
    bool made = false;
    // Most calls find the key in place; the write lock is taken only when a level is missing.
    RegStatus status =
        readTransaction([&] { return walk(start.keyId, components, false, false, &row, nullptr); });
    if (status == kErrorFileNotFound) {
        status = writeTransaction(
            [&] { return walk(start.keyId, components, true, false, &row, &made); });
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
        // A value written again keeps the spelling of its name from the first time.
        Statement upsert(db_,
                         "INSERT INTO vals (key, name, folded, type, data) "
                         "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (key, folded) "
                         "DO UPDATE SET type = excluded.type, data = excluded.data");
        if (upsert.prepared() != SQLITE_OK) {
            return sqlFailure(upsert.prepared());
        }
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
        Statement select(db_, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
        if (select.prepared() != SQLITE_OK) {
            return sqlFailure(select.prepared());
        }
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
            value->type = RegType(select.integer(0));
            value->data = select.blob(1);
        }
        return kErrorSuccess;
    });
}

RegStatus HiveRegistry::deleteValue(RegKey key, const QString& name) {
    return onKey(key, kKeySetValue, true, [&](qint64 keyId) {
        Statement remove(db_, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
        if (remove.prepared() != SQLITE_OK) {
            return sqlFailure(remove.prepared());
        }
        remove.bind(1, keyId);
        remove.bind(2, foldRegistryName(name));
        const int code = remove.step();
        if (code != SQLITE_DONE) {
            return sqlFailure(code);
        }
        return sqlite3_changes(db_) > 0 ? kErrorSuccess : kErrorFileNotFound;
    });
}

RegStatus HiveRegistry::enumKey(RegKey key, std::uint32_t index, QString* name) {
    return onKey(key, kKeyEnumerateSubKeys, false, [&](qint64 keyId) {
        return readNthChild(
            db_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2", keyId,
            index, [this](int code) { return sqlFailure(code); },
            [&](Statement& row) {
                if (name) {
                    *name = row.text(0);
                }
            });
    });
}

RegStatus HiveRegistry::enumValue(RegKey key, std::uint32_t index, QString* name, RegValue* value) {
    return onKey(key, kKeyQueryValue, false, [&](qint64 keyId) {
        return readNthChild(
            db_,
            "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY folded LIMIT 1 OFFSET ?2",
            keyId, index, [this](int code) { return sqlFailure(code); },
            [&](Statement& row) {
                if (name) {
                    *name = row.text(0);
                }
                if (value) {
                    value->type = RegType(row.integer(1));
                    value->data = row.blob(2);
                }
            });
    });
}

RegStatus HiveRegistry::deleteTree(RegKey key, const QString& subKey) {
    Start start;
    if (const RegStatus status = resolve(key, &start)) {
        return status;
    }
    QStringList components;
    if (const RegStatus status = splitPath(subKey, &components)) {
        return status;
    }
    if (const RegStatus status = ensureOpen()) {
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
        constexpr char kTree[] =
            "WITH RECURSIVE tree (id) AS (SELECT ?1 UNION ALL "
            "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";
        // The whole tree goes, or nothing does: one refusing key keeps all of it.
        {
            Statement denied(
                db_, (QByteArray(kTree) + "SELECT count(*) FROM keys WHERE denied AND id IN tree")
                         .constData());
            if (denied.prepared() != SQLITE_OK) {
                return sqlFailure(denied.prepared());
            }
            denied.bind(1, target.id);
            const int code = denied.step();
            if (code != SQLITE_ROW) {
                return sqlFailure(code);
            }
            if (denied.integer(0) > 0) {
                return kErrorAccessDenied;
            }
        }
        for (const char* removal :
             {"DELETE FROM vals WHERE key IN tree", "DELETE FROM keys WHERE id IN tree"}) {
            Statement remove(db_, (QByteArray(kTree) + removal).constData());
            if (remove.prepared() != SQLITE_OK) {
                return sqlFailure(remove.prepared());
            }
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
    return handles_.remove(key) ? kErrorSuccess : kErrorInvalidHandle;
}

RegStatus HiveRegistry::setDenied(RegKey key, const QString& subKey, bool denied) {
    Start start;
    if (const RegStatus status = resolve(key, &start)) {
        return status;
    }
    QStringList components;
    if (const RegStatus status = splitPath(subKey, &components)) {
        return status;
    }
    if (const RegStatus status = ensureOpen()) {
        return status;
    }
    return writeTransaction([&] {
        // Whoever sets an access list may do so below a key that refuses others.
        KeyRow row;
        if (const RegStatus status = walk(start.keyId, components, denied, true, &row, nullptr)) {
            return status;
        }
        Statement update(db_, "UPDATE keys SET denied = ?1 WHERE id = ?2");
        if (update.prepared() != SQLITE_OK) {
            return sqlFailure(update.prepared());
        }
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
        splitRegistryPath(subKey, &components) != kErrorSuccess || ensureOpen() != kErrorSuccess) {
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
