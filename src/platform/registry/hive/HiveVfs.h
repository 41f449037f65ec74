// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct stat;

// The layer between SQLite and the file system under every hive connection, registered as
// "pacetune-hive" and used by no other connection: SQLite's own unix layer for the hive file
// itself, and a rollback journal of its own.
// - The file SQLite opens as the hive is the one the hive file looked at (ExpectFile): the
//   descriptor SQLite got is compared by device and inode, so no link or rename in between can
//   make it open another file.
// - The journal (-journal) is opened without following links and without waiting, and must be a
//   regular file of the hive's owner (or of this program's user) that no one may write who may
//   not write the hive; anything else is refused before SQLite reads it. The journal names the
//   hive file it was made for (in an extended attribute, where the file system keeps them): a
//   journal left by a write cut off in a file that has since been moved away is never played
//   into the file now at the path.
// - The folder is synced once the journal is made and, as SQLite asks, once it is removed; those
//   syncs count, and every failed sync is counted (failedSyncs).
// - A hive opened only to read can be shown as one in the rollback journal (readOnlyView): a file
//   an older version left in the write-ahead log's mode, with no log beside it, is then read
//   without the shared memory and log SQLite would make beside it.
// The write-ahead log and shared memory of such older files, when SQLite needs them, are opened
// by the unix layer after the same look at what is there.
//
// Owns: the VFS "pacetune-hive". Calls: SQLite's unix layer and the file system. Used by
// HiveConnection (to open) and HiveFile (to check side files).
namespace platform::hivevfs {

// The name to give sqlite3_open_v2; the VFS is set up on first use.
const char* name();

// While an object lives, the hive SQLite opens on this thread must be the file with this device
// and inode; any other is refused. With readOnlyView, the file is shown to SQLite as one in the
// rollback journal's mode.
class ExpectFile {
public:
    ExpectFile(dev_t device, ino_t inode, bool readOnlyView);
    ~ExpectFile();
    ExpectFile(const ExpectFile&) = delete;
    ExpectFile& operator=(const ExpectFile&) = delete;
};

// Why SQLite's side file sidePath beside the hive (whose stat is given) must not be used, or an
// empty text when it may be (also when there is none).
QString sideFileProblem(const QByteArray& sidePath, const struct stat& hive);

// Why the last open on this thread was refused; empty when none was. Reading clears it.
QString takeRefusal();

// How many syncs of a hive's files or folder failed on this thread so far.
quint64 failedSyncs();

}  // namespace platform::hivevfs
