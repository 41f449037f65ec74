// SPDX-License-Identifier: MIT
#include "HiveConnection.h"

#include "HiveQuery.h"
#include "HiveVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The most bytes SQLite puts in one row unless built otherwise.
constexpr qint64 kSqliteMaxLength = 1000000000;
// What a row needs beside its data: two names of up to 16383 units (the longest value name
// Windows accepts) at three bytes each, and the record's header.
constexpr qint64 kRowRoom = 128 * 1024;

// The statements of the transactions, prepared once per connection and kept.
constexpr char kBegin[] = "BEGIN";
constexpr char kBeginImmediate[] = "BEGIN IMMEDIATE";
constexpr char kCommit[] = "COMMIT";
constexpr char kRollback[] = "ROLLBACK";
constexpr char kSavepoint[] = "SAVEPOINT hive_step";
constexpr char kRollbackToSavepoint[] = "ROLLBACK TO hive_step";
constexpr char kReleaseSavepoint[] = "RELEASE hive_step";
// A BeforeKeys step's own name: releasing a savepoint releases the later ones too.
constexpr char kKeySavepoint[] = "SAVEPOINT hive_key_step";
constexpr char kRollbackToKeySavepoint[] = "ROLLBACK TO hive_key_step";
constexpr char kReleaseKeySavepoint[] = "RELEASE hive_key_step";
constexpr char kDataVersion[] = "PRAGMA data_version";
constexpr char kStartReading[] = "SELECT 1 FROM keys WHERE id = 1";

// The bound on the work of one call, in SQLite's virtual machine steps: a base, and more for
// each byte of the file and its log. The heaviest call on a sound hive (the full check, or
// deleting the whole tree) takes under one step per byte; a file whose keys run in a circle
// would take forever. The base is about a second or two of work.
constexpr quint64 kProgressSteps = 10000;
constexpr quint64 kWorkBase = 50000000;
constexpr quint64 kWorkPerByte = 16;

qint64 sizeOf(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 ? qint64(info.st_size) : 0;
}

}  // namespace

HiveConnection::HiveConnection(QString path) : path_(std::move(path)) {
    // Qt's file classes read a name that starts with a colon as one of the program's resources.
    filePath_ = path_.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + path_ : path_;
}

HiveConnection::~HiveConnection() {
    close();
}

QString HiveConnection::shownPath() const {
    return QDir::toNativeSeparators(path_);
}

RegStatus HiveConnection::open(const QByteArray& fileName) {
    ++openings_;
    leftLogBehind_ = false;
    hivevfs::takeRefusal();
    // One object serves one thread at a time, so SQLite need not lock the connection for each
    // call.
    const int code = sqlite3_open_v2(fileName.constData(), &db_,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, hivevfs::name());
    if (code != SQLITE_OK) {
        const QString refusal = hivevfs::takeRefusal();
        const QString reason =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
        close();
        return fail(kErrorRegistryIoFailed,
                    !refusal.isEmpty()
                        ? refusal
                        : QStringLiteral("%1 cannot be opened (%2).").arg(shownPath(), reason));
    }
    // Before any statement reads the schema: nothing in the file may run. No trigger fires and
    // no view is read (the hive has neither, and the file is refused if it carries any), the
    // schema is not trusted to call functions, and writing to the schema is off.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    workTicks_ = 0;
    workBudget_ = kWorkBase;
    sqlite3_progress_handler(db_, int(kProgressSteps), &HiveConnection::progress, this);
    return kErrorSuccess;
}

int HiveConnection::progress(void* connection) {
    auto* self = static_cast<HiveConnection*>(connection);
    if (++self->workTicks_ * kProgressSteps <= self->workBudget_) {
        return 0;
    }
    // Sized only when the base is used up: most calls never get here.
    const QByteArray name = QFile::encodeName(self->filePath_);
    const quint64 bytes = quint64(sizeOf(name)) + quint64(sizeOf(name + "-wal"));
    self->workBudget_ = kWorkBase + kWorkPerByte * bytes;
    return self->workTicks_ * kProgressSteps > self->workBudget_ ? 1 : 0;
}

