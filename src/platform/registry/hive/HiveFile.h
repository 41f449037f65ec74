// SPDX-License-Identifier: MIT
#pragma once

#include "HiveConnection.h"

#include <QString>
#include <QStringList>

// The file at the hive's path, as opposed to the keys in it. Before each call outside a
// transaction it looks whether the file there is still the one the connection has open (by
// device and inode); when it was moved, replaced or deleted, it opens what is there now,
// creating the file and its folders when nothing is (unless told never to create). Between
// writes the file holds the whole hive (the journal is empty then), so a file put at the path is
// simply read afresh. Each write transaction checks, before and after its commit, that the file
// at the path is still the one written.
//
// Before SQLite sees a file it checks that it is a regular file, that its header is an SQLite
// hive of ours or empty and asks for none of the settings a hive never has (another page size,
// bytes kept back in pages, vacuuming, an encoding other than UTF-8, a cache size), and that
// SQLite's side files beside it, if any, are regular files of the hive's owner that no one else
// may write, so that a FIFO, a folder, a planted log or another program's database is refused
// untouched. SQLite then opens the very file that was looked at (HiveVfs). Once open, before
// any other statement: every object in the schema must be one of the hive's, exactly as the hive
// makes it (no trigger, view, table, index or column of its own); then the format, the index of
// names and the roots, and for a small file, or whenever asked, SQLite's full check of every page
// plus the hive's own rules. A file found damaged, here or by any statement of the connection, is
// refused until it changes. A file of the first format (its values kept no order) is read as it
// is; the first write transaction on it converts it (convertFormat), in that transaction.
//
// Owns: the file's identity, its creation, the checks, the damaged and refused states, and
// which opened file the current one is (epoch()). Calls: HiveConnection (to open, set up and
// check the file), HiveVfs (to check side files and to say which file SQLite must open) and the
// file system. Knows nothing of keys beyond the tables they live in.
namespace platform {

class HiveFile {
public:
    // Files up to this size get SQLite's full check whenever they are opened; it costs about a
    // millisecond there (1.2 ms for 124 KiB). Larger ones are checked fully only by
    // checkThoroughly().
    static constexpr qint64 kFullCheckAtOpenBytes = 128 * 1024;

    explicit HiveFile(HiveConnection& connection);
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;

    // From now on the file is never created: a missing one gives kErrorFileNotFound.
    void neverCreate() { mayCreate_ = false; }
    // From now on the file is opened only to read, never created, and left byte for byte as it
    // is: no journal mode is switched, no side file is made where none is needed.
    void readOnly() {
        mayCreate_ = false;
        readOnly_ = true;
    }
    // Makes the connection stand on the file at the path now, opening (and creating) it when
    // needed; inside a transaction or snapshot it stays with the file it has.
    RegStatus ensureOpen();
    // As ensureOpen(), but a missing file stays missing (kErrorFileNotFound), whatever later
    // calls may create.
    RegStatus openExisting();
    // Opens the file without creating it and runs the full check in one read.
    RegStatus checkThoroughly(QStringList* problems);
    // Counts the files opened after another: a key's row means something only in the file that
    // was open when it was found.
    quint64 epoch() const { return epoch_; }
    // Whether path (after following symlinks) is the open file or one of SQLite's files beside
    // it (-wal, -shm, -journal).
    bool holdsFile(const QString& path) const;
    // Whether the open file is the one of that device and inode (one a caller opened itself).
    bool isOpenFile(quint64 device, quint64 inode) const {
        return openId_.exists() && openId_.device == device && openId_.inode == inode;
    }

private:
    // Which file a path names: its device and inode, and when and how it last changed.
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        int error = 0;  // why stat failed: only ENOENT means that nothing is there
        bool exists() const { return size >= 0; }
        bool sameFile(const FileId& other) const {
            return exists() && other.exists() && device == other.device && inode == other.inode;
        }
    };

    RegStatus openFile();
    RegStatus createFile();
    RegStatus createTables();
    RegStatus initialise();
    RegStatus checkContents(qint64 fileSize);
    // Whether every object in the schema is one of the hive's, made as the hive makes it in
    // *format, or as the first format made it.
    RegStatus checkSchema(int* format);
    // In a write transaction: converts a file of the first format to the current one.
    RegStatus convertFormat();
    // Whether the file at the path is still the one the connection has open.
    RegStatus stillAtPath();
    // Whether the open file, changed since it was last looked at, had other bytes copied over it
    // rather than a commit made in it.
    bool replacedInPlace(const FileId& current);
    RegStatus fullCheck(QStringList* problems);
    // The file at the path, or at the path with suffix added.
    FileId identify(const char* suffix = "") const;
    // Keeps the damage the connection found with the identity of the file it was found in.
    void noteDamage();
    RegStatus fail(RegStatus status, const QString& reason) {
        return connection_.fail(status, reason);
    }

    HiveConnection& connection_;
    QByteArray fileName_;  // the connection's filePath() as the file functions take it
    FileId openId_;
    // The file and its change counter as last looked at, to tell a commit from bytes copied
    // over the file in place.
    FileId seenId_;
    qint64 seenCounter_ = -1;
    quint64 epoch_ = 0;
    bool mayCreate_ = true;
    bool readOnly_ = false;
    // The file found damaged, as it was then, and why; refused until it changes.
    FileId damagedId_;
    QString damagedReason_;
};

}  // namespace platform
