// SPDX-License-Identifier: MIT
#include "HiveVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::hivevfs {

namespace {

constexpr char kVfsName[] = "pacetune-hive";
// Where a journal names the hive file it was made for: "device:inode".
constexpr char kJournalOwner[] = "user.pacetune.hive";

enum class Kind { Main, Journal, Side, Other };

thread_local dev_t expectedDevice = 0;
thread_local ino_t expectedInode = 0;
thread_local bool expecting = false;
thread_local bool expectReadOnlyView = false;
thread_local QString refusal;
thread_local quint64 syncFailures = 0;
// The hive file this thread last took a lock on: SQLite opens a journal only under a lock of
// the file it belongs to, so this is the file the journal opened next is for.
thread_local dev_t lockedDevice = 0;
thread_local ino_t lockedInode = 0;

// SQLite keeps no count of the memory it uses: nothing in this program asks for it, and the
// count takes a lock around each of the many allocations of every statement. It can only be
// set before SQLite starts, so it is set before main.
[[maybe_unused]] const bool memoryCountOff =
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

sqlite3_vfs* unixVfs = nullptr;
sqlite3_vfs hiveVfs{};

QString shown(const QByteArray& path) {
    return QDir::toNativeSeparators(QFile::decodeName(path));
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The hive's own path for one of its side files.
QByteArray hiveOf(const QByteArray& side) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (side.endsWith(suffix)) {
            return side.left(side.size() - qsizetype(std::strlen(suffix)));
        }
    }
    return side;
}

QString problemWith(const QByteArray& path, const struct stat& side, const struct stat& hive) {
    if (S_ISLNK(side.st_mode)) {
        return QStringLiteral(
                   "%1 is a link, where SQLite keeps a file of the hive's own; the "
                   "hive is not used while it is there.")
            .arg(shown(path));
    }
    if (!S_ISREG(side.st_mode)) {
        return QStringLiteral(
                   "%1 is not a regular file (it is a folder, a FIFO, a device or a "
                   "socket), where SQLite keeps a file of the hive's own; the hive is "
                   "not used while it is there.")
            .arg(shown(path));
    }
    if (side.st_uid != hive.st_uid && side.st_uid != ::geteuid()) {
        return QStringLiteral(
                   "%1 belongs to another user (uid %2) than the hive (uid %3), so it "
                   "may hold changes that user planted; the hive is not used while "
                   "it is there.")
            .arg(shown(path))
            .arg(side.st_uid)
            .arg(hive.st_uid);
    }
    const mode_t othersWrite = side.st_mode & (S_IWGRP | S_IWOTH) & ~hive.st_mode;
    if (othersWrite != 0 || ((side.st_mode & S_IWGRP) && side.st_gid != hive.st_gid)) {
        return QStringLiteral(
                   "%1 may be written by users who may not write the hive, so what "
                   "it holds cannot be trusted; the hive is not used while it is "
                   "there.")
            .arg(shown(path));
    }
    return QString();
}

bool refuse(const QString& reason) {
    refusal = reason;
    return false;
}

// Syncs the folder that holds path; false when the sync failed. Folders that cannot be synced
// at all (EINVAL) have nothing to sync.
bool syncFolderOf(const QByteArray& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return refuse(QStringLiteral("The folder %1 of the hive cannot be synced (%2).")
                          .arg(shown(folder), errnoText(errno)));
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    return synced ||
           refuse(QStringLiteral("The folder %1 of the hive could not be synced to the disk "
                                 "(%2), so what was written may not last.")
                      .arg(shown(folder), errnoText(error)));
}

// The hive file, and the unix layer's older side files, as SQLite sees them: the unix layer's
// file right behind this header.
struct HiveVfsFile {
    sqlite3_file base;
    Kind kind;
    bool readOnlyView;
    dev_t device;
    ino_t inode;
    const char* name;  // SQLite's, kept as long as the file is open
    sqlite3_file* real();
};
constexpr size_t kRealOffset =
    (sizeof(HiveVfsFile) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
sqlite3_file* HiveVfsFile::real() {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + kRealOffset);
}

