// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <random>

// The program's pseudo-random generator: re-seeded from a clock, drawing single-precision
// numbers r with 0 <= r < 1. Tests hand in a source that draws chosen values.
namespace platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void reseedFromClock() = 0;
    virtual float next() = 0;
};

class ClockSeededRandom final : public RandomSource {
public:
    // clock gives the current time in any unit that changes often (nanoseconds by default).
    explicit ClockSeededRandom(std::function<std::uint64_t()> clock = systemClockNanoseconds);

    void reseedFromClock() override;
    float next() override;

    static std::uint64_t systemClockNanoseconds();

private:
    std::function<std::uint64_t()> clock_;
    std::mt19937 generator_;
};

}  // namespace platform
