// SPDX-License-Identifier: MIT
#pragma once

#include "BenchSupport.h"
#include "Options.h"

// The real program as a child process beside a bare window program of our own: the start-up
// to the splash's first paint and the hand-over, offscreen and on Xvfb, then a minute of idling.
namespace bench {

void addStartFigures(const Options& options, Table& table);
void addIdleFigures(const Options& options, Table& table);

}  // namespace bench
