// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD into a program under test, this renames one file onto another's name
// just before the program looks at that name for the Nth time, as another program could:
//
//   PACETUNE_SWAP_PATH  the name looked at (as the program spells it)
//   PACETUNE_SWAP_WITH  the file renamed onto it
//   PACETUNE_SWAP_AT    which look (stat, lstat, open or openat of the name) it comes before,
//                       counted from 1
//
// Whether it happened shows afterwards: PACETUNE_SWAP_WITH is gone.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<long> looks{0};

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void before(const char* path) {
    static const char* const watched = getenv("PACETUNE_SWAP_PATH");
    static const char* const with = getenv("PACETUNE_SWAP_WITH");
    static const long at = getenv("PACETUNE_SWAP_AT") ? atol(getenv("PACETUNE_SWAP_AT")) : 0;
    if (!watched || !with || !path || strcmp(path, watched) != 0) {
        return;
    }
    if (++looks == at) {
        rename(with, watched);
    }
}

bool wantsMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

#define PACETUNE_STAT(name, type)                                                 \
    extern "C" int name(const char* path, struct type* info) {                    \
        static const auto next = real<int (*)(const char*, struct type*)>(#name); \
        before(path);                                                             \
        return next(path, info);                                                  \
    }
PACETUNE_STAT(stat, stat)
PACETUNE_STAT(stat64, stat64)
PACETUNE_STAT(lstat, stat)
PACETUNE_STAT(lstat64, stat64)
#undef PACETUNE_STAT

#define PACETUNE_OPEN(name)                                                   \
    extern "C" int name(const char* path, int flags, ...) {                   \
        mode_t mode = 0;                                                      \
        if (wantsMode(flags)) {                                               \
            va_list args;                                                     \
            va_start(args, flags);                                            \
            mode = mode_t(va_arg(args, int));                                 \
            va_end(args);                                                     \
        }                                                                     \
        static const auto next = real<int (*)(const char*, int, ...)>(#name); \
        before(path);                                                         \
        return next(path, flags, mode);                                       \
    }
PACETUNE_OPEN(open)
PACETUNE_OPEN(open64)
#undef PACETUNE_OPEN