HiveVfsFile* self(sqlite3_file* file) {
    return reinterpret_cast<HiveVfsFile*>(file);
}
sqlite3_file* real(sqlite3_file* file) {
    return self(file)->real();
}

// The descriptor the unix layer opened: its file object starts with the methods, the VFS and the
// inode's lock record, then the descriptor. Should that ever change, the descriptor read here
// names some other file, and the hive refuses to open: never the wrong file.
int descriptorOf(sqlite3_file* unixFile) {
    int fd = -1;
    std::memcpy(&fd, reinterpret_cast<const char*>(unixFile) + 3 * sizeof(void*), sizeof fd);
    return fd;
}

int fileClose(sqlite3_file* file) {
    return real(file)->pMethods->xClose(real(file));
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    const int code = real(file)->pMethods->xRead(real(file), buffer, amount, offset);
    // Bytes 18 and 19 of the header name the journal's mode; 2 is the write-ahead log's.
    if (self(file)->readOnlyView && code == SQLITE_OK && offset <= 18 && offset + amount >= 20) {
        auto* bytes = static_cast<unsigned char*>(buffer) - offset;
        if (bytes[18] == 2 && bytes[19] == 2) {
            bytes[18] = 1;
            bytes[19] = 1;
        }
    }
    return code;
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    return real(file)->pMethods->xTruncate(real(file), size);
}
int fileSync(sqlite3_file* file, int flags) {
    const int code = real(file)->pMethods->xSync(real(file), flags);
    if (code != SQLITE_OK) {
        ++syncFailures;
    }
    return code;
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int fileLock(sqlite3_file* file, int level) {
    const int code = real(file)->pMethods->xLock(real(file), level);
    if (code == SQLITE_OK && self(file)->kind == Kind::Main) {
        lockedDevice = self(file)->device;
        lockedInode = self(file)->inode;
    }
    return code;
}
int fileUnlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* held) {
    return real(file)->pMethods->xCheckReservedLock(real(file), held);
}
int fileControl(sqlite3_file* file, int operation, void* argument) {
    return real(file)->pMethods->xFileControl(real(file), operation, argument);
}
int fileSectorSize(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}
int fileDeviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int fileShmMap(sqlite3_file* file, int region, int regionSize, int extend, void volatile** memory) {
    if (region == 0 && self(file)->name) {
        // The shared memory of a file an older version left in the log's mode.
        const QByteArray shm = QByteArray(self(file)->name) + "-shm";
        struct stat hive {};
        const QString problem = ::stat(self(file)->name, &hive) == 0
                                    ? sideFileProblem(shm, hive)
                                    : QStringLiteral("%1 cannot be looked at (%2).")
                                          .arg(shown(self(file)->name), errnoText(errno));
        if (!problem.isEmpty()) {
            refusal = problem;
            *memory = nullptr;
            return SQLITE_IOERR_SHMOPEN;
        }
    }
    return real(file)->pMethods->xShmMap(real(file), region, regionSize, extend, memory);
}
int fileShmLock(sqlite3_file* file, int offset, int count, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}
void fileShmBarrier(sqlite3_file* file) {
    real(file)->pMethods->xShmBarrier(real(file));
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
    const sqlite3_io_methods* methods = real(file)->pMethods;
    // A page mapped straight from the file would pass by the view of the header.
    if (self(file)->readOnlyView || methods->iVersion < 3 || !methods->xFetch) {
        *pointer = nullptr;
        return SQLITE_OK;
    }
    return methods->xFetch(real(file), offset, amount, pointer);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
    const sqlite3_io_methods* methods = real(file)->pMethods;
    return methods->iVersion < 3 || !methods->xUnfetch
               ? SQLITE_OK
               : methods->xUnfetch(real(file), offset, pointer);
}

