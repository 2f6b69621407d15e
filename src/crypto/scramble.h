// SPDX-License-Identifier: GPL-3.0-or-later
// Symmetric text scrambling keyed by a password: each character's code is
// XORed with a keystream from the classic BASIC generator seeded from the
// key, so scrambling twice with the same key gives the text back.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bytes in, bytes out, one for one. Throws std::overflow_error if the key sum
// leaves the signed 32-bit range (only possible for keys of millions of bytes).
std::string ScrambleBytes(std::string_view bytes, std::string_view keyBytes);

// Text and key taken as Windows-1252 codes; the result has exactly as many
// characters as the text. Throws ansi::ConversionError when the text or key
// holds a character outside the code page.
QString ScrambleText(const QString& text, const QString& key);

// Many texts scrambled with one key. The keystream depends on the key alone,
// so its first kKept bytes are made once, when the scrambler is made, and
// kept (16 KiB, whatever the number of texts); a longer text's remainder is
// made afresh each time. Gives exactly what ScrambleBytes gives.
class TextScrambler {
public:
    static constexpr std::size_t kKept = 16 * 1024;

    // Throws as ScrambleBytes does for the key.
    explicit TextScrambler(std::string_view keyBytes);
    // Scrambles (or unscrambles) the n bytes in place.
    void apply(char* bytes, std::size_t n) const;

private:
    std::vector<unsigned char> keystream_;
    std::uint32_t stateAfterKept_ = 0;  // the generator's state after kKept bytes
};
