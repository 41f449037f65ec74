// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct stat;
struct sqlite3_file;

// The layer between SQLite and the file system under every hive connection: SQLite's own unix
// layer, with what it leaves unchecked checked.
// - The file SQLite opens as the hive is the one the hive file looked at (ExpectFile): the
//   descriptor SQLite gets is compared by device and inode, so no link or rename in between can
//   make it open another file.
// - Every side file (-journal, -wal, -shm) is opened without following links and without
//   waiting, and must be a regular file of the hive's owner (or of this program's user) that no
//   one may write who may not write the hive; anything else is refused before SQLite reads it.
// - When SQLite wants the folder synced after making a log, the folder sync's result counts
//   (SQLite's own ignores it); every failed sync is counted (failedSyncs), also the ones SQLite
//   itself lets pass, such as those of a checkpoint after a commit. The folder can be synced
//   ahead of the first commit (syncFolderOfLog); it is then not synced again for that opening.
// - A new, empty log can be cleared ahead (clearNewLog): zeros written over its first block and
//   synced. The header SQLite later writes over them then needs no sync of its own before the
//   frames; the commit's sync covers it. Any other log header is synced as SQLite asks.
// - Each region of the shared memory is written through once as it is mapped, so that its pages
//   have their disk blocks before SQLite touches them: a full disk gives an error, not a SIGBUS.
//
// Owns: the VFS "pacetune-hive" and two of the unix layer's system calls (open and the opening
// of a folder to sync it), which it changes only for the hive's own files. Calls: SQLite's unix
// layer and the file system. Used by HiveConnection (to open) and HiveFile (to check side files).
namespace platform::hivevfs {

// The name to give sqlite3_open_v2; the VFS is set up on first use.
const char* name();

// While an object lives, the hive SQLite opens on this thread must be the file with this device
// and inode; any other is refused.
class ExpectFile {
public:
    ExpectFile(dev_t device, ino_t inode);
    ~ExpectFile();
    ExpectFile(const ExpectFile&) = delete;
    ExpectFile& operator=(const ExpectFile&) = delete;
};

// Why SQLite's side file sidePath beside the hive (whose stat is given) must not be used, or an
// empty text when it may be (also when there is none).
QString sideFileProblem(const QByteArray& sidePath, const struct stat& hive);

// Syncs the folder of the log SQLite opened for a hive (its -wal file), now instead of at the
// log's first commit, where SQLite asks for it once for each opening. True when the folder is
// synced (now or before); false when it could not be (the first commit then tries again) or
// log is not a hive's log.
bool syncFolderOfLog(sqlite3_file* log);

// Writes zeros over the first block of a hive's log that is empty (a new one) and syncs them, so
// that the first commit into it costs one sync. Call it only under the hive's write lock: no
// other program may write the log meanwhile. True when the log is cleared; false when it was
// not empty, or the write or sync failed (SQLite then syncs the header as it always does), or
// log is not a hive's log.
bool clearNewLog(sqlite3_file* log);

// Why the last open or mapping on this thread was refused; empty when none was. Reading clears
// it.
QString takeRefusal();

// How many syncs of a hive's files or folder failed on this thread so far.
quint64 failedSyncs();

}  // namespace platform::hivevfs
