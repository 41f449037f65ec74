// SPDX-License-Identifier: MIT
#pragma once

#include "HiveConnection.h"
#include "HiveRowBatch.h"
#include "HiveSchema.h"

#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <span>

// The keys and values in the hive file: finding a key by the path below another (the walk),
// making the levels that are missing, the depth of a key, values set, read and deleted, the
// entries of a key by index, reading and copying a tree, deleting a tree, and the deny flag. A
// key is its row: keys are named here by row, never by handle, and rights are not checked here;
// every call runs inside a transaction its caller began. Names compare folded, as every backend
// compares them.
//
// Two things are remembered between calls, both only as long as they are sure to hold: the path
// the last walk inside the running write transaction went (an import makes keys one below the
// other, and looks up only the levels that differ), and where each handle's enumeration stopped
// (so that every next index costs the same, however many entries a key holds).
//
// Keys made below a key that the same transaction made cannot meet a key that was there, so
// they are held back and go in many to a statement (an import makes key after key below the
// one before): each gets its row at once, and they are put in before any other statement runs
// but the writes of values (HiveConnection's statement gate), or dropped with the step or
// transaction that is taken back.
//
// Owns: the rows of the tables, the keys held back, the last walk and the enumeration cursors.
// Calls: HiveConnection (statements, savepoints, failures) and HiveNames.
namespace platform {

// Windows keeps every registry tree within this many levels below its root key.
inline constexpr int kMaxKeyDepth = 512;

// A value as the tree pass gives it: its name as stored, its type and data.
struct HiveStoredValue {
    QString name;
    RegValue value;
};

class HiveTree {
public:
    struct KeyRow {
        qint64 id = 0;
        bool denied = false;
    };

    explicit HiveTree(HiveConnection& connection);
    ~HiveTree();
    HiveTree(const HiveTree&) = delete;
    HiveTree& operator=(const HiveTree&) = delete;

    // Prepares the statements that opening keys and writing values run, ahead of their first use.
    RegStatus prepareKeyWrites();

    // The row of key id, as the last walk that still holds found it if it went there;
    // kErrorFileNotFound when there is no such key.
    RegStatus currentRow(qint64 id, KeyRow* row);
    // The key components name below key from. With create, the missing levels are made (unless
    // a key on the way is denied and ignoreDeny is not set, or the tree would grow deeper than
    // kMaxKeyDepth below its root), and *created tells whether any was. kErrorKeyDeleted when
    // from itself is gone.
    RegStatus walk(qint64 from, const QStringList& components, bool create, bool ignoreDeny,
                   KeyRow* row, bool* created);
    // The same with the components as views into the path, which are not copied.
    RegStatus walk(qint64 from, std::span<const QStringView> components, bool create,
                   bool ignoreDeny, KeyRow* row, bool* created);

    RegStatus setValue(qint64 keyId, const QString& name, const RegValue& value);
    RegStatus queryValue(qint64 keyId, const QString& name, RegValue* value);
    RegStatus deleteValue(qint64 keyId, const QString& name);

    // The entry at index, continuing from where the enumeration of cursor (a handle) stopped.
    RegStatus enumKey(RegKey cursor, qint64 keyId, std::uint32_t index, QString* name);
    RegStatus enumValue(RegKey cursor, qint64 keyId, std::uint32_t index, QString* name,
                        RegValue* value);
    void forgetCursor(RegKey cursor) { cursors_.remove(cursor); }

    // The path of the key below from as the file spells it, found through the index.
    RegStatus spelledPath(qint64 from, const QStringList& components, QString* spelled);
    // The name of a value as the file spells it, found through the index.
    RegStatus storedValueName(qint64 keyId, const QString& name, QString* stored);
    // The key from and every key below it in one ordered pass over the index: each key before
    // the keys below it, the keys below one key in the order enumKey gives them. visit gets the
    // path below from (empty for from itself) and the key's values, one key at a time. A key
    // more than maxDepth levels below from stops the pass with kErrorInvalidParameter and
    // *tooDeep set.
    RegStatus readTree(qint64 from, int maxDepth,
                       const std::function<RegStatus(const QString& path,
                                                     const QList<HiveStoredValue>& values)>& visit,
                       bool* tooDeep);

    // Copies the values of key from, and with recursive every key below it, into key to in one
    // pass over the index, to the same end as making each key below to and setting each value in
    // turn: a key that is missing is made, spelled as in the source, one that exists keeps its
    // spelling, and so does a value that is written over. toMade tells that to was just made and
    // holds nothing yet. Names go over as stored, with the folded form they are stored with.
    // Where that course would stop or refuse (a value that exists already while overwrite is not
    // set, a denied key, a key to be made deeper than kMaxKeyDepth below its root, a key more than
    // maxDepth levels below from, a key name or a value that the calls would refuse, or from and
    // to in one line of keys), this stops with kErrorAccessDenied and *declined set: the caller
    // takes back what was written and goes key by key, which tells what is wrong.
    RegStatus copyTree(qint64 from, qint64 to, bool toMade, bool recursive, int maxDepth,
                       bool overwrite, qsizetype maxValueNameLength, bool* declined);

