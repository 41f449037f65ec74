// SPDX-License-Identifier: MIT
#include "HiveConnection.h"

#include "HiveQuery.h"
#include "HiveVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <climits>
#include <limits>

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

RegStatus HiveConnection::open(const QByteArray& fileName, bool readOnly) {
    ++openings_;
    readOnly_ = readOnly;
    hivevfs::takeRefusal();
    // One object serves one thread at a time, so SQLite need not lock the connection for each
    // call.
    const int code = sqlite3_open_v2(
        fileName.constData(), &db_,
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX,
        hivevfs::name());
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

int HiveConnection::waitForLock(void* connection, int attempts) {
    // A reader waits while a write commits, a writer while another writes or reads. Looked at
    // again every millisecond: the lock is free only briefly between the writes of a program
    // that writes again and again, and SQLite's own wait, which sleeps longer and longer, would
    // miss those moments until it gives up.
    auto* self = static_cast<HiveConnection*>(connection);
    if (attempts == 0) {
        self->lockWaitTimer_.start();
    }
    if (self->lockWaitTimer_.elapsed() >= self->lockWaitMs_) {
        return 0;
    }
    ::usleep(1000);
    return 1;
}

int HiveConnection::progress(void* connection) {
    auto* self = static_cast<HiveConnection*>(connection);
    if (++self->workTicks_ * kProgressSteps <= self->workBudget_) {
        return 0;
    }
    // Sized only when the base is used up: most calls never get here.
    const quint64 bytes = quint64(sizeOf(QFile::encodeName(self->filePath_)));
    self->workBudget_ = kWorkBase + kWorkPerByte * bytes;
    return self->workTicks_ * kProgressSteps > self->workBudget_ ? 1 : 0;
}

RegStatus HiveConnection::configure() {
    sqlite3_busy_handler(db_, &HiveConnection::waitForLock, this);
    sqlite3_extended_result_codes(db_, 1);
    if (valueSizeLimit_ > 0) {
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                      int(qMin<qint64>(valueSizeLimit_ + kRowRoom, INT_MAX)));
    }
    // A value is either old or new after a crash: every commit syncs the journal and then the
    // file, and counts once the journal is removed; EXTRA syncs the folder after that removal,
    // so that the journal cannot come back after a power cut and take the commit back.
    // cell_size_check makes SQLite notice more damage itself.
    if (const RegStatus status = setting("PRAGMA synchronous = EXTRA", "PRAGMA synchronous", "3",
                                         "synchronous = EXTRA")) {
        return status;
    }
    return setting("PRAGMA cell_size_check = ON", "PRAGMA cell_size_check", "1",
                   "cell_size_check = ON");
}

RegStatus HiveConnection::useRollbackJournal() {
    // Removed at the end of each write: between writes the file is all there is of the hive.
    return setting("PRAGMA journal_mode = DELETE", nullptr, "delete", "journal_mode = DELETE");
}

RegStatus HiveConnection::setting(const char* sql, const char* readBack, const char* expected,
                                  const char* shown) {
    const auto failed = [&](const QString& why) {
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("%1 cannot be used: the setting %2 could not be made (%3).")
                        .arg(shownPath(), QLatin1String(shown), why));
    };
    QByteArray value;
    for (const char* statementText : {sql, readBack}) {
        if (!statementText) {
            continue;
        }
        sqlite3_stmt* statement = nullptr;
        int code = sqlite3_prepare_v2(db_, statementText, -1, &statement, nullptr);
        if (code == SQLITE_OK) {
            code = sqlite3_step(statement);
            if (code == SQLITE_ROW) {
                value =
                    QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        if (code != SQLITE_ROW && code != SQLITE_DONE) {
            // Reading the settings reads the file: damage found there is damage, and a lock held
            // by another program is that.
            const int kind = code & 0xff;
            const QString refusal = hivevfs::takeRefusal();
            RegStatus status = kErrorSuccess;
            if (kind == SQLITE_CORRUPT || kind == SQLITE_NOTADB) {
                status = sqlFailure(code);
            } else if (kind == SQLITE_BUSY || kind == SQLITE_LOCKED) {
                sqlFailure(code);
                status = failed(lastError_);
                stayedLocked_ = true;
            } else {
                status =
                    failed(refusal.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(db_)) : refusal);
            }
            sqlite3_finalize(statement);
            return status;
        }
        sqlite3_finalize(statement);
    }
    if (value.toLower() != expected) {
        return failed(QStringLiteral("SQLite kept %1").arg(QString::fromUtf8(value)));
    }
    return kErrorSuccess;
}

