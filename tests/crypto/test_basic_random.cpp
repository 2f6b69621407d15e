// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the classic BASIC generator: its sequence, the reset by a negative
// argument, repeating with zero, and seeding.
#include "crypto/basic_random.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(BasicRandom, FirstValuesFromTheStartingState)
{
    BasicRandom g;
    EXPECT_EQ(g.state(), 0x50000u);
    const float expected[] = {0.7055475f, 0.533424f, 0.5795186f};
    for (float value : expected)
        EXPECT_NEAR(g.next(), value, 5e-8f);
}

TEST(BasicRandom, NegativeArgumentResetsFromItsBits)
{
    // -1.0f is 0xBF800000: the state becomes 0x8000BF and then steps once,
    // whatever came before.
    for (std::uint32_t before : {0x50000u, 0u, 0xFFFFFFu, 0x123456u}) {
        BasicRandom g;
        g.setState(before);
        const float value = g.next(-1.0f);
        EXPECT_EQ(g.state(), 0x395886u) << std::hex << before;
        EXPECT_EQ(value, static_cast<float>(0x395886) / 16777216.0f);
    }
    // A different negative number gives a different reset state.
    BasicRandom a, b;
    a.next(-1.0f);
    b.next(-2.0f);
    EXPECT_NE(a.state(), b.state());
}

TEST(BasicRandom, ZeroRepeatsTheLastValue)
{
    BasicRandom g;
    const float first = g.next();
    const std::uint32_t state = g.state();
    EXPECT_EQ(g.next(0.0f), first);
    EXPECT_EQ(g.state(), state);
    EXPECT_NE(g.next(), first);
}

TEST(BasicRandom, SeedMixesTheUpperBitsAndKeepsTheLowByte)
{
    struct Case {
        double n;
        std::uint32_t expected; // from state 0xABCDEF
    };
    const Case cases[] = {
        {10.0, 0x4024EFu},   // upper half 0x40240000
        {7.0, 0x401CEFu},    // upper half 0x401C0000
        {0.0, 0x0000EFu},
        {-1.5, 0xBFF8EFu},   // upper half 0xBFF80000
        {3.14159, 0x61F0EFu},
        {1e300, 0x9A0BEFu},
    };
    for (const auto& c : cases) {
        BasicRandom g;
        g.setState(0xABCDEF);
        g.seed(c.n);
        EXPECT_EQ(g.state(), c.expected) << c.n;
    }
}

TEST(BasicRandom, StateIsTwentyFourBits)
{
    BasicRandom g;
    g.setState(0xFF123456u);
    EXPECT_EQ(g.state(), 0x123456u);
    for (int i = 0; i < 1000; ++i) {
        const float r = g.next();
        ASSERT_LT(g.state(), 1u << 24);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}
