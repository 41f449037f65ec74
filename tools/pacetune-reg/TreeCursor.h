// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/HiveRegistry.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A key's tree read by the hive's one ordered pass (HiveRegistry::readTree), handed out key by
// key on demand, so that a tree can be written elsewhere, or two trees walked side by side, while
// no tree is held whole. The pass runs on a thread of its own and hands over batches of keys.
// Taking turns, the pass reads only while the caller waits for the next batch, so that the
// caller may use the same hive between batches (compare's two trees); reading ahead, the pass
// runs while the caller works, one batch ahead at most, and the caller leaves that hive alone
// until the cursor is gone (save and restore, which write into another hive). Inside a
// snapshot of the hive, the pass reads its state.
namespace regtool {

struct TreeEntry {
    QString path;  // below the top key, empty for the top key itself
    QList<platform::HiveStoredValue> values;
};

class TreeCursor {
public:
    enum class Pace { TakingTurns, ReadingAhead };

    TreeCursor(platform::HiveRegistry& hive, platform::RegKey key, int maxDepth, Pace pace);
    // Ends a pass that is still running.
    ~TreeCursor();
    TreeCursor(const TreeCursor&) = delete;
    TreeCursor& operator=(const TreeCursor&) = delete;

    // The next key of the pass, valid until the next call; null at its end, or when the pass
    // failed (status() tells why).
    const TreeEntry* next();
    platform::RegStatus status() const { return status_; }
    bool tooDeep() const { return tooDeep_; }

private:
    void run();
    // On the pass's thread: hands the batch over and waits until the pass may go on; false when
    // the caller is done.
    bool handOver(std::deque<TreeEntry>* batch);

    platform::HiveRegistry& hive_;
    const platform::RegKey key_;
    const int maxDepth_;
    const Pace pace_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: the batches handed over, whether the pass may read (taking turns),
    // and whether it ended or is to stop.
    std::deque<std::deque<TreeEntry>> ready_;
    // Batches the caller is done with, freed by the pass: memory is given back by the thread
    // that took it, which costs far less than between threads.
    std::deque<std::deque<TreeEntry>> spent_;
    bool passTurn_ = false;
    bool ended_ = false;
    bool stopping_ = false;
    // The caller's own: the batch it reads, and the place in it.
    std::deque<TreeEntry> taken_;
    std::size_t place_ = 0;
    platform::RegStatus status_ = platform::kErrorSuccess;
    bool tooDeep_ = false;
};

}  // namespace regtool
