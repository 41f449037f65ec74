// SPDX-License-Identifier: MIT
#include "DurableFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regtool {

namespace {

// Blocks of this size go to the file; larger writes go straight through.
constexpr qsizetype kBlock = 64 * 1024;
// Links followed at most, as the kernel does.
constexpr int kMaxLinks = 40;

// path cut into its folder and its last name; "a/" and "a/." have no last name of a file.
void cut(const QByteArray& path, QByteArray* folder, QByteArray* name) {
    const qsizetype slash = path.lastIndexOf('/');
    *folder = slash < 0    ? QByteArrayLiteral(".")
              : slash == 0 ? QByteArrayLiteral("/")
                           : path.left(slash);
    *name = path.mid(slash + 1);
}

// The kernel's rule for symlinks in sticky folders that anyone may write to: only the link's
// owner, or the folder's, has it followed.
bool mayFollow(const struct stat& folder, const struct stat& link) {
    const bool open = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !open || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The folder and name that path names, both as the kernel finds them, links in the folder
// followed; false when the folder cannot be looked at.
bool folderAndName(const QString& path, struct stat* folder, QByteArray* name) {
    QByteArray folderPath;
    cut(QFile::encodeName(path), &folderPath, name);
    return ::stat(folderPath.constData(), folder) == 0;
}

}  // namespace

DurableFile::DurableFile(QString path, QStringList refused)
    : path_(std::move(path)), refused_(std::move(refused)) {}

DurableFile::~DurableFile() {
    discard();
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

bool DurableFile::fail(int error) {
    error_ = QString::fromLocal8Bit(std::strerror(error));
    discard();
    return false;
}

void DurableFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty() && !renamed_) {
        ::unlinkat(folder_, temporary_.constData(), 0);
    }
    temporary_.clear();
    buffer_.clear();
}

bool DurableFile::resolve() {
    cut(QFile::encodeName(path_), &folderPath_, &name_);
    folder_ = ::open(folderPath_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return fail(errno);
    }
    for (int links = 0;; ++links) {
        if (name_.isEmpty() || name_ == "." || name_ == "..") {
            return fail(EISDIR);
        }
        struct stat link {};
        if (::fstatat(folder_, name_.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(link.st_mode)) {
            return true;
        }
        struct stat folder {};
        if (::fstat(folder_, &folder) != 0) {
            return fail(errno);
        }
        if (!mayFollow(folder, link)) {
            error_ = QStringLiteral(
                         "it is a link that another user put into %1, a folder anyone "
                         "may write to, so it is not followed")
                         .arg(QFile::decodeName(folderPath_));
            return false;
        }
        if (links == kMaxLinks) {
            return fail(ELOOP);
        }
        QByteArray text(qMax<qint64>(link.st_size, 1) + 1, '\0');
        const ssize_t size = ::readlinkat(folder_, name_.constData(), text.data(), text.size());
        if (size < 0) {
            return fail(errno);
        }
        text.truncate(size);
        QByteArray linkFolder;
        cut(text, &linkFolder, &name_);
        const int next =
            ::openat(folder_, linkFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            return fail(errno);
        }
        ::close(folder_);
        folder_ = next;
        folderPath_ = text.startsWith('/') || folderPath_ == "." ? linkFolder
                                                                 : folderPath_ + '/' + linkFolder;
    }
}

bool DurableFile::isRefused() const {
    struct stat target {};
    if (::fstat(folder_, &target) != 0) {
        return false;
    }
    for (const QString& path : refused_) {
        struct stat folder {};
        QByteArray name;
        if (folderAndName(path, &folder, &name) && name == name_ &&
            folder.st_dev == target.st_dev && folder.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

bool DurableFile::open() {
    if (!resolve()) {
        return false;
    }
    if (isRefused()) {
        error_ = QStringLiteral("the registry hive keeps a file of its own under that name");
        return false;
    }
    struct stat old {};
    const bool replacing = ::fstatat(folder_, name_.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        return fail(EISDIR);
    }
    // A name no other program uses: the target's with a random ending, made anew.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ =
            name_ + ".pacetune-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd_ = ::openat(folder_, temporary_.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 16)) {
            const int why = errno;
            temporary_.clear();
            return fail(why);
        }
    }
    if (replacing && S_ISREG(old.st_mode) && ::fchmod(fd_, old.st_mode & 07777) != 0) {
        return fail(errno);
    }
    buffer_.reserve(kBlock);
    return true;
}

bool DurableFile::writeAll(const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        // A short write is followed by another, which tells why the rest did not fit.
        data += written;
        size -= written;
    }
    return true;
}

bool DurableFile::flush() {
    if (!writeAll(buffer_.constData(), buffer_.size())) {
        return false;
    }
    buffer_.clear();
    return true;
}

bool DurableFile::write(QByteArrayView bytes) {
    if (fd_ < 0) {
        return false;
    }
    if (buffer_.size() + bytes.size() < kBlock) {
        buffer_.append(bytes.data(), bytes.size());
        return true;
    }
    if (!flush()) {
        return false;
    }
    // A large piece goes straight through rather than through a copy.
    if (bytes.size() >= kBlock) {
        return writeAll(bytes.data(), bytes.size());
    }
    buffer_.append(bytes.data(), bytes.size());
    return true;
}

bool DurableFile::commit() {
    if (fd_ < 0 || !flush()) {
        return false;
    }
    // Synced before the rename: otherwise a crash could leave the new name with no bytes.
    if (::fsync(fd_) != 0) {
        return fail(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        return fail(errno);
    }
    if (::renameat(folder_, temporary_.constData(), folder_, name_.constData()) != 0) {
        return fail(errno);
    }
    renamed_ = true;
    // The rename itself lasts only once the folder is synced. File systems that cannot sync a
    // folder say EINVAL; they keep nothing to sync for it.
    const bool synced = ::fsync(folder_) == 0 || errno == EINVAL;
    return synced || fail(errno);
}

}  // namespace regtool