    // Deletes the key below from with everything under it, unless it is a root or any key in
    // it is denied.
    RegStatus deleteTree(qint64 from, const QStringList& components);
    // Sets or clears the deny flag of the key below from; setting makes the key when missing.
    RegStatus setDenied(qint64 from, const QStringList& components, bool denied);

private:
    // Where the last enumeration of a handle stopped, so that the next index continues from
    // there instead of counting from the start.
    struct Cursor {
        bool values = false;
        qint64 keyId = 0;
        std::uint32_t index = 0;
        qint64 seq = 0;  // of a value
        QByteArray folded;
        qint64 dataVersion = 0;
        quint64 writes = 0;
        quint64 opening = 0;
    };

    RegStatus keyRow(qint64 id, KeyRow* row);
    // The row of the key a path starts from; kErrorKeyDeleted when it is gone.
    RegStatus startRow(qint64 from, KeyRow* row);
    // How many levels the key lies below its root; 0 for a root.
    RegStatus depthOf(qint64 id, int* depth);
    // folded: the bytes of the child's folded name.
    RegStatus findChild(qint64 parent, const QByteArray& folded, KeyRow* row, bool* found);
    // Whether the walk remembered still holds: the write transaction it was made in still runs,
    // with nothing taken back since (the connection's writeSerial()).
    bool walkCurrent() const {
        return walkKnown_ && connection_.writing() && walkSerial_ == connection_.writeSerial();
    }
    // Whether the running write transaction has made a key, with nothing taken back since.
    bool insertedInThisWrite() const {
        return connection_.writing() && insertedSerial_ == connection_.writeSerial();
    }
    // The row of key id as the last walk that still holds found it, if it went there.
    bool walkedTo(qint64 id, KeyRow* row) const;
    // Forgets the path: called wherever keys are deleted or their deny flags change.
    void forgetWalk();
    // Whether key id is ancestor itself or lies anywhere below it.
    RegStatus lieBelow(qint64 id, qint64 ancestor, bool* below);
    // Whether the file is of the first format, whose values come by name.
    bool byName() const { return connection_.format() == kHiveFirstFormatVersion; }
    RegStatus enumerate(RegKey cursor, qint64 keyId, bool values, std::uint32_t index,
                        const std::function<void(sqlite3_stmt*)>& readRow);

    // The statement gate: puts the held keys in before sql runs, or drops them when it takes
    // back what they belong to.
    static RegStatus beforeStatement(void* tree, const char* sql, bool takesBack);
    // Which of holding_ lets children of parent be held back, or -1: parent was made in the
    // running transaction, with nothing taken back since, and every key made below it since is
    // in its names.
    int holdingOf(qint64 parent) const;
    // After key was made below parent: the children of either may be held back from now on.
    void keepHolding(qint64 parent, qint64 key);
    // Puts in the keys held back, if the transaction they were made in still runs; with
    // endHolding, no key takes more.
    RegStatus putInHeldKeys(bool endHolding);
    void dropHeldKeys();

    HiveConnection& connection_;
    QHash<RegKey, Cursor> cursors_;
    // The keys made below keys of this transaction, not put in yet.
    HiveRowBatch heldKeys_;
    // Beyond this many names, the keys below one go in one by one again, so that an import
    // into one key with very many keys keeps its memory flat.
    static constexpr qsizetype kMaxHeldNames = 4096;
    // The keys whose children may be held back, with the folded names made below each since it
    // was made: the parent of the last key made, and that key. An import makes key after key
    // below one, and the keys of the next level below the last.
    struct Holding {
        qint64 parent = 0;
        QSet<QByteArray> names;
    };
    Holding holding_[2];
    quint64 heldSerial_ = 0;  // the writeSerial() and opening they hold for
    quint64 heldOpening_ = 0;
    qint64 nextHeldRow_ = 0;
    bool puttingIn_ = false;

    quint64 insertedSerial_ = 0;  // the writeSerial() of the last transaction that made a key
    // The last key made. A key made in the running transaction has no values yet but the ones
    // written since, so its values go straight to the insert, each after the one before.
    qint64 madeKey_ = 0;
    qint64 madeKeyValues_ = 0;  // how many values were written into it
    // The path the last walk inside the running write transaction went, level by level. No other
    // program writes while a transaction holds the write lock: the path is good until the
    // transaction ends or a step is taken back, and is forgotten here when keys are deleted or
    // their deny flags change.
    bool walkKnown_ = false;
    quint64 walkSerial_ = 0;
    qint64 walkFrom_ = 0;
    KeyRow walkStart_;
    QStringList walkNames_;
    QList<QByteArray> walkFolded_;  // the bytes of each level's folded name
    QList<KeyRow> walkRows_;
    QByteArray nameBytes_;       // the bytes of the name a walk looks up, kept for their buffer
    QByteArray valueNameBytes_;  // and of the name of the value set, and its folded form
    QByteArray valueFoldedBytes_;
};

}  // namespace platform
