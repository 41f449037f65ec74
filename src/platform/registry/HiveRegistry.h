// SPDX-License-Identifier: MIT
#pragma once

#include "Registry.h"
#include "hive/HiveConnection.h"
#include "hive/HiveFile.h"
#include "hive/HiveTree.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The registry kept in an SQLite file, standing in for the Windows registry where there is
// none. Keys form a tree under the five predefined roots; each write is one durable
// transaction (SQLite's rollback journal, synced at every commit and emptied after it, so that
// between writes the file alone holds the whole hive), and several programs may use the same
// file at once: a reader waits while a write commits, and a writer waits at most lockWait() for
// another writer or for a reader that is still reading (a snapshot, or a long readTree).
//
// Nothing touches the file before the first call (prepareForCalls() is one). A file that is not
// a hive of ours is never written to: every call then gives kErrorBadDatabase. Neither is a file
// that SQLite found damaged in any call: it stays refused until the file at the path changes. A
// file or folder that cannot be used gives kErrorRegistryIoFailed. describeStatus() tells which
// file and why.
// What is checked when: the header, the application id, the format, SQLite's side files beside
// the file, and that the schema is exactly the hive's, at every open and before anything of the
// file runs; SQLite's full check of every page and index at open for files up to
// kFullCheckAtOpenBytes, and for any size by checkThoroughly(); beyond that, whatever SQLite
// itself reports while it reads, and a call that needs more work than a sound hive could.
//
// Before each call outside a snapshot the hive looks whether the file at its path is still
// the one it has open; when the file was moved, replaced or deleted, it opens what is there now
// (creating a new hive when nothing is, unless opened by openIfExists()). Handles to keys of
// the old file then give kErrorKeyDeleted. A write succeeds only when the file at the path is
// still the one written once it has committed, and every sync in it worked.
//
// Each key may carry a deny flag, which acts like an access list that refuses writing: the key
// cannot be opened with any of kKeyModifyingRights, no sub-key can be created directly below
// it, and neither it nor a tree holding it can be deleted. Reading is still allowed. As on
// Windows, rights are checked when a key is opened: a handle keeps what it was granted.
//
// Names are stored exactly as given, lone UTF-16 surrogates included. Enumerating a key's
// entries by ascending index costs the same for every step, however many entries it holds.
//
// One object serves one thread at a time.
//
// This class is the Registry interface and nothing else: handles, the rights they hold, and the
// course of each call. It finds keys through HiveTree, stands on the file through HiveFile, and
// runs each call in a transaction of HiveConnection (all in hive/). kMaxKeyDepth comes with
// HiveTree.h.
namespace platform {

class HiveRegistry final : public Registry {
public:
    // Files up to this size get SQLite's full check whenever they are opened; it costs about a
    // millisecond there (1.2 ms for 124 KiB). Larger ones are checked fully only by
    // checkThoroughly().
    static constexpr qint64 kFullCheckAtOpenBytes = HiveFile::kFullCheckAtOpenBytes;
    // How long a write waits by default for another program that holds the write lock.
    static constexpr int kDefaultLockWaitMs = HiveConnection::kDefaultLockWaitMs;

    explicit HiveRegistry(QString path);
    ~HiveRegistry() override;
    HiveRegistry(const HiveRegistry&) = delete;
    HiveRegistry& operator=(const HiveRegistry&) = delete;

    const QString& path() const { return connection_.path(); }

    // Opens the file now, creating it (and its folders) when missing, and checks that it is a
    // hive.
    RegStatus open();
    // Opens the file now when it exists; kErrorFileNotFound when it does not. From then on this
    // object never creates the file: calls on a missing hive give kErrorFileNotFound.
    RegStatus openIfExists();
    // As openIfExists(), but only to read: the file is left byte for byte as it is (also one in
    // the write-ahead log's mode of older versions), and its folder need not allow writing.
    // Every write is refused.
    RegStatus openReadOnly();
    // Why the file last failed with kErrorBadDatabase or kErrorRegistryIoFailed, e.g.
    // "/x/registry.db is not a pacetune registry hive.", or why the last call was refused with
    // kErrorInvalidParameter, e.g. a key deeper than kMaxKeyDepth; empty until then, and again
    // once the file has been opened well.
    QString lastError() const { return connection_.lastError(); }
    // Whether the last failure was a write that gave up because another program held the write
    // lock for longer than lockWait(). Such a call changed nothing and may simply be tried again.
    bool stayedLocked() const { return connection_.stayedLocked(); }
    int lockWait() const { return connection_.lockWait(); }
    void setLockWait(int milliseconds);

