// SPDX-License-Identifier: MIT
#include "RandomSource.h"

#include <chrono>

namespace platform {

ClockSeededRandom::ClockSeededRandom(std::function<std::uint64_t()> clock)
    : clock_(std::move(clock)) {
    reseedFromClock();
}

std::uint64_t ClockSeededRandom::systemClockNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

void ClockSeededRandom::reseedFromClock() {
    const std::uint64_t now = clock_();
    std::seed_seq seed{static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32)};
    generator_.seed(seed);
}

float ClockSeededRandom::next() {
    // 24 random bits scaled by 2^-24 fill a float's mantissa exactly, so the result is never
    // rounded up to 1 (as std::generate_canonical may be).
    return static_cast<float>(generator_() >> 8) * (1.0f / 16777216.0f);
}

}  // namespace platform