void HiveConnection::close() {
    for (const auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    statements_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    broken_ = false;
    snapshots_ = 0;
}

qint64 HiveConnection::changeCounter() const {
    // Read through SQLite's own descriptor: closing one of our own would drop every lock the
    // process holds on the file.
    sqlite3_file* file = nullptr;
    unsigned char bytes[4] = {};
    if (!db_ || sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods || file->pMethods->xRead(file, bytes, 4, 24) != SQLITE_OK) {
        return -1;
    }
    return qint64(bytes[0]) << 24 | qint64(bytes[1]) << 16 | qint64(bytes[2]) << 8 | bytes[3];
}

int HiveConnection::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

QString HiveConnection::message() const {
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

int HiveConnection::changes() const {
    return sqlite3_changes(db_);
}

qint64 HiveConnection::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(db_);
}

namespace {

bool takesBack(const char* sql) {
    return sql == kRollback || sql == kRollbackToSavepoint;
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

RegStatus HiveConnection::writeTransaction(const std::function<RegStatus()>& body) {
    if (snapshots_ > 0 || readOnly_) {
        return kErrorAccessDenied;
    }
    stayedLocked_ = false;
    ++writes_;
    if (inTransaction()) {
        // A failed step takes back only what it had done itself.
        const bool outerInStep = inStep_;
        const bool outerTaken = stepTaken_;
        inStep_ = true;
        stepTaken_ = false;
        const RegStatus status = body();
        const bool taken = stepTaken_;
        inStep_ = outerInStep;
        stepTaken_ = outerTaken;
        if (status != kErrorSuccess) {
            ++writeSerial_;
            if (taken && db_) {
                run(kRollbackToSavepoint);
            }
        }
        if (taken && db_) {
            run(kReleaseSavepoint);
        }
        return status;
    }
    const quint64 failedSyncs = hivevfs::failedSyncs();
    // IMMEDIATE takes the write lock first, so two writers queue up instead of one failing.
    RegStatus status = run(kBeginImmediate);
    if (status == kErrorSuccess) {
        ++writeSerial_;
        const int format = format_;
        if (writeStart_) {
            status = writeStart_();
        }
        inWrite_ = true;
        if (status == kErrorSuccess) {
            status = body();
        }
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
        if (status != kErrorSuccess) {
            format_ = format;  // a conversion in it may have been taken back
        }
    }
    // A sync that failed anywhere in it means the change may not be on the disk.
    if (status == kErrorSuccess && hivevfs::failedSyncs() != failedSyncs) {
        const QString refusal = hivevfs::takeRefusal();
        status = fail(kErrorRegistryIoFailed,
                      QStringLiteral("%1 could not be synced to the disk, so the change may not "
                                     "last; it is not reported as stored.%2")
                          .arg(shownPath(), refusal.isEmpty() ? QString() : " " + refusal));
    }
    if (afterWrite_ && db_) {
        afterWrite_();
    }
    if (broken_) {
        close();
    }
    return status;
}

RegStatus HiveConnection::takeStepSavepoint() {
    if (!inStep_ || stepTaken_) {
        return kErrorSuccess;
    }
    if (const RegStatus status = run(kSavepoint)) {
        return status;
    }
    stepTaken_ = true;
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
        sqlite3_busy_handler(db_, &HiveConnection::waitForLock, this);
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
        // Not called damaged: the full check tells whether it is.
        return fail(kErrorRegistryIoFailed,
                    QStringLiteral("A call on %1 was stopped: it needed far more work than any "
                                   "call on a hive of its size should (pacetune-reg check tells "
                                   "whether the hive is damaged). Nothing was written.")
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
            return damaged(QStringLiteral("%1 is damaged (%2).").arg(shownPath(), reason));
        case SQLITE_FULL:
            if (keyNumbersUsedUp()) {
                return fail(kErrorRegistryIoFailed, keyNumbersUsedUpMessage());
            }
            return fail(kErrorRegistryIoFailed, whyUnusable(reason));
        case SQLITE_ERROR:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT:
        case SQLITE_FORMAT:
            // Something the call could not do in this file; the file is not called damaged for
            // it unless the full check finds it so.
            return fail(kErrorRegistryIoFailed,
                        QStringLiteral("%1 could not do what was asked (%2); nothing was written.")
                            .arg(shownPath(), reason));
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

bool HiveConnection::keyNumbersUsedUp() {
    sqlite3_stmt* statement = nullptr;
    bool usedUp = false;
    if (db_ &&
        sqlite3_prepare_v2(db_,
                           "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE "
                           "name = 'keys'), 0), coalesce((SELECT max(id) FROM keys), 0))",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        usedUp = sqlite3_column_int64(statement, 0) == std::numeric_limits<sqlite3_int64>::max();
    }
    sqlite3_finalize(statement);
    return usedUp;
}

QString HiveConnection::keyNumbersUsedUpMessage() const {
    return QStringLiteral(
               "%1 has used up its key numbers: every number a key can get has been given, so "
               "no new key can be made in it, though the disk has space. Save the keys "
               "(pacetune-reg save) and restore them into a new hive to number them afresh.")
        .arg(shownPath());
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
