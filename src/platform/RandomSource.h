// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

// The program's pseudo-random generator: re-seeded from a clock, drawing single-precision
// numbers r with 0 <= r < 1. Tests hand in a source that draws chosen values.
namespace platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void reseedFromClock() = 0;
    virtual float next() = 0;
};

// A SplitMix64 generator. It is re-seeded on every banner tick, so seeding must cost nothing:
// its whole state is the one 64-bit word the clock gives, and its output mixes every bit of
// that word, so clock readings that differ only in their low bits still draw unrelated values.
class ClockSeededRandom final : public RandomSource {
public:
    // clock gives the current time in any unit that changes often (nanoseconds by default).
    explicit ClockSeededRandom(std::function<std::uint64_t()> clock = systemClockNanoseconds);

    void reseedFromClock() override;
    float next() override;

    static std::uint64_t systemClockNanoseconds();

private:
    std::function<std::uint64_t()> clock_;
    std::uint64_t state_ = 0;
};

}  // namespace platform
