// SPDX-License-Identifier: MIT
#include "TreeCursor.h"

using namespace platform;

namespace regtool {

namespace {

// A batch is handed over at this many keys, or once its values hold this many bytes: few turns,
// little memory.
constexpr std::size_t kBatchKeys = 4096;
constexpr qsizetype kBatchBytes = 1024 * 1024;

}  // namespace

TreeCursor::TreeCursor(HiveRegistry& hive, RegKey key, int maxDepth, Pace pace)
    : hive_(hive), key_(key), maxDepth_(maxDepth), pace_(pace) {}

TreeCursor::~TreeCursor() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool TreeCursor::handOver(std::deque<TreeEntry>* batch) {
    std::deque<std::deque<TreeEntry>> spent;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.push_back(std::move(*batch));
        batch->clear();
        passTurn_ = false;
        changed_.notify_all();
        changed_.wait(lock, [&] {
            return stopping_ || (pace_ == Pace::TakingTurns ? passTurn_ : ready_.size() < 2);
        });
        if (stopping_) {
            return false;
        }
        spent.swap(spent_);
    }
    return true;  // the spent batches go here, on this thread
}

void TreeCursor::run() {
    std::deque<TreeEntry> batch;
    qsizetype bytes = 0;
    bool tooDeep = false;
    const RegStatus status = hive_.readTree(
        key_, maxDepth_,
        [&](const QString& path, const QList<HiveStoredValue>& values) {
            for (const HiveStoredValue& value : values) {
                bytes += value.value.data.size();
            }
            batch.push_back(TreeEntry{path, values});
            if (batch.size() < kBatchKeys && bytes < kBatchBytes) {
                return kErrorSuccess;
            }
            bytes = 0;
            return handOver(&batch) ? kErrorSuccess : kErrorNoMoreItems;
        },
        &tooDeep);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!batch.empty()) {
        ready_.push_back(std::move(batch));
    }
    status_ = status;
    tooDeep_ = tooDeep;
    ended_ = true;
    changed_.notify_all();
}

const TreeEntry* TreeCursor::next() {
    if (place_ < taken_.size()) {
        return &taken_[place_++];
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!taken_.empty()) {
        spent_.push_back(std::move(taken_));
        taken_.clear();
    }
    place_ = 0;
    if (!thread_.joinable()) {
        passTurn_ = true;
        thread_ = std::thread([this] { run(); });
    } else if (ready_.empty() && !ended_) {
        passTurn_ = true;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
        return nullptr;
    }
    taken_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return taken_.empty() ? nullptr : &taken_[place_++];
}

}  // namespace regtool
