// SPDX-License-Identifier: MIT
#pragma once

#include "BenchSupport.h"
#include "Options.h"

#include <string>

// pacetune-reg's save, restore and compare /s of a 10⁶-key tree against SQLite copying the same
// rows itself, and the peak memory of save, restore, compare and copy on trees of two sizes and
// on one large value.
namespace bench {

void addTreeFileFigures(const Options& options, Table& table);

// The save's baseline, run as a child process: SQLite copies the keys below Bench in source, with
// their values, into a new file target with the hive's tables, in one transaction.
int runSubtreeInsert(const std::string& source, const std::string& target);

}  // namespace bench