const sqlite3_io_methods kFileMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// The rollback journal, on a descriptor of its own: a journal takes no locks (the hive file's
// locks guard it), so nothing of the unix layer's lock keeping is needed. Made anew for each
// write, whose first sync also syncs the folder, so that the journal is there after a crash.
struct JournalFile {
    sqlite3_file base;
    int fd;
    bool syncFolder;  // made by this open: the folder is synced with its first sync
    char* path;       // sqlite3_malloc'd
};

JournalFile* journal(sqlite3_file* file) {
    return reinterpret_cast<JournalFile*>(file);
}

int journalClose(sqlite3_file* file) {
    JournalFile* own = journal(file);
    const int code = own->fd >= 0 && ::close(own->fd) != 0 ? SQLITE_IOERR_CLOSE : SQLITE_OK;
    own->fd = -1;
    sqlite3_free(own->path);
    own->path = nullptr;
    return code;
}
int journalRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* bytes = static_cast<char*>(buffer);
    int got = 0;
    while (got < amount) {
        const ssize_t n =
            ::pread(journal(file)->fd, bytes + got, size_t(amount - got), off_t(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return SQLITE_IOERR_READ;
        }
        if (n == 0) {
            std::memset(bytes + got, 0, size_t(amount - got));
            return SQLITE_IOERR_SHORT_READ;
        }
        got += int(n);
    }
    return SQLITE_OK;
}
int journalWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    const auto* bytes = static_cast<const char*>(buffer);
    int put = 0;
    while (put < amount) {
        const ssize_t n =
            ::pwrite(journal(file)->fd, bytes + put, size_t(amount - put), off_t(offset + put));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 && (errno == ENOSPC || errno == EDQUOT) ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        }
        put += int(n);
    }
    return SQLITE_OK;
}
int journalTruncate(sqlite3_file* file, sqlite3_int64 size) {
    return ::ftruncate(journal(file)->fd, off_t(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}
int journalSync(sqlite3_file* file, int) {
    JournalFile* own = journal(file);
    if (::fdatasync(own->fd) != 0) {
        ++syncFailures;
        return SQLITE_IOERR_FSYNC;
    }
    // A journal whose name is not on the disk would be missing after a crash, and with it the
    // way back for pages already written into the hive.
    if (own->syncFolder) {
        if (!syncFolderOf(own->path)) {
            ++syncFailures;
            return SQLITE_IOERR_DIR_FSYNC;
        }
        own->syncFolder = false;
    }
    return SQLITE_OK;
}
int journalSize(sqlite3_file* file, sqlite3_int64* size) {
    struct stat info {};
    if (::fstat(journal(file)->fd, &info) != 0) {
        return SQLITE_IOERR_FSTAT;
    }
    *size = sqlite3_int64(info.st_size);
    return SQLITE_OK;
}
int journalLock(sqlite3_file*, int) {
    return SQLITE_OK;
}
int journalCheckReservedLock(sqlite3_file*, int* held) {
    *held = 0;
    return SQLITE_OK;
}
int journalControl(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}
int journalSectorSize(sqlite3_file*) {
    return 4096;  // the unix layer's
}
int journalDeviceCharacteristics(sqlite3_file*) {
    return SQLITE_IOCAP_POWERSAFE_OVERWRITE;  // the unix layer's
}

const sqlite3_io_methods kJournalMethods = {
    1,
    journalClose,
    journalRead,
    journalWrite,
    journalTruncate,
    journalSync,
    journalSize,
    journalLock,
    journalLock,
    journalCheckReservedLock,
    journalControl,
    journalSectorSize,
    journalDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

QByteArray ownerText(dev_t device, ino_t inode) {
    return QByteArray::number(quint64(device)) + ':' + QByteArray::number(quint64(inode));
}

// Opens the journal at path for the hive whose stat is given. An existing journal opened
// without being created is one SQLite is about to play back into the hive.
int openJournal(const QByteArray& path, const struct stat& hive, int flags, JournalFile* own) {
    struct stat before {};
    const bool existed = ::lstat(path.constData(), &before) == 0;
    if (existed) {
        const QString problem = problemWith(path, before, hive);
        if (!problem.isEmpty()) {
            refusal = problem;
            return SQLITE_CANTOPEN;
        }
    }
    const bool readOnly = (flags & SQLITE_OPEN_READONLY) != 0;
    int openFlags = (readOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (flags & SQLITE_OPEN_CREATE) {
        openFlags |= O_CREAT;
    }
    const int fd = ::open(path.constData(), openFlags, hive.st_mode & 0666);
    if (fd < 0) {
        if (errno == ELOOP) {
            refusal = problemWith(path, before, hive);
        }
        return SQLITE_CANTOPEN;
    }
    struct stat info {};
    QString problem =
        ::fstat(fd, &info) == 0
            ? problemWith(path, info, hive)
            : QStringLiteral("%1 cannot be looked at (%2).").arg(shown(path), errnoText(errno));
    const QByteArray owner = ownerText(lockedDevice, lockedInode);
    if (problem.isEmpty() && info.st_size > 0 && !(flags & SQLITE_OPEN_CREATE)) {
        char named[64] = {};
        const ssize_t got = ::fgetxattr(fd, kJournalOwner, named, sizeof named - 1);
        if (got > 0 && QByteArray(named, int(got)) != owner) {
            problem = QStringLiteral(
                          "%1 holds a change that was cut off in another file, one since moved "
                          "away from %2; it is not played into the file now at %2. Move %1 "
                          "away to use the hive.")
                          .arg(shown(path), shown(hiveOf(path)));
        }
    }
    if (!problem.isEmpty()) {
        ::close(fd);
        refusal = problem;
        return SQLITE_CANTOPEN;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!existed) {
        // As the unix layer does: the journal gets the hive's mode and, for root, its owner.
        ::fchmod(fd, hive.st_mode & 0666);
        if (::geteuid() == 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, hive.st_uid, hive.st_gid);
        }
    }
    if (!readOnly) {
        // Named each time it is opened for a write: a file system without such attributes
        // simply keeps none.
        char named[64] = {};
        const ssize_t got = ::fgetxattr(fd, kJournalOwner, named, sizeof named - 1);
        if (got < 0 || QByteArray(named, int(got)) != owner) {
            ::fsetxattr(fd, kJournalOwner, owner.constData(), size_t(owner.size()), 0);
        }
    }
    own->fd = fd;
    own->syncFolder = !existed;
    own->path = sqlite3_mprintf("%s", path.constData());
    own->base.pMethods = &kJournalMethods;
    return SQLITE_OK;
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    file->pMethods = nullptr;
    const Kind kind = (flags & SQLITE_OPEN_MAIN_DB)        ? Kind::Main
                      : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? Kind::Journal
                      : (flags & SQLITE_OPEN_WAL)          ? Kind::Side
                                                           : Kind::Other;
    const QByteArray path = name ? QByteArray(name) : QByteArray();
    struct stat hive {};
    if (kind == Kind::Journal || kind == Kind::Side) {
        if (::stat(hiveOf(path).constData(), &hive) != 0) {
            refuse(QStringLiteral("%1 cannot be looked at (%2).")
                       .arg(shown(hiveOf(path)), errnoText(errno)));
            return SQLITE_CANTOPEN;
        }
    }
    if (kind == Kind::Journal) {
        if (outFlags) {
            *outFlags = flags;
        }
        return openJournal(path, hive, flags, journal(file));
    }
    if (kind == Kind::Side) {
        // An older version's log: looked at before the unix layer opens it.
        const QString problem = sideFileProblem(path, hive);
        if (!problem.isEmpty()) {
            refusal = problem;
            return SQLITE_CANTOPEN;
        }
    }
    HiveVfsFile* own = self(file);
    own->kind = kind;
    own->readOnlyView = kind == Kind::Main && expecting && expectReadOnlyView;
    own->device = 0;
    own->inode = 0;
    own->name = name;
    const int code = unixVfs->xOpen(unixVfs, name, own->real(), flags, outFlags);
    if (code != SQLITE_OK) {
        return code;
    }
    if (kind == Kind::Main) {
        struct stat info {};
        const bool looked = ::fstat(descriptorOf(own->real()), &info) == 0;
        if (!looked ||
            (expecting && (info.st_dev != expectedDevice || info.st_ino != expectedInode))) {
            own->real()->pMethods->xClose(own->real());
            refuse(QStringLiteral("%1 was replaced while it was being opened. Try again.")
                       .arg(shown(path)));
            return SQLITE_CANTOPEN;
        }
        own->device = info.st_dev;
        own->inode = info.st_ino;
    }
    own->base.pMethods = &kFileMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncFolder) {
    const int code = unixVfs->xDelete(unixVfs, name, syncFolder);
    if (code == SQLITE_IOERR_DIR_FSYNC) {
        ++syncFailures;
    }
    return code;
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    return unixVfs->xAccess(unixVfs, name, flags, result);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return unixVfs->xFullPathname(unixVfs, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char*) {
    return nullptr;  // a hive loads no extensions
}
void vfsDlError(sqlite3_vfs*, int size, char* out) {
    sqlite3_snprintf(size, out, "loading extensions is off");
}
void (*vfsDlSym(sqlite3_vfs*, void*, const char*))(void) {
    return nullptr;
}
void vfsDlClose(sqlite3_vfs*, void*) {}
int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return unixVfs->xRandomness(unixVfs, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds) {
    return unixVfs->xSleep(unixVfs, microseconds);
}
int vfsCurrentTime(sqlite3_vfs*, double* now) {
    return unixVfs->xCurrentTime(unixVfs, now);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return unixVfs->xGetLastError ? unixVfs->xGetLastError(unixVfs, size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    return unixVfs->xCurrentTimeInt64(unixVfs, now);
}

void setUp() {
    unixVfs = sqlite3_vfs_find("unix");
    if (!unixVfs) {
        qFatal("SQLite has no unix layer");
    }
    hiveVfs.iVersion = 2;
    hiveVfs.szOsFile = int(qMax(kRealOffset + size_t(unixVfs->szOsFile), sizeof(JournalFile)));
    hiveVfs.mxPathname = unixVfs->mxPathname;
    hiveVfs.zName = kVfsName;
    hiveVfs.xOpen = vfsOpen;
    hiveVfs.xDelete = vfsDelete;
    hiveVfs.xAccess = vfsAccess;
    hiveVfs.xFullPathname = vfsFullPathname;
    hiveVfs.xDlOpen = vfsDlOpen;
    hiveVfs.xDlError = vfsDlError;
    hiveVfs.xDlSym = vfsDlSym;
    hiveVfs.xDlClose = vfsDlClose;
    hiveVfs.xRandomness = vfsRandomness;
    hiveVfs.xSleep = vfsSleep;
    hiveVfs.xCurrentTime = vfsCurrentTime;
    hiveVfs.xGetLastError = vfsGetLastError;
    hiveVfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&hiveVfs, 0);
}

}  // namespace

const char* name() {
    static std::once_flag once;
    std::call_once(once, setUp);
    return kVfsName;
}

ExpectFile::ExpectFile(dev_t device, ino_t inode, bool readOnlyView) {
    expectedDevice = device;
    expectedInode = inode;
    expectReadOnlyView = readOnlyView;
    expecting = true;
}

ExpectFile::~ExpectFile() {
    expecting = false;
    expectReadOnlyView = false;
}

QString sideFileProblem(const QByteArray& sidePath, const struct stat& hive) {
    struct stat side {};
    if (::lstat(sidePath.constData(), &side) != 0) {
        return QString();  // none there: SQLite makes its own
    }
    return problemWith(sidePath, side, hive);
}

QString takeRefusal() {
    QString reason;
    reason.swap(refusal);
    return reason;
}

quint64 failedSyncs() {
    return syncFailures;
}

}  // namespace platform::hivevfs