void HiveConnection::configure() {
    sqlite3_busy_timeout(db_, lockWaitMs_);
    sqlite3_extended_result_codes(db_, 1);
    if (valueSizeLimit_ > 0) {
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                      int(qMin<qint64>(valueSizeLimit_ + kRowRoom, INT_MAX)));
    }
    // A value is either old or new after a crash: every commit reaches the disk through the
    // write-ahead log before it counts. cell_size_check makes SQLite notice more damage itself.
    // After the log was folded into the file, what stays of it on disk is cut back to a sixteenth
    // of the limit.
    const QByteArray settings =
        "PRAGMA synchronous = FULL; PRAGMA cell_size_check = ON; PRAGMA journal_size_limit = " +
        QByteArray::number(kLogLimitBytes / 16);
    sqlite3_exec(db_, settings.constData(), nullptr, nullptr, nullptr);
}

void HiveConnection::close() {
    for (const auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    statements_.clear();
    if (db_) {
        // SQLite folds the log into the file when the last connection closes, but not into a
        // file that was moved away: its confirmed changes would stay in the log at the old path,
        // where the next file there would take them for its own. Folded here, they are where
        // they belong, and the log is empty.
        int moved = 0;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
            moved) {
            if (!sqlite3_get_autocommit(db_)) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_busy_timeout(db_, 0);
            int logFrames = -1;
            int foldedFrames = -1;
            const int code = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                       &logFrames, &foldedFrames);
            leftLogBehind_ = code != SQLITE_OK || logFrames != 0;
        }
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    broken_ = false;
    snapshots_ = 0;
}

int HiveConnection::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

QString HiveConnection::message() const {
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

int HiveConnection::syncFile() {
    sqlite3_file* file = nullptr;
    const int code = sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file);
    if (code != SQLITE_OK || !file || !file->pMethods) {
        return code != SQLITE_OK ? code : SQLITE_MISUSE;
    }
    return file->pMethods->xSync(file, SQLITE_SYNC_FULL);
}

void HiveConnection::checkpoint() {
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

int HiveConnection::changes() const {
    return sqlite3_changes(db_);
}

qint64 HiveConnection::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(db_);
}

namespace {

bool takesBack(const char* sql) {
    return sql == kRollback || sql == kRollbackToSavepoint || sql == kRollbackToKeySavepoint;
}

}  // namespace

RegStatus HiveConnection::prepare(const char* sql, sqlite3_stmt** statement) {
    if (gateWanted_ && gate_) {
        if (const RegStatus status = gate_(gateOwner_, sql, takesBack(sql))) {
            *statement = nullptr;
            return status;
        }
    }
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

RegStatus HiveConnection::prepareOwn(const char* sql, sqlite3_stmt** statement) {
    *statement = nullptr;
    if (gateWanted_ && gate_) {
        if (const RegStatus status = gate_(gateOwner_, sql, false)) {
            return status;
        }
    }
    const int code = sqlite3_prepare_v3(db_, sql, -1, 0, statement, nullptr);
    return code == SQLITE_OK ? kErrorSuccess : sqlFailure(code);
}

RegStatus HiveConnection::run(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = prepare(sql, &statement)) {
        return status;
    }
    Query query(statement);
    const int code = query.step();
    return code == SQLITE_DONE || code == SQLITE_ROW ? kErrorSuccess : sqlFailure(code);
}

RegStatus HiveConnection::prepareAhead(std::initializer_list<const char*> sqls) {
    for (const char* sql : sqls) {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = prepare(sql, &statement)) {
            return status;
        }
    }
    return kErrorSuccess;
}

RegStatus HiveConnection::prepareWriteTransaction() {
    return prepareAhead({kBeginImmediate, kDataVersion, kCommit, kRollback});
}

