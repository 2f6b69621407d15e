// SPDX-License-Identifier: GPL-3.0-or-later
// Seeding of the classic BASIC generator (stepping lives inline in the header
// because the scrambler calls it once per byte).
#include "crypto/basic_random.h"

void BasicRandom::seed(double n)
{
    const std::uint32_t h = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(n) >> 32);
    state_ = ((state_ & 0xFF0000FFu) | (((h & 0xFFFFu) ^ (h >> 16)) << 8)) & kMask;
}
