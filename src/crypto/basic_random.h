// SPDX-License-Identifier: GPL-3.0-or-later
// The classic BASIC random-number generator: a 24-bit linear congruential
// state with BASIC's reset-by-negative-argument and seeding rules. The text
// scrambler depends on its exact sequence.
#pragma once

#include <bit>
#include <cstdint>

class BasicRandom {
public:
    static constexpr std::uint32_t kInitialState = 0x50000;

    // The next value in [0, 1). A negative x first resets the state from the
    // bits of x; x == 0 repeats the last value without stepping.
    float next(float x = 1.0f)
    {
        if (x != 0.0f) {
            if (x < 0.0f) {
                const std::uint32_t b = std::bit_cast<std::uint32_t>(x);
                state_ = (b + (b >> 24)) & kMask;
            }
            state_ = (state_ * kMultiplier + kIncrement) & kMask; // uint32 wraparound, then 24 bits
        }
        return static_cast<float>(state_) / 16777216.0f;
    }

    // Mixes the upper half of n's IEEE double pattern into bits 8-23 of the
    // state; the low byte of the state is kept.
    void seed(double n);

    std::uint32_t state() const { return state_; }
    void setState(std::uint32_t state) { state_ = state & kMask; }

private:
    static constexpr std::uint32_t kMask = 0xFFFFFF;
    static constexpr std::uint32_t kMultiplier = 0x43FD43FD;
    static constexpr std::uint32_t kIncrement = 0xC39EC3;

    std::uint32_t state_ = kInitialState;
};
