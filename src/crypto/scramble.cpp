// SPDX-License-Identifier: GPL-3.0-or-later
// The text scrambler: a key-derived seed for the BASIC generator, then one
// keystream byte per character. The generator is local to each call, so
// calls never influence one another.
#include "crypto/scramble.h"

#include "crypto/ansi_codepage.h"
#include "crypto/basic_random.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// int(r * 256) with r in [0, 1): the product is taken in single precision
// and truncated, as the original arithmetic does.
inline int keystreamByte(float r)
{
    return static_cast<int>(r * 256.0f);
}

// The generator as it stands before the first byte of a text scrambled with
// the key.
BasicRandom keyedGenerator(std::string_view keyBytes)
{
    BasicRandom g;
    g.next(-1.0f);
    g.seed(static_cast<double>(keyBytes.size()));

    // Fold the key into a seed: each code XORed with a generator byte and its
    // position (mod 256).
    std::int64_t acc = 0;
    for (std::size_t i = 1; i <= keyBytes.size(); ++i) {
        const float r = g.next();
        const int c = static_cast<unsigned char>(keyBytes[i - 1]);
        acc += c ^ keystreamByte(r) ^ static_cast<int>(i % 256);
        if (acc > std::numeric_limits<std::int32_t>::max())
            throw std::overflow_error("Scramble key is too long: its seed sum leaves the 32-bit range");
    }

    g.next(-1.0f);
    g.seed(static_cast<double>(acc));
    return g;
}

} // namespace

std::string ScrambleBytes(std::string_view bytes, std::string_view keyBytes)
{
    BasicRandom g = keyedGenerator(keyBytes);
    std::string out(bytes.size(), '\0');
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        const int c = static_cast<unsigned char>(bytes[j]);
        out[j] = static_cast<char>(c ^ keystreamByte(g.next()));
    }
    return out;
}

QString ScrambleText(const QString& text, const QString& key)
{
    const std::string keyBytes = ansi::encode(key);
    const std::string bytes = ansi::encode(text);
    return ansi::decode(ScrambleBytes(bytes, keyBytes));
}

TextScrambler::TextScrambler(std::string_view keyBytes) : keystream_(kKept)
{
    BasicRandom g = keyedGenerator(keyBytes);
    for (unsigned char& k : keystream_)
        k = static_cast<unsigned char>(keystreamByte(g.next()));
    stateAfterKept_ = g.state();
}

void TextScrambler::apply(char* bytes, std::size_t n) const
{
    const std::size_t kept = std::min(n, kKept);
    for (std::size_t j = 0; j < kept; ++j)
        bytes[j] = static_cast<char>(static_cast<unsigned char>(bytes[j]) ^ keystream_[j]);
    if (n <= kKept)
        return;
    BasicRandom g;
    g.setState(stateAfterKept_);
    for (std::size_t j = kKept; j < n; ++j)
        bytes[j] = static_cast<char>(static_cast<unsigned char>(bytes[j]) ^ keystreamByte(g.next()));
}
