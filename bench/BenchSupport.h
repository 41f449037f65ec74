// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What every figure of the benchmark shares: the rounds' statistics, the table it prints,
// child processes with their own peak memory, and a count of the program's disk syncs.
namespace bench {

// The figures of several rounds: median, and the spread from the lowest to the highest.
struct Rounds {
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    double median() const;
    double min() const;
    double max() const;
    bool empty() const { return values.empty(); }
};

enum class Unit { Seconds, Milliseconds, Bytes, Count, Percent };

// One line of the table: a figure of the program beside its baseline, measured in the same
// run, and the target the ratio (or the figure itself) must meet.
struct Row {
    explicit Row(std::string name) : figure(std::move(name)) {}

    std::string figure;
    Rounds program;
    Rounds baseline;
    Unit unit = Unit::Seconds;
    std::string baselineText;  // when the baseline is a number that was not measured
    std::string target = "-";  // "-" when the row is context only
    // Whether the target is met; empty for a row that has none.
    std::function<bool(const Row&)> met;
    std::string note;

    // The program's median over the baseline's; NaN without a baseline.
    double ratio() const;
    // The highest ratio of one round's program figure to the same round's baseline; with a
    // baseline that was not measured round by round, the highest program figure over it.
    double worstRatio() const;
};

// A target counts only when it holds in the worst round, and there are at least this many.
inline constexpr std::size_t kRoundsForATarget = 3;

// Targets met when the ratio, or the program's figure, is at most limit in every round.
std::function<bool(const Row&)> ratioAtMost(double limit);
std::function<bool(const Row&)> everyRoundAtMost(double limit);

class Table {
public:
    void add(Row row);
    // A Markdown table: figure, program, baseline, ratio, worst round, target, met.
    std::string markdown() const;
    int metCount() const;
    int targetCount() const;

private:
    std::vector<Row> rows_;
};

std::string formatValue(double value, Unit unit);

// Seconds on the monotonic clock, the same clock the start-up trace prints.
double monotonicSeconds();
std::int64_t monotonicMicroseconds();

// Calls of fsync and fdatasync made by this process since it started.
std::uint64_t syncCount();
// Calls of write, pwrite and pwrite64 made while countWrites(true) is in force, to files other
// than standard output and error and SQLite's shared-memory index (a -shm file).
std::uint64_t writeCount();
void countWrites(bool on);

// The load average over 1, 5 and 15 minutes, as /proc/loadavg gives it: "3.12 2.80 2.41".
std::string loadAverage();
// "worst of N interleaved rounds R×; load … before, load … after": the note of a row whose
// target holds in its worst round, with the load averages read before and after its rounds.
std::string worstRoundNote(const Row& row, const std::string& loadBefore,
                           const std::string& loadAfter);

// A child process with its standard error on a pipe that can be read line by line.
class Child {
public:
    // argv[0] is the program's path; env entries are "NAME=value" added to this process's own.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          bool readStderr = true);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }
    // When the child was started, in seconds on the monotonic clock.
    double startedAt() const { return startedAt_; }
    // The next line of standard error that contains text, or "" when none came in time.
    std::string waitForLine(const std::string& text, double timeoutSeconds);
    // Waits for the end (killing the child first when kill is set); returns the exit status.
    int finish(bool kill);
    // The peak resident memory of the child in bytes, known once it has finished.
    double peakBytes() const { return peakBytes_; }

private:
    int pid_ = -1;
    int errFd_ = -1;
    double startedAt_ = 0;
    double peakBytes_ = 0;
    std::string buffer_;
    bool finished_ = false;
};

// CPU seconds (user and system) a process has used, from /proc/PID/schedstat or /proc/PID/stat.
double processCpuSeconds(int pid);
// The peak resident memory of a running process in bytes, from /proc/PID/status.
double processPeakBytes(int pid);

// A virtual X server of the benchmark's own, for the figures on a real window system.
class VirtualScreen {
public:
    VirtualScreen();
    const std::string& display() const { return display_; }
    int pid() const { return server_.pid(); }

private:
    Child server_;
    std::string display_;
};

// CPU seconds that every thread of a process has used, from /proc/PID/task/*/schedstat.
double allThreadsCpuSeconds(int pid);

// A fresh folder under parent, removed with everything in it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& parent);
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace bench
