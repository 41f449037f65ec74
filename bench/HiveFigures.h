// SPDX-License-Identifier: MIT
#pragma once

#include "BenchSupport.h"
#include "Options.h"

#include <string>

// The registry hive through the program's own code: the save, opening hives of growing size,
// listing keys with many sub-keys, and pacetune-reg's import against direct inserts.
namespace bench {

void addHiveFigures(const Options& options, Table& table);

// The import's baseline, run as a child process so that its peak memory is its own: inserts
// the rows of a keys-key import straight into a fresh file with the hive's tables.
int runDirectInsert(const std::string& path, long keys);

}  // namespace bench