    // Runs SQLite's full check of every page, index and row, and this hive's own rules (every
    // key and value belongs to a key that exists), whatever the file's size. Gives kErrorSuccess
    // for a sound hive, or kErrorBadDatabase with what is wrong in *problems (and lastError());
    // a hive found damaged is not written to again. A sound hive whose key numbers are used up
    // (no new key can be made in it) gives kErrorRegistryIoFailed, saying so. Never creates the
    // file.
    RegStatus checkThoroughly(QStringList* problems);

    // Between beginSnapshot() and endSnapshot(), every call reads one state of the file, the
    // one at beginSnapshot(): other programs' writes wait meanwhile, each up to its lock wait.
    // For reading only: writes inside a snapshot are refused with kErrorAccessDenied. May nest.
    RegStatus beginSnapshot();
    void endSnapshot();

    // The path of subKey below key as the hive spells it, which may differ in case from the one
    // given; found through the index, whatever the number of siblings.
    RegStatus storedPath(RegKey key, const QString& subKey, QString* spelled);
    // The name of a value of key as the hive spells it; kErrorFileNotFound when there is none.
    RegStatus storedValueName(RegKey key, const QString& name, QString* stored);
    // Reads key and every key below it in one ordered pass over the index: each key before the
    // keys below it, the keys below one key in the order enumKey gives them. visit gets the path
    // below key (empty for key itself) and the key's values in enumValue's order, one key at a
    // time; whatever it returns other than kErrorSuccess ends the pass with that. Needs
    // kKeyQueryValue and kKeyEnumerateSubKeys on key. A key more than maxDepth levels below key
    // ends the pass with kErrorInvalidParameter and *tooDeep set. Inside a snapshot, the pass reads
    // its state.
    RegStatus readTree(RegKey key, int maxDepth,
                       const std::function<RegStatus(const QString& path,
                                                     const QList<HiveStoredValue>& values)>& visit,
                       bool* tooDeep);

    // Copies the values of source, and with recursive every key below it, into subKey below
    // the root key root, in one pass over the index, to the same end as creating each key (with
    // kKeyRead | kKeyWrite) and setting each value in turn would: keys that are missing are made,
    // spelled as in the source; keys and values that exist keep their spelling. maxDepth is how
    // many levels below source the tree may reach. Needs kKeyQueryValue, and with recursive
    // kKeyEnumerateSubKeys, on source. Where that course would stop or refuse anything (a value
    // that exists already while overwrite is not set, a denied key, a key too deep, a handle
    // without the rights, names or values the calls would refuse, or source and the copy in one
    // line of keys), it changes nothing, sets *declined and gives kErrorSuccess, so that the
    // caller goes key by key, which tells what is wrong. Values go over as the calls read them,
    // names as stored. As one step of the transaction around it.
    RegStatus copyTree(RegKey source, int maxDepth, bool recursive, RegKey root,
                       const QString& subKey, bool overwrite, bool* declined);

    // Whether path (after following symlinks) is the open hive file or one of SQLite's files
    // beside it (-wal, -shm, -journal).
    bool holdsFile(const QString& path) const;
    // Whether the file the hive has open is the one of that device and inode: a file the caller
    // looked at through a descriptor of its own, which a rename onto its name does not change.
    bool isOpenFile(quint64 device, quint64 inode) const { return file_.isOpenFile(device, inode); }

    // The most bytes a value may hold; larger ones are refused with kErrorInvalidParameter.
    qint64 maxValueSize();
    // Lowers that limit, so that tests can reach it without allocating gigabytes.
    void limitValueSize(qint64 bytes);

    // Sets or clears the deny flag of subKey below key. Setting it creates the key when
    // missing; clearing it on a missing key gives kErrorFileNotFound.
    RegStatus setDenied(RegKey key, const QString& subKey, bool denied);
    // False also when the key is missing or cannot be read.
    bool isDenied(RegKey key, const QString& subKey);

