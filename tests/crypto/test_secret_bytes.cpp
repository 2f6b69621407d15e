// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the wiped buffers for password bytes: wiping zeroes every byte of
// a buffer that is still alive (what is freed cannot be read back), and
// nothing outside it.
#include "crypto/secret_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

TEST(SecretBytes, WipeZeroesExactlyTheBytesGiven)
{
    for (std::size_t size : {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(1000)}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> memory(size + 2, 0xA5);
        secret::wipe(memory.data() + 1, size);
        EXPECT_EQ(memory.front(), 0xA5);
        EXPECT_EQ(memory.back(), 0xA5);
        EXPECT_TRUE(std::all_of(memory.begin() + 1, memory.end() - 1, [](unsigned char b) { return b == 0; }));
    }
    // Nothing to wipe is not an error.
    secret::wipe(nullptr, 0);
}

TEST(SecretBytes, ABufferHoldsItsBytesUntilWiped)
{
    secret::Bytes bytes(11);
    ASSERT_EQ(bytes.size(), 11u);
    std::memcpy(bytes.data(), "Tr0ub4dor&3", 11);
    ASSERT_EQ(bytes.bytes().size(), 11u);
    EXPECT_EQ(std::memcmp(bytes.bytes().data(), "Tr0ub4dor&3", 11), 0);
    bytes.wipe();
    EXPECT_TRUE(std::all_of(bytes.bytes().begin(), bytes.bytes().end(), [](unsigned char b) { return b == 0; }));

    secret::Bytes empty(0);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_TRUE(empty.bytes().empty());
    empty.wipe();
}
