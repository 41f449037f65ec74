// SPDX-License-Identifier: MIT
#include "BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::atomic<std::uint64_t> syncs{0};
std::atomic<std::uint64_t> writes{0};

std::atomic<bool> countingWrites{false};

void noteWrite(int fd) {
    if (fd <= STDERR_FILENO || !countingWrites) {
        return;
    }
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    const std::string name = size > 0 ? std::string(target, std::size_t(size)) : std::string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, "-shm") != 0) {
        ++writes;
    }
}

}  // namespace

// SQLite calls these through the C library; defining them in the executable puts this count in
// front of every sync that the hive makes in this process.
extern "C" int fsync(int fd) {
    ++syncs;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    ++syncs;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    noteWrite(fd);
    return static_cast<ssize_t>(::syscall(SYS_write, fd, buffer, count));
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    noteWrite(fd);
    return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buffer, count, offset));
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    noteWrite(fd);
    return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buffer, count, offset));
}

namespace bench {

std::uint64_t syncCount() {
    return syncs.load();
}

std::uint64_t writeCount() {
    return writes.load();
}

void countWrites(bool on) {
    countingWrites = on;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    std::string five;
    std::string fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string worstRoundNote(const Row& row, const std::string& loadBefore,
                           const std::string& loadAfter) {
    char text[160];
    std::snprintf(
        text, sizeof text, "worst of %zu interleaved rounds %.2f×; load %s before, load %s after",
        row.program.values.size(), row.worstRatio(), loadBefore.c_str(), loadAfter.c_str());
    return text;
}

namespace {

std::vector<double> sorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

double Rounds::median() const {
    if (values.empty()) {
        return NAN;
    }
    const std::vector<double> s = sorted(values);
    const std::size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

double Rounds::min() const {
    return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}

double Rounds::max() const {
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

std::string formatValue(double value, Unit unit) {
    char text[64];
    if (std::isnan(value)) {
        return "-";
    }
    switch (unit) {
        case Unit::Seconds:
            if (value >= 1) {
                std::snprintf(text, sizeof text, "%.2f s", value);
            } else if (value >= 1e-3) {
                std::snprintf(text, sizeof text, "%.2f ms", value * 1e3);
            } else {
                std::snprintf(text, sizeof text, "%.2f µs", value * 1e6);
            }
            break;
        case Unit::Milliseconds:  // a time in seconds, always shown in milliseconds
            std::snprintf(text, sizeof text, "%.1f ms", value * 1e3);
            break;
        case Unit::Bytes:
            std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
            break;
        case Unit::Count:
            std::snprintf(text, sizeof text, value == std::floor(value) ? "%.0f" : "%.1f", value);
            break;
        case Unit::Percent:
            std::snprintf(text, sizeof text, "%.3f %%", value);
            break;
    }
    return text;
}

namespace {

std::string formatRounds(const Rounds& rounds, Unit unit) {
    if (rounds.empty()) {
        return "-";
    }
    std::string text = formatValue(rounds.median(), unit);
    if (rounds.values.size() > 1) {
        text +=
            " (" + formatValue(rounds.min(), unit) + " – " + formatValue(rounds.max(), unit) + ")";
    }
    return text;
}

}  // namespace

double Row::ratio() const {
    const double base = baseline.median();
    return baseline.empty() || !(base > 0) ? NAN : program.median() / base;
}

double Row::worstRatio() const {
    if (baseline.empty()) {
        return NAN;
    }
    if (baseline.values.size() != program.values.size()) {
        const double base = baseline.min();
        return base > 0 ? program.max() / base : NAN;
    }
    double worst = 0;
    for (std::size_t i = 0; i < program.values.size(); ++i) {
        if (!(baseline.values[i] > 0)) {
            return NAN;
        }
        worst = std::max(worst, program.values[i] / baseline.values[i]);
    }
    return worst;
}

std::function<bool(const Row&)> ratioAtMost(double limit) {
    return [limit](const Row& row) {
        return row.program.values.size() >= kRoundsForATarget && row.worstRatio() <= limit;
    };
}

std::function<bool(const Row&)> everyRoundAtMost(double limit) {
    return [limit](const Row& row) {
        return row.program.values.size() >= kRoundsForATarget && row.program.max() <= limit;
    };
}

void Table::add(Row row) {
    rows_.push_back(std::move(row));
}

std::string Table::markdown() const {
    std::ostringstream out;
    out << "| figure | program | baseline | ratio | worst round | target | met |\n"
        << "|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows_) {
        const double ratio = row.ratio();
        char ratioText[32] = "-";
        if (!std::isnan(ratio)) {
            std::snprintf(ratioText, sizeof ratioText, "%.2f×", ratio);
        }
        const double worst = row.worstRatio();
        char worstText[32] = "-";
        if (!std::isnan(worst) && row.program.values.size() > 1) {
            std::snprintf(worstText, sizeof worstText, "%.2f×", worst);
        }
        std::string met = "-";
        if (row.met) {
            met = row.met(row) ? "yes" : "**not met**";
        }
        std::string figure = row.figure;
        if (!row.note.empty()) {
            figure += " (" + row.note + ")";
        }
        out << "| " << figure << " | " << formatRounds(row.program, row.unit) << " | "
            << (row.baselineText.empty() ? formatRounds(row.baseline, row.unit) : row.baselineText)
            << " | " << ratioText << " | " << worstText << " | " << row.target << " | " << met
            << " |\n";
    }
    return out.str();
}

int Table::targetCount() const {
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return bool(row.met); }));
}

int Table::metCount() const {
    int met = 0;
    for (const Row& row : rows_) {
        if (!row.met) {
            continue;
        }
        met += row.met(row) ? 1 : 0;
    }
    return met;
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t monotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             bool readStderr) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    for (const std::string& added : env) {
        const std::string name = added.substr(0, added.find('=') + 1);
        environment.erase(
            std::remove_if(environment.begin(), environment.end(),
                           [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
            environment.end());
        environment.push_back(added);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (readStderr) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    startedAt_ = monotonicSeconds();
    const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (readStderr) {
        ::close(pipeFds[1]);
        errFd_ = pipeFds[0];
    }
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
}

Child::~Child() {
    if (!finished_) {
        finish(true);
    }
    if (errFd_ >= 0) {
        ::close(errFd_);
    }
}

std::string Child::waitForLine(const std::string& text, double timeoutSeconds) {
    const double deadline = monotonicSeconds() + timeoutSeconds;
    for (;;) {
        std::size_t end;
        while ((end = buffer_.find('\n')) != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (line.find(text) != std::string::npos) {
                return line;
            }
        }
        const double left = deadline - monotonicSeconds();
        if (left <= 0 || errFd_ < 0) {
            return "";
        }
        pollfd fd{errFd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left * 1000) + 1) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::read(errFd_, chunk, sizeof chunk);
        if (got <= 0) {
            return "";
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

int Child::finish(bool kill) {
    if (finished_) {
        return 0;
    }
    if (kill) {
        ::kill(pid_, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    finished_ = true;
    peakBytes_ = static_cast<double>(usage.ru_maxrss) * 1024;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double processCpuSeconds(int pid) {
    // The scheduler's count in nanoseconds, where the kernel keeps one; /proc/PID/stat counts
    // in clock ticks of 10 ms, too coarse for a program that mostly sleeps.
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    if (schedstat >> nanoseconds) {
        return nanoseconds / 1e9;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    const std::size_t close = content.rfind(')');
    if (close == std::string::npos) {
        return NAN;
    }
    std::istringstream fields(content.substr(close + 2));
    std::string field;
    double user = 0;
    double system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            user = std::stod(field);
        } else if (i == 15) {
            system = std::stod(field);
            break;
        }
    }
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double processPeakBytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) * 1024;
        }
    }
    return NAN;
}

VirtualScreen::VirtualScreen()
    : server_(
          {"/usr/bin/Xvfb", "-displayfd", "2", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
          {}) {
    // Xvfb writes the display number it chose to the given descriptor, among its messages.
    const double deadline = monotonicSeconds() + 20;
    while (display_.empty() && monotonicSeconds() < deadline) {
        const std::string line = server_.waitForLine("", deadline - monotonicSeconds());
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
            line.find_first_not_of("0123456789") == std::string::npos) {
            display_ = ":" + line;
        }
    }
    if (display_.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
}

double allThreadsCpuSeconds(int pid) {
    double nanoseconds = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double taskNanoseconds = 0;
        if (schedstat >> taskNanoseconds) {
            nanoseconds += taskNanoseconds;
        }
    }
    return nanoseconds / 1e9;
}

TempFolder::TempFolder(const std::string& parent) {
    std::string pattern = parent + "/pacetune-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a folder in " + parent + ": " + std::strerror(errno));
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace bench
