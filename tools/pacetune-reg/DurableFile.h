// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

// A file that pacetune-reg writes for the user (an export), replaced whole or not at all, and
// reported written only once it is on disk. The bytes go to a new file beside the target, every
// write checked; commit() syncs it, renames it over the target and syncs the folder, so that a
// full disk or a failing device never leaves a cut or empty file in place of the old one. Until
// the rename, whatever was at the target stays as it was, and after any failure the new file is
// removed. A symlink at the target is followed, as editors do, so the file it names is replaced;
// the links are read one at a time from the folder they lie in, each name opened without
// following it, and a link the kernel would not follow for this user (one another user planted
// in a sticky folder that anyone may write to) is refused. A name that the caller keeps for files
// of its own (the registry hive's, with those SQLite keeps beside it) is refused, however the
// path reaches it. Names are plain file names: one starting with ':' is a file like any other.
namespace regtool {

class DurableFile {
public:
    // refused: paths of files that the target must not be, whether they exist or not.
    explicit DurableFile(QString path, QStringList refused = {});
    // Removes the new file unless commit() renamed it.
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Makes the new file; a new target gets the umask's mode, an existing one keeps its mode.
    bool open();
    // Appends bytes; they reach the file in blocks, and a failed block fails this call or the
    // next, at the latest commit().
    bool write(QByteArrayView bytes);
    // Writes what is left, syncs the file, puts it in the target's place and syncs the folder.
    bool commit();

    // The new file, for a writer that opens it by name (save's hive); empty before open().
    QString temporaryPath() const {
        return temporary_.isEmpty() ? QString() : QFile::decodeName(folderPath_ + '/' + temporary_);
    }
    // Why the last call failed, e.g. "No space left on device".
    QString errorString() const { return error_; }
    // Whether the target still holds what it held before (true until commit() renamed the new
    // file, and after a failure before that).
    bool targetUnchanged() const { return !renamed_; }

private:
    bool resolve();
    bool isRefused() const;
    bool writeAll(const char* data, qsizetype size);
    bool flush();
    bool fail(int error);
    void discard();

    QString path_;
    QStringList refused_;
    // The file to replace, symlinks followed: its folder, open, and its name there.
    int folder_ = -1;
    QByteArray folderPath_;  // for messages and temporaryPath()
    QByteArray name_;
    QByteArray temporary_;  // the new file's name in the same folder
    int fd_ = -1;
    QByteArray buffer_;
    QString error_;
    bool renamed_ = false;
};

}  // namespace regtool
