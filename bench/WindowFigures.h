// SPDX-License-Identifier: MIT
#pragma once

#include "BenchSupport.h"
#include "Options.h"

// The main window in this process, on Qt's offscreen platform: the banner tick against the
// four setPixmap calls it makes, and a keystroke in the MTU box against one in a bare box.
namespace bench {

void addWindowFigures(const Options& options, Table& table);

}  // namespace bench
