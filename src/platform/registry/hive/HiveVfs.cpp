// SPDX-License-Identifier: MIT
#include "HiveVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::hivevfs {

namespace {

constexpr char kVfsName[] = "pacetune-hive";

enum class Kind { Main, Side, Other };

// What the open being made on this thread must find.
struct OpenCheck {
    Kind kind = Kind::Other;
    bool expectMain = false;
    dev_t device = 0;
    ino_t inode = 0;
    struct stat hive {};  // for side files: the hive they belong to
    QByteArray path;
};

thread_local dev_t expectedDevice = 0;
thread_local ino_t expectedInode = 0;
thread_local bool expecting = false;
thread_local OpenCheck* openCheck = nullptr;
thread_local QString refusal;
thread_local quint64 syncFailures = 0;
// Set while the unix layer syncs one of the hive's files: it asks to sync the folder then.
thread_local bool inHiveSync = false;
thread_local bool folderWanted = false;

// SQLite keeps no count of the memory it uses: nothing in this program asks for it, and the
// count takes a lock around each of the many allocations of every statement. It can only be
// set before SQLite starts, so it is set before main.
[[maybe_unused]] const bool memoryCountOff =
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

sqlite3_vfs* unixVfs = nullptr;
sqlite3_vfs hiveVfs{};
using OpenCall = int (*)(const char*, int, mode_t);
using OpenDirectoryCall = int (*)(const char*, int*);
OpenCall nextOpen = nullptr;
OpenDirectoryCall nextOpenDirectory = nullptr;

QString shown(const QByteArray& path) {
    return QDir::toNativeSeparators(QFile::decodeName(path));
}

bool endsWith(const QByteArray& path, const char* suffix) {
    return path.endsWith(suffix);
}

// The hive's own path for one of its side files.
QByteArray hiveOf(const QByteArray& side) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (endsWith(side, suffix)) {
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

// Checks the descriptor an open gave against what the open must find.
bool acceptable(int fd, const OpenCheck& check) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return refuse(QStringLiteral("%1 cannot be looked at (%2).")
                          .arg(shown(check.path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (check.kind == Kind::Main) {
        if (check.expectMain && (info.st_dev != check.device || info.st_ino != check.inode)) {
            return refuse(QStringLiteral("%1 was replaced while it was being opened. Try again.")
                              .arg(shown(hiveOf(check.path))));
        }
        return true;
    }
    const QString problem = problemWith(check.path, info, check.hive);
    return problem.isEmpty() || refuse(problem);
}

int hookedOpen(const char* path, int flags, mode_t mode) {
    OpenCheck* check = openCheck;
    if (!check) {
        return nextOpen(path, flags, mode);
    }
    const bool side = check->kind == Kind::Side;
    if (side) {
        // A link is not followed and a FIFO does not keep the open waiting.
        flags |= O_NOFOLLOW | O_NONBLOCK;
    }
    check->path = path;
    const int fd = nextOpen(path, flags, mode);
    if (fd < 0) {
        if (side && errno == ELOOP) {
            refusal = QStringLiteral(
                          "%1 is a link, where SQLite keeps a file of the hive's own; "
                          "the hive is not used while it is there.")
                          .arg(shown(check->path));
        }
        return fd;
    }
    if (!acceptable(fd, *check)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if (side) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

// The unix layer syncs the folder of a new log without looking at the result; the hive does it
// itself after that sync, and looks.
int hookedOpenDirectory(const char* path, int* fd) {
    if (inHiveSync) {
        folderWanted = true;
        return SQLITE_CANTOPEN;
    }
    return nextOpenDirectory(path, fd);
}

// Sets up what an open must find for the name SQLite opens, from the side files' hive.
bool prepareCheck(Kind kind, const char* name, OpenCheck* check) {
    check->kind = kind;
    check->path = name ? QByteArray(name) : QByteArray();
    if (kind == Kind::Main) {
        check->expectMain = expecting;
        check->device = expectedDevice;
        check->inode = expectedInode;
        return true;
    }
    if (kind != Kind::Side) {
        return true;
    }
    const QByteArray hive = hiveOf(check->path);
    if (::stat(hive.constData(), &check->hive) != 0) {
        return refuse(QStringLiteral("%1 cannot be looked at (%2).")
                          .arg(shown(hive), QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QString problem = sideFileProblem(check->path, check->hive);
    return problem.isEmpty() || refuse(problem);
}

// A hive's file as SQLite sees it: the unix layer's file, right behind this header.
struct HiveVfsFile {
    sqlite3_file base;
    Kind kind;
    bool syncFolder;
    bool folderSynced;  // the folder was synced since this file was opened
    bool clearedAhead;  // a log this program cleared while it was empty (clearNewLog)
    bool skipSync;      // the next sync would order only a header written over those zeros
    char* path;         // sqlite3_malloc'd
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

int fileClose(sqlite3_file* file) {
    const int code = real(file)->pMethods->xClose(real(file));
    sqlite3_free(self(file)->path);
    self(file)->path = nullptr;
    return code;
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

// SQLite's log starts with a header of 32 bytes; clearing a new log ahead zeros the first block,
// the one that holds it.
constexpr int kLogHeaderBytes = 32;
constexpr int kClearedBytes = 4096;

// True when the start of a log holds nothing but zeros: no other program wrote a header there
// since this one cleared it (SQLite writes one before any frame), nor cut the log back.
bool startsCleared(sqlite3_file* file) {
    char start[kLogHeaderBytes];
    if (real(file)->pMethods->xRead(real(file), start, kLogHeaderBytes, 0) != SQLITE_OK) {
        return false;  // also a log cut shorter, which reads as zeros
    }
    return std::all_of(std::begin(start), std::end(start), [](char c) { return c == 0; });
}

// SQLite syncs the header of a log it starts before it writes the frames behind it. Else a
// crash could leave the new frames behind the older header they overwrite, or, in a new file,
// the blocks of a log removed earlier where the header never landed. A header written over
// zeros that were synced before has neither under it: until it lands, the zeros leave the log
// empty, and frames count only under that header's salts. The commit's sync is all it needs.
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    HiveVfsFile* own = self(file);
    own->skipSync = false;
    const bool headerOverZeros =
        own->clearedAhead && offset == 0 && amount == kLogHeaderBytes && startsCleared(file);
    own->clearedAhead = false;
    const int code = real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
    own->skipSync = headerOverZeros && code == SQLITE_OK;
    return code;
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    self(file)->skipSync = false;
    self(file)->clearedAhead = false;
    return real(file)->pMethods->xTruncate(real(file), size);
}

// Syncs the folder that holds path; false when the sync failed. Folders that cannot be synced
// at all (EINVAL) have nothing to sync.
bool syncFolderOf(const char* path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return refuse(QStringLiteral("The folder %1 of the hive cannot be synced (%2).")
                          .arg(shown(folder), QString::fromLocal8Bit(std::strerror(errno))));
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    return synced ||
           refuse(QStringLiteral("The folder %1 of the hive could not be synced to the disk "
                                 "(%2), so what was written may not last.")
                      .arg(shown(folder), QString::fromLocal8Bit(std::strerror(error))));
}

int fileSync(sqlite3_file* file, int flags) {
    if (self(file)->skipSync) {
        self(file)->skipSync = false;
        return SQLITE_OK;
    }
    inHiveSync = true;
    folderWanted = false;
    int code = real(file)->pMethods->xSync(real(file), flags);
    inHiveSync = false;
    if (folderWanted && !self(file)->folderSynced) {
        self(file)->syncFolder = true;
    }
    if (code != SQLITE_OK) {
        ++syncFailures;
        return code;
    }
    if (self(file)->syncFolder) {
        if (!syncFolderOf(self(file)->path)) {
            ++syncFailures;
            return SQLITE_IOERR_DIR_FSYNC;
        }
        self(file)->syncFolder = false;
        self(file)->folderSynced = true;
    }
    return code;
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int fileLock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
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

// Has the region of the shared memory just mapped written through once, as the kernel does when
// a page is first touched: a disk with no room left for a block then gives an error here instead
// of a SIGBUS later, when SQLite writes into the page. (The file is not opened again for this:
// closing another descriptor of it would drop SQLite's locks on it.) A file this program may only
// read is never written through the mapping, and holes read as zeros.
bool allocateSharedMemory(const QByteArray& shm, void volatile* memory, int size) {
    if (::access(shm.constData(), W_OK) != 0) {
        return true;
    }
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = std::uintptr_t(const_cast<void*>(memory)) & ~(page - 1);
    const auto length = size_t(std::uintptr_t(const_cast<void*>(memory)) + size - start);
    int result = 0;
    do {
        result = ::madvise(reinterpret_cast<void*>(start), length, MADV_POPULATE_WRITE);
    } while (result != 0 && (errno == EINTR || errno == EAGAIN));
    if (result == 0 || errno == EINVAL || errno == ENOSYS) {
        return true;  // done, or a kernel older than 5.14 that cannot do it
    }
    const int error = errno;
    return refuse(error == EFAULT || error == ENOSPC || error == ENOMEM
                      ? QStringLiteral("There is no room on the disk for %1, the shared memory of "
                                       "the hive.")
                            .arg(shown(shm))
                      : QStringLiteral("%1, the shared memory of the hive, cannot be set up (%2).")
                            .arg(shown(shm), QString::fromLocal8Bit(std::strerror(error))));
}

int fileShmMap(sqlite3_file* file, int region, int regionSize, int extend, void volatile** memory) {
    const QByteArray shm = QByteArray(self(file)->path) + "-shm";
    OpenCheck check;
    if (region == 0 && !prepareCheck(Kind::Side, shm.constData(), &check)) {
        *memory = nullptr;
        return SQLITE_IOERR_SHMOPEN;
    }
    check.kind = Kind::Side;
    OpenCheck* outer = openCheck;
    openCheck = region == 0 ? &check : nullptr;
    const int code = real(file)->pMethods->xShmMap(real(file), region, regionSize, extend, memory);
    openCheck = outer;
    if (code != SQLITE_OK || *memory == nullptr) {
        return code;
    }
    if (!allocateSharedMemory(shm, *memory, regionSize)) {
        *memory = nullptr;
        return SQLITE_IOERR_SHMSIZE;
    }
    return code;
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
    if (methods->iVersion < 3 || !methods->xFetch) {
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

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    HiveVfsFile* own = self(file);
    own->base.pMethods = nullptr;
    own->kind = (flags & SQLITE_OPEN_MAIN_DB)                            ? Kind::Main
                : (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) ? Kind::Side
                                                                         : Kind::Other;
    own->syncFolder = false;
    own->folderSynced = false;
    own->clearedAhead = false;
    own->skipSync = false;
    own->path = nullptr;
    OpenCheck check;
    if (!prepareCheck(own->kind, name, &check)) {
        return SQLITE_CANTOPEN;
    }
    OpenCheck* outer = openCheck;
    openCheck = own->kind == Kind::Other ? nullptr : &check;
    const int code = unixVfs->xOpen(unixVfs, name, own->real(), flags, outFlags);
    openCheck = outer;
    if (code != SQLITE_OK) {
        return code;
    }
    own->path = sqlite3_mprintf("%s", name ? name : "");
    own->base.pMethods = &kFileMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncFolder) {
    return unixVfs->xDelete(unixVfs, name, syncFolder);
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
    nextOpen = reinterpret_cast<OpenCall>(unixVfs->xGetSystemCall(unixVfs, "open"));
    nextOpenDirectory =
        reinterpret_cast<OpenDirectoryCall>(unixVfs->xGetSystemCall(unixVfs, "openDirectory"));
    unixVfs->xSetSystemCall(unixVfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&hookedOpen));
    unixVfs->xSetSystemCall(unixVfs, "openDirectory",
                            reinterpret_cast<sqlite3_syscall_ptr>(&hookedOpenDirectory));
    hiveVfs.iVersion = 2;
    hiveVfs.szOsFile = int(kRealOffset) + unixVfs->szOsFile;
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

bool isHiveLog(sqlite3_file* file) {
    return file && file->pMethods == &kFileMethods && self(file)->kind == Kind::Side &&
           self(file)->path && endsWith(self(file)->path, "-wal");
}

}  // namespace

const char* name() {
    static std::once_flag once;
    std::call_once(once, setUp);
    return kVfsName;
}

ExpectFile::ExpectFile(dev_t device, ino_t inode) {
    expectedDevice = device;
    expectedInode = inode;
    expecting = true;
}

ExpectFile::~ExpectFile() {
    expecting = false;
}

QString sideFileProblem(const QByteArray& sidePath, const struct stat& hive) {
    struct stat side {};
    if (::lstat(sidePath.constData(), &side) != 0) {
        return QString();  // none there: SQLite makes its own
    }
    return problemWith(sidePath, side, hive);
}

bool clearNewLog(sqlite3_file* log) {
    sqlite3_int64 size = -1;
    if (!isHiveLog(log) || real(log)->pMethods->xFileSize(real(log), &size) != SQLITE_OK ||
        size != 0) {
        return false;
    }
    static const char zeros[kClearedBytes] = {};
    self(log)->skipSync = false;
    if (real(log)->pMethods->xWrite(real(log), zeros, kClearedBytes, 0) != SQLITE_OK ||
        fileSync(log, SQLITE_SYNC_NORMAL) != SQLITE_OK) {
        refusal.clear();  // nothing failed that a call could report: SQLite syncs the header
        return false;
    }
    self(log)->clearedAhead = true;
    return true;
}

bool syncFolderOfLog(sqlite3_file* log) {
    if (!isHiveLog(log)) {
        return false;
    }
    if (self(log)->folderSynced) {
        return true;
    }
    if (!syncFolderOf(self(log)->path)) {
        refusal.clear();  // nothing failed that a call could report: its first commit tries again
        return false;
    }
    self(log)->syncFolder = false;
    self(log)->folderSynced = true;
    return true;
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
