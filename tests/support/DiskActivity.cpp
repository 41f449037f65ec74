// SPDX-License-Identifier: MIT
#include "DiskActivity.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> syncs{0};
std::atomic<std::uint64_t> writes{0};

void noteWrite(int fd) {
    if (fd > STDERR_FILENO) {
        ++writes;
    }
}

std::mutex recordingLock;
std::vector<disk::Operation>* recording = nullptr;  // under recordingLock
std::atomic<bool> recordingOn{false};               // looked at first, without the lock

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

void record(disk::Operation::Kind kind, int fd, const void* buffer, ssize_t stored, off_t offset) {
    if (fd <= STDERR_FILENO || stored < 0 || !recordingOn) {
        return;
    }
    const std::lock_guard<std::mutex> hold(recordingLock);
    if (recording) {
        recording->push_back(
            disk::Operation{kind, pathOf(fd), offset,
                            buffer ? std::string(static_cast<const char*>(buffer), size_t(stored))
                                   : std::string()});
    }
}

std::atomic<int> syncsToFail{0};

int recordedSync(long call, int fd) {
    if (fd > STDERR_FILENO && syncsToFail > 0) {
        --syncsToFail;
        errno = EIO;
        return -1;
    }
    const int result = static_cast<int>(::syscall(call, fd));
    if (result == 0) {
        record(disk::Operation::Kind::Sync, fd, nullptr, 0, 0);
    }
    return result;
}

ssize_t recordedWrite(int fd, const void* buffer, size_t count, off_t offset) {
    noteWrite(fd);
    const ssize_t stored = static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buffer, count, offset));
    record(disk::Operation::Kind::Write, fd, buffer, stored, offset);
    return stored;
}

}  // namespace

// SQLite calls these through the C library; defined in the program, they come first.
extern "C" int fsync(int fd) {
    ++syncs;
    return recordedSync(SYS_fsync, fd);
}

extern "C" int fdatasync(int fd) {
    ++syncs;
    return recordedSync(SYS_fdatasync, fd);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    noteWrite(fd);
    const off_t offset = recordingOn && fd > STDERR_FILENO ? ::lseek(fd, 0, SEEK_CUR) : 0;
    const ssize_t stored = static_cast<ssize_t>(::syscall(SYS_write, fd, buffer, count));
    record(disk::Operation::Kind::Write, fd, buffer, offset < 0 ? -1 : stored, offset);
    return stored;
}

extern "C" int unlink(const char* path) {
    // The folder's name resolved before the file goes, as the recording names files.
    std::string named;
    if (recordingOn) {
        const std::string whole(path);
        const size_t slash = whole.rfind('/');
        char folder[4096];
        const std::string parent = slash == std::string::npos ? "." : whole.substr(0, slash);
        if (::realpath(parent.empty() ? "/" : parent.c_str(), folder)) {
            named = std::string(folder) + "/" +
                    (slash == std::string::npos ? whole : whole.substr(slash + 1));
        }
    }
    const int result = static_cast<int>(::syscall(SYS_unlink, path));
    if (result == 0 && !named.empty()) {
        const std::lock_guard<std::mutex> hold(recordingLock);
        if (recording) {
            recording->push_back(disk::Operation{disk::Operation::Kind::Remove, named, 0, {}});
        }
    }
    return result;
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return recordedWrite(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    return recordedWrite(fd, buffer, count, offset);
}

namespace disk {

Activity counted() {
    return Activity{syncs.load(), writes.load()};
}

void failNextSyncs(int count) {
    syncsToFail = count;
}

Recording::Recording() {
    const std::lock_guard<std::mutex> hold(recordingLock);
    recording = new std::vector<Operation>;
    recordingOn = true;
}

Recording::~Recording() {
    const std::lock_guard<std::mutex> hold(recordingLock);
    recordingOn = false;
    delete recording;
    recording = nullptr;
}

std::vector<Operation> Recording::operations() const {
    const std::lock_guard<std::mutex> hold(recordingLock);
    return *recording;
}

}  // namespace disk
