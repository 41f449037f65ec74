// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/RegistryStatus.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_file;

// The one SQLite connection of a hive: its prepared statements, its read and write
// transactions with their savepoints, how long a write waits for another program's lock, and
// what an SQLite failure means as a status. It also keeps why the last call failed, for every
// room above to report through: lastError(), stayedLocked(), and damage found in the file, which
// the hive file collects (takeDamage) to refuse that file until it changes.
//
// SQLite runs defensively on it: no triggers, no views, no trust in the schema, SQLite's
// defensive mode, and a bound on the work of each call, so that nothing a file carries runs.
// A write that ends, or begins, with the log beside the hive past kLogLimitBytes first folds the
// log into the file; when a reader that keeps an old state prevents that, the write is refused.
// A write transaction counts only when every sync in it worked and, before and after its commit,
// the commit check (the hive file's: the file at the path is the one written) holds.
//
// Owns: the sqlite3 handle and everything that lives on it. Calls: SQLite (through HiveVfs), and
// the file system only to say why SQLite could not use the file and to size the work of a call.
// Called by HiveFile, HiveTree and HiveRegistry; calls none of them but the commit check it is
// given.
namespace platform {

class HiveConnection {
public:
    // How long a write waits by default for another program that holds the write lock.
    static constexpr int kDefaultLockWaitMs = 5000;
    // The most the log beside the hive holds before a write: past it, the log is folded into the
    // file first, and a write that cannot do that is refused. One write may add its own size.
    static constexpr qint64 kLogLimitBytes = 64 * 1024 * 1024;

    explicit HiveConnection(QString path);
    ~HiveConnection();
    HiveConnection(const HiveConnection&) = delete;
    HiveConnection& operator=(const HiveConnection&) = delete;

    // The path as given, and as the file functions take it.
    const QString& path() const { return path_; }
    const QString& filePath() const { return filePath_; }
    // The path as messages show it.
    QString shownPath() const;

    // Opens fileName for reading and writing, as it is. On failure it is closed again and the
    // reason kept.
    RegStatus open(const QByteArray& fileName);
    // The lock wait, the value limit, extended codes and the durability settings; after open(),
    // once the file that was opened is known to be the right one.
    void configure();
    // Finalises every statement and closes; a snapshot still open ends with it. When the file was
    // moved away, its log (still at the old path) is folded into it first, where its changes
    // belong; leftLogBehind() tells when that could not be done.
    void close();
    bool leftLogBehind() const { return leftLogBehind_; }
    // A call begins: the bound on its work starts again.
    void startCall() { workTicks_ = 0; }
    // Runs before and after the commit of every write transaction; a failure before it takes the
    // transaction back, a failure after it makes the transaction fail.
    void setCommitCheck(std::function<RegStatus()> check) { commitCheck_ = std::move(check); }
    bool isOpen() const { return db_ != nullptr; }
    // How many times a connection was opened: what was read under one count is nothing to go by
    // under the next.
    quint64 openings() const { return openings_; }

    // sqlite3_exec, for statements that are not kept; gives SQLite's code.
    int exec(const char* sql);
    // SQLite's message for the last failure of this connection.
    QString message() const;
    // Copies the write-ahead log into the file itself, waiting for no one.
    void checkpoint();
    // Syncs the file itself (not its log) through SQLite's own descriptor: closing one of our
    // own would drop every lock the process holds on the file. Gives SQLite's code.
    int syncFile();
    // What the last statement changed, and the row it inserted last.
    int changes() const;
    qint64 lastInsertRowid() const;

    // The cached statement for sql, prepared on first use. Statements are told apart by the
    // address of their text, so each is one constant.
    RegStatus prepare(const char* sql, sqlite3_stmt** statement);
    // A statement of the caller's own, not cached, for when several runs of one text must be
    // open at once; the caller finalizes it.
    RegStatus prepareOwn(const char* sql, sqlite3_stmt** statement);
    // Steps a cached statement that returns no rows.
    RegStatus run(const char* sql);
    // Called before each statement is handed out (prepare, prepareOwn), with its text and
    // whether it takes the transaction or a step of it back: HiveTree puts in the rows it holds
    // back there, or drops them. A failure is the statement's.
    using StatementGate = RegStatus (*)(void* owner, const char* sql, bool takesBack);
    void setStatementGate(StatementGate gate, void* owner) {
        gate_ = gate;
        gateOwner_ = owner;
    }
    // Whether the gate has anything to do: while it does not, statements pass without it.
    void setGateWanted(bool wanted) { gateWanted_ = wanted; }
    // Prepares each of sqls now, as prepare() would on its first use.
    RegStatus prepareAhead(std::initializer_list<const char*> sqls);
    // Prepares the statements every write transaction runs, ahead of the first one.
    RegStatus prepareWriteTransaction();
    // Syncs the folder of SQLite's log now, which its first commit would do otherwise; when
    // that cannot be done, the first commit does it and reports what fails.
    void syncLogFolder();
    // Clears SQLite's log ahead of the first commit when it is new and empty, under the write
    // lock, taken for a moment: that commit then costs one sync. Left to the commit, as SQLite
    // does it, when the lock is held elsewhere or the clearing fails.
    void clearNewLog();
    // PRAGMA data_version: changes when another connection commits.
    RegStatus dataVersion(qint64* version);

