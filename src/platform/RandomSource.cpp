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
    state_ = clock_();
}

float ClockSeededRandom::next() {
    state_ += 0x9e3779b97f4a7c15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    // 24 random bits scaled by 2^-24 fill a float's mantissa exactly, so the result is never
    // rounded up to 1.
    return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
}

}  // namespace platform