    // Runs body as one transaction: every write it makes lands, or none does when it returns
    // anything but kErrorSuccess (or the commit fails). Calls may nest.
    RegStatus transact(const std::function<RegStatus()>& body) override;
    // As one step whose savepoint is taken only when a key is made: the value is written by one
    // statement, which lands whole or not at all by itself.
    RegStatus storeValue(RegKey root, const QString& subKey, bool create, const QString& name,
                         const RegValue& value) override;

    // Refuses with kErrorInvalidParameter to create a key more than kMaxKeyDepth levels below
    // its root; keys that deep already in the file can still be opened.
    RegStatus createKey(RegKey parent, const QString& subKey, RegAccess access, RegKey* result,
                        bool* created = nullptr) override;
    RegStatus openKey(RegKey parent, const QString& subKey, std::uint32_t options, RegAccess access,
                      RegKey* result) override;
    RegStatus setValue(RegKey key, const QString& name, const RegValue& value) override;
    RegStatus queryValue(RegKey key, const QString& name, RegValue* value) override;
    RegStatus deleteValue(RegKey key, const QString& name) override;
    RegStatus enumKey(RegKey key, std::uint32_t index, QString* name) override;
    RegStatus enumValue(RegKey key, std::uint32_t index, QString* name, RegValue* value) override;
    // Deleting a predefined root is refused with kErrorAccessDenied. An empty subKey deletes
    // the key the handle names; the handle then gives kErrorKeyDeleted.
    RegStatus deleteTree(RegKey key, const QString& subKey) override;
    // Only releases the handle; it never touches the file.
    RegStatus closeKey(RegKey key) override;

    // Opens and checks the file when it exists (never creating it) and prepares what a write of
    // values into existing keys runs, so that the first such write does no more than the later
    // ones: a new log is cleared ahead (zeros written and synced) and its folder synced. It does
    // not wait for locks. The program calls it while its splash window waits.
    void prepareForCalls() override;

    QString describeStatus(RegStatus status) const override;

private:
    struct Handle {
        qint64 keyId = 0;
        RegAccess access = 0;
        quint64 epoch = 0;  // which opened file the key belongs to
    };
    // Where a call starts: the key's row and the rights the caller holds on it.
    struct Start {
        qint64 keyId = 0;
        RegAccess access = 0;
        bool predefined = false;
        quint64 epoch = 0;
    };

    RegStatus resolve(RegKey key, Start* start);
    RegStatus checkEpoch(const Start& start);
    RegStatus startPathCall(RegKey key, const QString& subKey, Start* start,
                            QStringList* components);
    RegStatus splitPath(const QString& subKey, QStringList* components);
    // status, with the reason for a key name that is too long.
    RegStatus refusePath(RegStatus status);
    RegStatus requireRight(const Start& start, RegAccess right);
    // The course of a call on a key's values or sub-keys: resolve the handle, open the file, and
    // in one transaction (a write one when write is set) check that the handle holds right
    // before body runs on the key's row.
    RegStatus onKey(RegKey key, RegAccess right, bool write,
                    const std::function<RegStatus(qint64 keyId)>& body);
    RegKey addHandle(qint64 keyId, RegAccess access);
    // body as one write transaction; inside one, as a step of it that takes its savepoint
    // before anything is written, for a body that may write more than once.
    RegStatus writeWhole(const std::function<RegStatus()>& body);
    // kErrorInvalidParameter, with reason as what describeStatus adds.
    RegStatus refuse(const QString& reason) { return connection_.refuse(reason); }

    // Declared in the order the layers stand on each other.
    HiveConnection connection_;
    HiveFile file_{connection_};
    HiveTree tree_{connection_};
    QHash<RegKey, Handle> handles_;
};

// Every read of the hive inside the scope sees the state it had when the scope began.
class HiveSnapshot {
public:
    explicit HiveSnapshot(HiveRegistry& hive) : hive_(hive), status_(hive.beginSnapshot()) {}
    ~HiveSnapshot() {
        if (status_ == kErrorSuccess) {
            hive_.endSnapshot();
        }
    }
    HiveSnapshot(const HiveSnapshot&) = delete;
    HiveSnapshot& operator=(const HiveSnapshot&) = delete;
    RegStatus status() const { return status_; }

private:
    HiveRegistry& hive_;
    RegStatus status_;
};

}  // namespace platform