    // The bare statements, for setting up a file before any call runs; calls use the
    // transactions below.
    RegStatus beginImmediate();
    RegStatus commit();
    RegStatus rollback();

    // Whether a transaction (or snapshot) is open.
    bool inTransaction() const;
    // Runs body in one read transaction, so that it reads one state of the file, unless one is
    // open already.
    RegStatus readTransaction(const std::function<RegStatus()>& body);
    // How a step inside an open write transaction is taken back when it fails. None: body writes
    // with at most one statement, which SQLite itself makes all or nothing. WhenAsked: body takes
    // the savepoint itself (takeStepSavepoint) before a write that more may follow. Taken: a
    // savepoint around the whole body. BeforeKeys: body makes keys, then writes one value with
    // one statement last; the savepoint is taken before the first key is made
    // (takeKeySavepoint), so that a step that finds every key takes none.
    enum class StepUndo { None, WhenAsked, Taken, BeforeKeys };
    // Runs body as one write transaction that lands whole or not at all; inside one, as one step
    // of it, taken back as undo says when it fails. Refused with kErrorAccessDenied in a
    // snapshot.
    RegStatus writeTransaction(const std::function<RegStatus()>& body,
                               StepUndo undo = StepUndo::Taken);
    // In a step that asked for it, the savepoint before its second write; else nothing.
    RegStatus takeStepSavepoint();
    // Before a key is made: the savepoint of the BeforeKeys step around it, once; else nothing.
    RegStatus takeKeySavepoint();
    // Whether writeTransaction is running a body.
    bool writing() const { return inWrite_; }
    // Changes when a write transaction begins and when a step of one is taken back: what a room
    // learnt about the rows under one value holds only under that value.
    quint64 writeSerial() const { return writeSerial_; }
    // Like writeSerial(), but kept across write transactions while the file holds nothing but
    // what this connection itself committed last: it changes when a write transaction follows
    // one that did not commit, or another connection's commit, or another opening, and when a
    // step is taken back. What a room learnt about rows under one value holds under that value
    // as long as the room itself keeps it up to date with its own writes.
    quint64 stateSerial() const { return stateSerial_; }
    // Counts write transactions and steps, done or not: with data_version, whether anything may
    // have changed since.
    quint64 writes() const { return writes_; }

    // A read transaction held open until as many endSnapshot() calls; the first needs the
    // connection open and outside any transaction.
    bool inSnapshot() const { return snapshots_ > 0; }
    RegStatus beginSnapshot();
    void endSnapshot();

    int lockWait() const { return lockWaitMs_; }
    void setLockWait(int milliseconds);

    qint64 maxValueSize();
    void limitValueSize(qint64 bytes);

    // Turns an SQLite failure into a status and remembers its reason.
    RegStatus sqlFailure(int code);
    // status, with reason as what describeStatus adds; clears stayedLocked().
    RegStatus fail(RegStatus status, const QString& reason);
    // kErrorBadDatabase: the file is damaged. The connection closes at the end of the running
    // call, and the damage waits in takeDamage().
    RegStatus damaged(const QString& reason);
    // kErrorInvalidParameter, with reason as what describeStatus adds.
    RegStatus refuse(const QString& reason);
    // Why SQLite could not use the file, with its message: the folder beside it, or sqliteMessage.
    QString whyUnusable(const QString& sqliteMessage) const;
    // The damage found since the last call, if any; the hive file keeps it with the file's
    // identity.
    bool takeDamage(QString* reason);
    bool foundDamage() const { return damageFound_; }

    const QString& lastError() const { return lastError_; }
    bool stayedLocked() const { return stayedLocked_; }
    // After the file has been opened well.
    void clearFailure();

private:
    static int progress(void* connection);
    // Below the log limit, or brought below it; else the refusal.
    RegStatus boundLog();
    // SQLite's log (or journal) file of the open hive; null when SQLite gives none.
    sqlite3_file* logFile() const;

    QString path_;
    QString filePath_;
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
    StatementGate gate_ = nullptr;
    void* gateOwner_ = nullptr;
    bool gateWanted_ = false;
    quint64 openings_ = 0;
    bool broken_ = false;  // to be closed when the running call ends
    int lockWaitMs_ = kDefaultLockWaitMs;
    qint64 valueSizeLimit_ = 0;  // 0: SQLite's own
    int snapshots_ = 0;
    quint64 writes_ = 0;
    quint64 writeSerial_ = 0;
    quint64 stateSerial_ = 0;
    // What the file was after this connection's last write transaction: whether it committed,
    // under which opening, and the data_version read inside it.
    bool lastCommitted_ = false;
    quint64 lastCommitOpening_ = 0;
    qint64 lastVersion_ = -1;
    bool inWrite_ = false;
    StepUndo stepUndo_ = StepUndo::None;
    // The innermost BeforeKeys step: whether one runs, and whether it has taken its savepoint.
    bool keyStep_ = false;
    bool keyStepTaken_ = false;
    bool damageFound_ = false;
    QString damageReason_;
    QString lastError_;
    bool stayedLocked_ = false;
    bool leftLogBehind_ = false;
    quint64 workTicks_ = 0;
    quint64 workBudget_ = 0;
    std::function<RegStatus()> commitCheck_;
};

}  // namespace platform
