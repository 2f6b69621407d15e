// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the scrambler and the code-page conversion: scrambling twice with the
// same key gives the bytes back and keeps the length; decoding any bytes and
// encoding them again gives the same bytes; any UTF-16 text either encodes to
// one byte per character or is refused with the first character outside the
// code page named; a scrambler that keeps its keystream scrambles as a single
// call does; and any bytes taken as UTF-8 go straight to codes exactly when
// the text made from them encodes, to the same codes.
#include "crypto/ansi_codepage.h"
#include "crypto/scramble.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte splits the input into a key and a text.
    const std::size_t keyLength = std::min<std::size_t>(data[0], size - 1);
    const std::string_view key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::string_view text(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);

    const std::string once = ScrambleBytes(text, key);
    if (once.size() != text.size() || ScrambleBytes(once, key) != text)
        std::abort();

    std::string kept(text);
    TextScrambler(key).apply(kept.data(), kept.size());
    if (kept != once)
        std::abort();

    std::string straight;
    const bool viaBytes = ansi::encodeUtf8(text, straight);
    try {
        const std::string viaText = ansi::encode(QString::fromUtf8(text.data(), qsizetype(text.size())));
        if (!viaBytes || straight != viaText)
            std::abort();
    } catch (const ansi::ConversionError&) {
        if (viaBytes)
            std::abort();
    }

    const QString decoded = ansi::decode(text);
    if (decoded.size() != qsizetype(text.size()) || ansi::encode(decoded) != text)
        std::abort();
    if (ScrambleText(ScrambleText(decoded, ansi::decode(key)), ansi::decode(key)) != decoded)
        std::abort();

    // The same bytes taken as UTF-16 text.
    const QString utf16(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    qsizetype position = -1;
    const auto bad = ansi::firstNonAnsi(utf16, &position);
    try {
        const std::string bytes = ansi::encode(utf16);
        if (bad || bytes.size() != std::size_t(utf16.size()) || ansi::decode(bytes) != utf16)
            std::abort();
    } catch (const ansi::ConversionError& e) {
        if (!bad || e.character() != *bad || e.position() != position)
            std::abort();
    }
    return 0;
}