sqlite3_file* HiveConnection::logFile() const {
    sqlite3_file* log = nullptr;
    return sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK
               ? log
               : nullptr;
}

void HiveConnection::syncLogFolder() {
    if (sqlite3_file* log = logFile()) {
        hivevfs::syncFolderOfLog(log);
    }
}

void HiveConnection::clearNewLog() {
    if (inTransaction() || run(kBeginImmediate) != kErrorSuccess) {
        return;
    }
    if (sqlite3_file* log = logFile()) {
        hivevfs::clearNewLog(log);
    }
    run(kRollback);
}

RegStatus HiveConnection::dataVersion(qint64* version) {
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

RegStatus HiveConnection::beginImmediate() {
    return run(kBeginImmediate);
}

RegStatus HiveConnection::commit() {
    return run(kCommit);
}

RegStatus HiveConnection::rollback() {
    return run(kRollback);
}

bool HiveConnection::inTransaction() const {
    return db_ && !sqlite3_get_autocommit(db_);
}

RegStatus HiveConnection::readTransaction(const std::function<RegStatus()>& body) {
    if (inTransaction()) {
        return body();
    }
    // One snapshot for the whole call, so a path is walked in one state of the file.
    RegStatus status = run(kBegin);
    if (status == kErrorSuccess) {
        status = body();
        if (inTransaction()) {
            run(kCommit);
        }
    }
    if (broken_) {
        close();
    }
    return status;
}

RegStatus HiveConnection::writeTransaction(const std::function<RegStatus()>& body, StepUndo undo) {
    if (snapshots_ > 0) {
        return kErrorAccessDenied;
    }
    stayedLocked_ = false;
    ++writes_;
    if (inTransaction()) {
        // A failed step takes back only what it had done itself.
        if (undo == StepUndo::None) {
            const RegStatus status = body();
            if (status != kErrorSuccess) {
                ++writeSerial_;
                ++stateSerial_;
            }
            return status;
        }
        if (undo == StepUndo::BeforeKeys) {
            const bool outerKeyStep = keyStep_;
            const bool outerKeyStepTaken = keyStepTaken_;
            keyStep_ = true;
            keyStepTaken_ = false;
            const RegStatus status = body();
            const bool taken = keyStepTaken_;
            keyStep_ = outerKeyStep;
            keyStepTaken_ = outerKeyStepTaken;
            if (status != kErrorSuccess) {
                ++writeSerial_;
                ++stateSerial_;
                if (taken && db_) {
                    run(kRollbackToKeySavepoint);
                }
            }
            if (taken && db_) {
                run(kReleaseKeySavepoint);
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
            ++writeSerial_;
            ++stateSerial_;
            if (taken && db_) {
                run(kRollbackToSavepoint);
            }
        }
        if (taken && db_) {
            run(kReleaseSavepoint);
        }
        return status;
    }
    if (const RegStatus status = boundLog()) {
        return status;
    }
    const quint64 failedSyncs = hivevfs::failedSyncs();
    // IMMEDIATE takes the write lock first, so two writers queue up instead of one failing.
    RegStatus status = run(kBeginImmediate);
    const bool followsOwnCommit = lastCommitted_ && lastCommitOpening_ == openings_;
    lastCommitted_ = false;
    if (status == kErrorSuccess) {
        ++writeSerial_;
        // Under the write lock: unless another connection committed since this one last did,
        // the rows are as this connection left them.
        qint64 version = -1;
        if (dataVersion(&version) != kErrorSuccess || !followsOwnCommit ||
            version != lastVersion_) {
            ++stateSerial_;
        }
        lastVersion_ = version;
        inWrite_ = true;
        status = body();
        inWrite_ = false;
        // Under the write lock: the file at the path must still be the one being written.
        if (status == kErrorSuccess && commitCheck_) {
            status = commitCheck_();
        }
        if (status == kErrorSuccess) {
            status = run(kCommit);
            // And it must still be there once the change is in: else it went into a file that
            // is no longer the hive.
            if (status == kErrorSuccess && commitCheck_) {
                status = commitCheck_();
            }
        }
        if (inTransaction()) {
            run(kRollback);
        }
    }
    // A sync that failed anywhere in it, also in a checkpoint that SQLite lets pass, means the
    // change may not be on the disk.
    if (status == kErrorSuccess && hivevfs::failedSyncs() != failedSyncs) {
        const QString refusal = hivevfs::takeRefusal();
        status = fail(kErrorRegistryIoFailed,
                      QStringLiteral("%1 could not be synced to the disk, so the change may not "
                                     "last; it is not reported as stored.%2")
                          .arg(shownPath(), refusal.isEmpty() ? QString() : " " + refusal));
    }
    lastCommitted_ = status == kErrorSuccess;
    lastCommitOpening_ = openings_;
    if (broken_) {
        close();
    }
    return status;
}

RegStatus HiveConnection::boundLog() {
    sqlite3_file* const log = logFile();
    sqlite3_int64 size = 0;
    if (!log || !log->pMethods || log->pMethods->xFileSize(log, &size) != SQLITE_OK ||
        size <= kLogLimitBytes) {
        return kErrorSuccess;
    }
    // Folded into the file and started again from nothing; that waits for readers of an older
    // state as long as for a writer, and fails when one keeps it longer.
    int logFrames = -1;
    const int code =
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, nullptr);
    if (code == SQLITE_OK && logFrames == 0) {
        return kErrorSuccess;
    }
    return fail(kErrorRegistryIoFailed,
                QStringLiteral("The log beside %1 has grown past %2 MiB because another program "
                               "keeps reading an older state of the hive (or writing) for a long "
                               "time; nothing was written. Try again when that program is done.")
                    .arg(shownPath())
                    .arg(kLogLimitBytes / (1024 * 1024)));
}

RegStatus HiveConnection::takeStepSavepoint() {
    if (stepUndo_ != StepUndo::WhenAsked) {
        return kErrorSuccess;
    }
    if (const RegStatus status = run(kSavepoint)) {
        return status;
    }
    stepUndo_ = StepUndo::Taken;
    return kErrorSuccess;
}

RegStatus HiveConnection::takeKeySavepoint() {
    if (!keyStep_ || keyStepTaken_) {
        return kErrorSuccess;
    }
    if (const RegStatus status = run(kKeySavepoint)) {
        return status;
    }
    keyStepTaken_ = true;
    return kErrorSuccess;
}

RegStatus HiveConnection::beginSnapshot() {
    if (snapshots_ > 0) {
        ++snapshots_;
        return kErrorSuccess;
    }
    if (inTransaction()) {
        return refuse(QStringLiteral("A snapshot cannot begin inside a transaction."));
    }
    // SQLite fixes what a read transaction sees at its first read, so read once now.
    RegStatus status = run(kBegin);
    if (status == kErrorSuccess && (status = run(kStartReading)) != kErrorSuccess) {
        run(kRollback);
    }
    if (status != kErrorSuccess) {
        if (broken_) {
            close();
        }
        return status;
    }
    snapshots_ = 1;
    return kErrorSuccess;
}

void HiveConnection::endSnapshot() {
    if (snapshots_ == 0 || --snapshots_ > 0 || !db_) {
        return;
    }
    if (inTransaction()) {
        run(kCommit);
    }
}

void HiveConnection::setLockWait(int milliseconds) {
    lockWaitMs_ = qMax(0, milliseconds);
    if (db_) {
        sqlite3_busy_timeout(db_, lockWaitMs_);
    }
}

qint64 HiveConnection::maxValueSize() {
    if (db_) {
        return sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1) - kRowRoom;
    }
    // SQLite's own limit, as a connection reports it.
    return valueSizeLimit_ > 0 ? valueSizeLimit_ : kSqliteMaxLength - kRowRoom;
}

