// SPDX-License-Identifier: MIT
#pragma once

#include "BenchSupport.h"
#include "Options.h"

// The peak memory of pacetune-reg's query, export and import of one value of 100 MB, each
// against three times the value's size and the same command's peak for a value of one byte.
namespace bench {

void addValueMemoryFigures(const Options& options, Table& table);

}  // namespace bench
