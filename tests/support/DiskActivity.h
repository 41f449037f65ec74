// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Counts the disk syncs (fsync, fdatasync) and writes (write, pwrite, pwrite64) that this
// process makes through the C library, as SQLite makes them. DiskActivity.cpp defines those
// functions in the test program itself, in front of the C library's, so it must be one of the
// test's own source files, not part of a library.
namespace disk {

struct Activity {
    std::uint64_t syncs = 0;
    std::uint64_t writes = 0;  // calls that wrote to a file other than standard output or error
};

// What was counted since the process started.
Activity counted();

// Makes the next count syncs of a file or folder fail with EIO, as a failing disk does; they
// are counted all the same.
void failNextSyncs(int count);

// What the scope's body did to the disk.
class ActivityScope {
public:
    ActivityScope() : start_(counted()) {}
    Activity sinceStart() const {
        const Activity now = counted();
        return Activity{now.syncs - start_.syncs, now.writes - start_.writes};
    }

private:
    Activity start_;
};

// One write, sync or removal as the process made it: the file's path (for a sync of a folder,
// the folder's), and for a write where and what.
struct Operation {
    enum class Kind { Write, Sync, Remove };
    Kind kind = Kind::Write;
    std::string path;
    std::int64_t offset = 0;
    std::string bytes;
};

// While one lives, every write (its bytes as stored), every sync of a file or folder and every
// removal of a file is kept, in the order made; one at a time.
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    std::vector<Operation> operations() const;
};

}  // namespace disk