void HiveConnection::limitValueSize(qint64 bytes) {
    valueSizeLimit_ = bytes;
    if (db_) {
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, int(qMin<qint64>(bytes + kRowRoom, INT_MAX)));
    }
}

RegStatus HiveConnection::sqlFailure(int code) {
    const QString reason =
        db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
    const QString refusal = hivevfs::takeRefusal();
    if (!refusal.isEmpty()) {
        return fail(kErrorRegistryIoFailed, refusal);
    }
    if (code == SQLITE_INTERRUPT) {
        return damaged(QStringLiteral("%1 is damaged: a call on it needed far more work than any "
                                      "hive of its size could (its keys may run in a circle).")
                           .arg(shownPath()));
    }
    if (code == SQLITE_READONLY_DBMOVED) {
        // Noticed before each call; this is the rare case of a file replaced during one.
        broken_ = true;
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("%1 was moved, replaced or deleted while in use; "
                                   "nothing was written. Try again.")
                        .arg(shownPath()));
    }
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT:
        case SQLITE_FORMAT:
            // Our own statements only fail this way when the file is not what it should be.
            return damaged(QStringLiteral("%1 is damaged (%2).").arg(shownPath(), reason));
        case SQLITE_NOMEM:
            return kErrorOutOfMemory;
        case SQLITE_TOOBIG:
            return refuse(QStringLiteral("The data is larger than the registry hive can hold."));
        case SQLITE_BUSY:
        case SQLITE_LOCKED: {
            const RegStatus status = fail(
                kErrorRegistryIoFailed,
                QStringLiteral("%1 stayed locked by another program for %2 seconds, so nothing "
                               "was written. Try again when that program is done.")
                    .arg(shownPath())
                    .arg(lockWaitMs_ / 1000.0));
            stayedLocked_ = true;
            return status;
        }
        default:
            return fail(kErrorRegistryIoFailed, whyUnusable(reason));
    }
}

