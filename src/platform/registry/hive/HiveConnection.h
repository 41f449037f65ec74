// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/RegistryStatus.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// The one SQLite connection of a hive: its prepared statements, its read and write
// transactions with their savepoints, how long a write waits for another program's lock, and
// what an SQLite failure means as a status. It also keeps why the last call failed, for every
// layer above to report through: lastError(), stayedLocked(), and damage found in the file, which
// the hive file collects (takeDamage) to refuse that file until it changes.
//
// SQLite runs defensively on it: no triggers, no views, no trust in the schema, SQLite's
// defensive mode, and a bound on the work of each call, so that nothing a file carries runs.
// Writes go through SQLite's rollback journal, removed when each write ends, so that between
// writes the file alone holds the whole hive. Every setting is read back: one that does
// not hold fails the open, naming it. A write transaction counts only when every sync in it worked
// and, before and after its commit, the commit check (the hive file's: the file at the path is the
// one written) holds.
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

    explicit HiveConnection(QString path);
    ~HiveConnection();
    HiveConnection(const HiveConnection&) = delete;
    HiveConnection& operator=(const HiveConnection&) = delete;

    // The path as given, and as the file functions take it.
    const QString& path() const { return path_; }
    const QString& filePath() const { return filePath_; }
    // The path as messages show it.
    QString shownPath() const;

    // Opens fileName as it is, for reading and writing or only for reading. On failure it is
    // closed again and the reason kept.
    RegStatus open(const QByteArray& fileName, bool readOnly);
    // The lock wait, the value limit, extended codes and the durability settings; after open(),
    // once the file that was opened is known to be the right one. A setting that does not hold
    // fails, naming it.
    RegStatus configure();
    // Writes from now on go through the rollback journal; the file is switched over to it if an
    // older version left it in the write-ahead log's mode. Only for a file opened for writing.
    RegStatus useRollbackJournal();
    // Finalises every statement and closes; a snapshot still open ends with it.
    void close();
    // A call begins: the bound on its work starts again.
    void startCall() { workTicks_ = 0; }
    // Runs before and after the commit of every write transaction; a failure before it takes the
    // transaction back, a failure after it makes the transaction fail.
    void setCommitCheck(std::function<RegStatus()> check) { commitCheck_ = std::move(check); }
    // Runs once every write transaction has ended, committed or not.
    void setAfterWrite(std::function<void()> after) { afterWrite_ = std::move(after); }
    // Runs first in every write transaction, under the write lock (the hive file's: converts a
    // file of an older format); a failure takes the transaction back.
    void setWriteStart(std::function<RegStatus()> start) { writeStart_ = std::move(start); }
    // The format of the open file's tables as last read, which the tree's statements follow; a
    // write transaction that does not commit sets it back to what it was before.
    int format() const { return format_; }
    void setFormat(int format) { format_ = format; }
    bool isOpen() const { return db_ != nullptr; }
    // How many times a connection was opened: what was read under one count is nothing to go by
    // under the next.
    quint64 openings() const { return openings_; }

    // The change counter in the file's header, which every commit raises; -1 when unread.
    qint64 changeCounter() const;
    // sqlite3_exec, for statements that are not kept; gives SQLite's code.
    int exec(const char* sql);
    // SQLite's message for the last failure of this connection.
    QString message() const;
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
    // Runs body as one write transaction that lands whole or not at all; inside one, as one step
    // of it, which a failure takes back (see takeStepSavepoint). Refused with kErrorAccessDenied
    // in a snapshot and on a file opened only to read.
    RegStatus writeTransaction(const std::function<RegStatus()>& body);
    // In a step, before its first write when more than one may follow: the savepoint that takes
    // the step back if it fails, once. A step that writes with at most one statement needs
    // none, as SQLite makes each statement all or nothing; outside a step this does nothing.
    RegStatus takeStepSavepoint();
    // Whether writeTransaction is running a body.
    bool writing() const { return inWrite_; }
    // Changes when a write transaction begins and when a step of one is taken back: what a layer
    // learnt about the rows in a write transaction holds only under the same serial.
    quint64 writeSerial() const { return writeSerial_; }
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
    // Whether every number a key can get has been given: SQLite then says the disk is full.
    bool keyNumbersUsedUp();
    QString keyNumbersUsedUpMessage() const;
    bool foundDamage() const { return damageFound_; }

    const QString& lastError() const { return lastError_; }
    bool stayedLocked() const { return stayedLocked_; }
    // After the file has been opened well.
    void clearFailure();

private:
    static int progress(void* connection);
    static int waitForLock(void* connection, int attempts);
    // Runs sql (a PRAGMA that sets something), then readBack if given, and compares the value
    // the last of them gives with expected; shown names the setting in the failure.
    RegStatus setting(const char* sql, const char* readBack, const char* expected,
                      const char* shown);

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
    bool inWrite_ = false;
    bool readOnly_ = false;
    // The innermost step: whether one runs, and whether it has taken its savepoint.
    bool inStep_ = false;
    bool stepTaken_ = false;
    bool damageFound_ = false;
    QString damageReason_;
    QString lastError_;
    bool stayedLocked_ = false;
    QElapsedTimer lockWaitTimer_;
    quint64 workTicks_ = 0;
    quint64 workBudget_ = 0;
    std::function<RegStatus()> commitCheck_;
    std::function<void()> afterWrite_;
    std::function<RegStatus()> writeStart_;
    int format_ = 0;
};

}  // namespace platform
