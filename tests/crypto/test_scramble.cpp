// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the text scrambler: known keystream values, symmetry for every
// code, the prefix property, code-page checks and the key-sum guard.
#include "crypto/ansi_codepage.h"
#include "crypto/scramble.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<int> codes(const QString& text)
{
    std::vector<int> out;
    for (QChar ch : text)
        out.push_back(*ansi::fromUnicode(ch.unicode()));
    return out;
}

std::string hexBytes(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

QString allCodesText()
{
    std::string bytes(256, '\0');
    for (int c = 0; c < 256; ++c)
        bytes[c] = static_cast<char>(c);
    return ansi::decode(bytes);
}

} // namespace

TEST(Scramble, KeystreamForKnownKeys)
{
    // Scrambling zero bytes reveals the keystream itself.
    const std::pair<QString, std::string> cases[] = {
        {QStringLiteral("OvlnaRvvpt"), "17 B3 FA C3 BA 52 BF C8"},
        {QString(), "55 52 16 89 21 F7 4B BE"},
        {QStringLiteral("é€"), "78 9D 18 D7 39 A3 6A F4"},
        {QStringLiteral("Scrivlo"), "6B 16 AF 04 D6 60 78 FF"},
    };
    for (const auto& [key, keystream] : cases)
        EXPECT_EQ(hexBytes(ScrambleBytes(std::string(8, '\0'), ansi::encode(key))), keystream)
            << key.toStdString();
}

TEST(Scramble, HelloWithAKnownKey)
{
    const QString scrambled = ScrambleText(QStringLiteral("Hello"), QStringLiteral("OvlnaRvvpt"));
    EXPECT_EQ(codes(scrambled), (std::vector<int>{0x5F, 0xD6, 0x96, 0xAF, 0xD5}));
}

TEST(Scramble, TwiceGivesTheTextBackForEveryCode)
{
    const QString all = allCodesText();
    const QString texts[] = {all, all + all, QStringLiteral("Line one\r\nLine two\r\n"), QString::fromUtf16(u"\0\0x", 3)};
    const QString keys[] = {QStringLiteral("OvlnaRvvpt"), QString(), QStringLiteral("€Ÿ\u0081"), QStringLiteral("k")};
    for (const QString& key : keys) {
        for (const QString& text : texts) {
            const QString once = ScrambleText(text, key);
            EXPECT_EQ(once.size(), text.size());
            EXPECT_NE(once, text);
            EXPECT_EQ(ScrambleText(once, key), text) << key.toStdString();
        }
    }
}

TEST(Scramble, EmptyTextStaysEmpty)
{
    EXPECT_EQ(ScrambleText(QString(), QStringLiteral("key")), QString());
    EXPECT_TRUE(ScrambleBytes({}, "key").empty());
}

TEST(Scramble, TextsSharingAPrefixShareItsScrambledForm)
{
    const QString key = QStringLiteral("prefix key");
    const QString a = ScrambleText(QStringLiteral("Dear diary, today"), key);
    const QString b = ScrambleText(QStringLiteral("Dear diary, yesterday"), key);
    const qsizetype shared = QStringLiteral("Dear diary, ").size();
    EXPECT_EQ(a.left(shared), b.left(shared));
    EXPECT_NE(a.at(shared), b.at(shared));
}

TEST(Scramble, DifferentKeysGiveDifferentResults)
{
    const QString text = QStringLiteral("The same entry text");
    EXPECT_NE(ScrambleText(text, QStringLiteral("OvlnaRvvpt")), ScrambleText(text, QStringLiteral("OvlnaRvvpu")));
}

TEST(Scramble, CharacterEqualToItsKeystreamByteBecomesCodeZero)
{
    // The keystream for this key starts 17 B3: those codes at those places
    // scramble to code 0, and code 0 scrambles back.
    const QString key = QStringLiteral("OvlnaRvvpt");
    const QString text = ansi::decode(std::string("\x17\xB3", 2));
    const QString scrambled = ScrambleText(text, key);
    EXPECT_EQ(scrambled, QString::fromUtf16(u"\0\0", 2));
    EXPECT_EQ(ScrambleText(scrambled, key), text);
}

TEST(Scramble, CharactersOutsideTheCodePageAreRefused)
{
    EXPECT_THROW(ScrambleText(QStringLiteral("Ωmega"), QStringLiteral("key")), ansi::ConversionError);
    EXPECT_THROW(ScrambleText(QStringLiteral("text"), QStringLiteral("k😀y")), ansi::ConversionError);
}

TEST(Scramble, KeySumBeyondThirtyTwoBitsIsRefused)
{
    // Each key byte adds 0..255 to the sum (about 127 on average), so 40
    // million bytes take it far past 2^31 - 1.
    const std::string hugeKey(40'000'000, '\xFF');
    EXPECT_THROW(ScrambleBytes("x", hugeKey), std::overflow_error);
    EXPECT_THROW(TextScrambler{hugeKey}, std::overflow_error);
}

// The scrambler of many texts keeps the keystream's first bytes: every length,
// below, at and beyond what it keeps, scrambles exactly as a single call does,
// and twice gives the bytes back.
TEST(Scramble, AKeptKeystreamScramblesExactlyAsASingleCall)
{
    const std::string key = "OvlnaRvvpt";
    const TextScrambler scrambler(key);
    const std::size_t kept = TextScrambler::kKept;
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(2000), kept - 1, kept, kept + 1, kept + 4097}) {
        SCOPED_TRACE(n);
        std::string bytes(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>((i * 131 + 7) % 256);
        std::string scrambled = bytes;
        scrambler.apply(scrambled.data(), scrambled.size());
        EXPECT_EQ(scrambled, ScrambleBytes(bytes, key));
        scrambler.apply(scrambled.data(), scrambled.size());
        EXPECT_EQ(scrambled, bytes);
    }
}