RegStatus HiveConnection::fail(RegStatus status, const QString& reason) {
    lastError_ = reason;
    stayedLocked_ = false;
    return status;
}

RegStatus HiveConnection::damaged(const QString& reason) {
    // Whatever is wrong with it, a damaged file is not written to again until it changes.
    damageFound_ = true;
    damageReason_ = reason;
    broken_ = true;
    return fail(kErrorBadDatabase, reason);
}

RegStatus HiveConnection::refuse(const QString& reason) {
    lastError_ = reason;
    return kErrorInvalidParameter;
}

QString HiveConnection::whyUnusable(const QString& sqliteMessage) const {
    const QString folder = QFileInfo(filePath_).absolutePath();
    const QString shownFolder = QDir::toNativeSeparators(folder);
    const bool folderWritable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    if (!folderWritable && QFileInfo::exists(filePath_ + QStringLiteral("-journal"))) {
        return QStringLiteral(
                   "%1 holds a change that was cut off, which only writing in the "
                   "folder %2 can undo; that folder does not allow writing (%3).")
            .arg(shownPath(), shownFolder, sqliteMessage);
    }
    if (!folderWritable) {
        return QStringLiteral(
                   "%1 could not be used: the hive writes its journal beside it, and "
                   "the folder %2 does not allow writing (%3).")
            .arg(shownPath(), shownFolder, sqliteMessage);
    }
    return QStringLiteral("%1 could not be used (%2).").arg(shownPath(), sqliteMessage);
}

bool HiveConnection::takeDamage(QString* reason) {
    if (!damageFound_) {
        return false;
    }
    *reason = damageReason_;
    damageFound_ = false;
    damageReason_.clear();
    return true;
}

void HiveConnection::clearFailure() {
    lastError_.clear();
    stayedLocked_ = false;
}

}  // namespace platform
