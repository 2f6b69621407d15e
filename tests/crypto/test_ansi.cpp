// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the Windows-1252 code page: the table, character checks, messages,
// strict encoding and case mapping.
#include "crypto/ansi_codepage.h"

#include <QChar>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Returns a 256-byte string in which byte i holds code i, from 0x00 to 0xFF in order. The
// whole-page tests feed it to decode and encode together, so a single call covers every code,
// including the NUL at the start.
std::string allCodes()
{
    std::string bytes(256, '\0');
    for (int c = 0; c < 256; ++c)
        bytes[c] = static_cast<char>(c);
    return bytes;
}

// The system's own Windows-1252 decoder: Windows's (Qt built without ICU
// has none there, which is why the program keeps a table of its own), else
// Qt's.
QString systemWindows1252(const std::string& bytes)
{
#ifdef _WIN32
    std::wstring wide(bytes.size(), L'\0');
    // Code page 1252 maps each single byte to exactly one UTF-16 unit, so the count of units
    // written must equal the count of bytes. The check fails if any byte is dropped or merged.
    const int n = MultiByteToWideChar(1252, 0, bytes.data(), int(bytes.size()), wide.data(), int(wide.size()));
    EXPECT_EQ(n, int(bytes.size()));
    return QString::fromWCharArray(wide.data(), n);
#else
    // On other systems, Qt's named decoder is the independent table. isValid is checked first, so
    // a Qt without this codec shows up as a failure here rather than as a wrong decoding later.
    QStringDecoder decoder("windows-1252");
    EXPECT_TRUE(decoder.isValid());
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
#endif
}

} // namespace

TEST(AnsiCodePage, OtherRowsAreLatin1)
{
    // Every code outside 0x80-0x9F must decode to the character with the same number. For example,
    // 0xE9 gives U+00E9 (é). The skipped row holds the typographic characters, which are checked
    // elsewhere.
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x80 && c < 0xA0)
            continue;
        EXPECT_EQ(ansi::toUnicode(static_cast<unsigned char>(c)), static_cast<char16_t>(c)) << "code " << c;
    }
}

// The table checked against an independent one: the system's own decoder,
// for every code (the 0x80-0x9F row of typographic characters included).
TEST(AnsiCodePage, AgreesWithTheSystemWindows1252Decoder)
{
    // Comparing the whole 256-character string at once also checks length and order. A table that
    // is shifted by one entry fails here even if each of its values is plausible.
    const std::string bytes = allCodes();
    EXPECT_EQ(ansi::decode(bytes), systemWindows1252(bytes));
}

TEST(AnsiCodePage, EveryCodeRoundTrips)
{
    // Decoding a code and then encoding the result must give the same code back, for each of the
    // 256 codes. fromUnicode returns an optional, so a missing reverse entry shows up as no value,
    // not as a wrong byte.
    for (int c = 0; c < 256; ++c) {
        const auto back = ansi::fromUnicode(ansi::toUnicode(static_cast<unsigned char>(c)));
        ASSERT_TRUE(back.has_value()) << "code " << c;
        EXPECT_EQ(*back, c);
    }
    const std::string bytes = allCodes();
    const QString text = ansi::decode(bytes);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(ansi::encode(text), bytes);
}

TEST(AnsiCodePage, UnassignedCodesKeepTheirOwnNumber)
{
    // These five codes have no character of their own in the page. Each is carried through as the
    // control character with the same number in both directions, which keeps the round trip whole.
    for (unsigned char c : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(ansi::toUnicode(c), static_cast<char16_t>(c));
        EXPECT_EQ(ansi::fromUnicode(c), c);
    }
}

TEST(AnsiCodePage, CharactersWithoutACode)
{
    // U+0080 has no code: 0x80 is the euro sign.
    const char32_t outside[] = {0x0080, 0x009F, 0x0100, 0x03A9, 0x20AD, 0xD800, 0xDC00,
                                0xFFFD, 0x1F600, 0x110000};
    // None of these may get a code. U+0080 and U+009F are outside because the page gives those
    // bytes to € and Ÿ. The list also holds surrogates, a character from beyond the BMP, and
    // 0x110000, which is past the end of Unicode.
    for (char32_t ch : outside)
        EXPECT_FALSE(ansi::fromUnicode(ch).has_value()) << std::hex << static_cast<unsigned>(ch);
    EXPECT_EQ(ansi::fromUnicode(U'€'), 0x80);
    EXPECT_EQ(ansi::fromUnicode(U'Ÿ'), 0x9F);
}

// One expected answer for firstNonAnsi, or for a refused encode: character is empty when the text
// has no stray character, and position is an index in UTF-16 units, not in characters.
struct NonAnsiCase {
    QString text;
    std::optional<char32_t> character;
    qsizetype position;
};

TEST(AnsiCodePage, FirstNonAnsiFindsWholeCharacters)
{
    const QChar loneHigh(char16_t(0xD83D));
    const QChar loneLow(char16_t(0xDE00));
    // A pair such as the one for 😀 is reported as one whole character at the index of its first
    // unit: "ab😀Ω" gives U+1F600 at 2, not Ω. A lone high or low surrogate is reported as itself,
    // including when it is the last unit of the text.
    const NonAnsiCase cases[] = {
        {QString(), std::nullopt, -1},
        {QStringLiteral("Plain text, accents éàü and € ™ …"), std::nullopt, -1},
        {QString::fromUtf16(u"x\u0081\u009D"), std::nullopt, -1},
        {QStringLiteral("aΩb"), U'Ω', 1},
        {QStringLiteral("é€Ω—"), U'Ω', 2},
        {QStringLiteral("ab😀Ω"), U'\U0001F600', 2},
        {QString::fromUtf16(u"\u0080"), 0x80, 0},
        {QStringLiteral("a") + loneHigh + QStringLiteral("b"), 0xD83D, 1},
        {QStringLiteral("ab") + loneLow, 0xDE00, 2},
        {QStringLiteral("ab") + loneHigh, 0xD83D, 2},
    };
    for (const auto& c : cases) {
        // position is set to -1 before each call. For texts without a stray character, the test
        // therefore passes whether the call writes -1 or leaves the value untouched.
        qsizetype position = -1;
        EXPECT_EQ(ansi::firstNonAnsi(c.text, &position), c.character) << c.text.toStdString();
        EXPECT_EQ(position, c.position) << c.text.toStdString();
    }
}

TEST(AnsiCodePage, DescribeCharacterShowsCharacterAndNumber)
{
    // The expected form is the character in double quotes, then U+ and its number in uppercase
    // hexadecimal, padded to at least four digits: A gives U+0041, while 😀 takes five digits,
    // U+1F600.
    const std::pair<char32_t, QString> cases[] = {
        {U'Ω', QStringLiteral("\"Ω\" (U+03A9)")},
        {U'A', QStringLiteral("\"A\" (U+0041)")},
        {U'é', QStringLiteral("\"é\" (U+00E9)")},
        {U'\U0001F600', QStringLiteral("\"😀\" (U+1F600)")},
        {U'\u20AC', QStringLiteral("\"€\" (U+20AC)")},
    };
    for (const auto& [ch, text] : cases)
        EXPECT_EQ(ansi::describeCharacter(ch), text);
}

TEST(AnsiCodePage, EncodeGivesOneBytePerCharacter)
{
    // Each character becomes exactly one byte. "Aé€Ÿ\r\n" gives 0x41, 0xE9, 0x80, 0x9F, 0x0D,
    // 0x0A, with no line-ending change.
    EXPECT_EQ(ansi::encode(QStringLiteral("Aé€Ÿ\r\n")), std::string("A\xE9\x80\x9F\r\n"));
    // An embedded NUL is a character like any other and must come out as one zero byte, not end
    // the text.
    EXPECT_EQ(ansi::encode(QString(QChar(u'\0'))), std::string(1, '\0'));
    EXPECT_EQ(ansi::decode(std::string("\x80\xE9\x9F")), QStringLiteral("€éŸ"));
    EXPECT_TRUE(ansi::encode(QString()).empty());
}

TEST(AnsiCodePage, EncodeRefusesCharactersOutsideThePage)
{
    const NonAnsiCase cases[] = {
        {QStringLiteral("aΩ"), U'Ω', 1},
        {QStringLiteral("x?😀"), U'\U0001F600', 2},
        {QStringLiteral("ééé") + QChar(char16_t(0xDC00)), 0xDC00, 3},
    };
    for (const auto& c : cases) {
        // Each case must throw ConversionError. If no exception is thrown, ADD_FAILURE reports the
        // bytes that were produced. The position follows UTF-16 units, so in "x?😀" the emoji is at
        // 2, and a lone low surrogate after "ééé" is at 3.
        try {
            const std::string bytes = ansi::encode(c.text);
            ADD_FAILURE() << "encoded to " << bytes << " instead of refusing";
        } catch (const ansi::ConversionError& e) {
            EXPECT_EQ(e.character(), *c.character);
            EXPECT_EQ(e.position(), c.position);
            const std::string message = e.what();
            // The message must contain the exact describeCharacter text for the refused character,
            // so the user sees the same form that the describe tests pin down.
            EXPECT_NE(message.find(ansi::describeCharacter(*c.character).toStdString()), std::string::npos) << message;
        }
    }
}

TEST(AnsiCodePage, CaseMappingStaysInsideThePage)
{
    struct Pair {
        char32_t upper;
        char32_t lower;
    };
    // The pairs include letters whose two forms sit in different rows: Š/š are in the 0x80 row,
    // and Ÿ is in the 0x80 row while ÿ is at 0xFF. Each pair is checked in both directions, and
    // each form is checked to stay fixed under its own case.
    const Pair pairs[] = {
        {U'A', U'a'}, {U'Z', U'z'}, {U'É', U'é'}, {U'À', U'à'}, {U'Þ', U'þ'}, {U'Ø', U'ø'},
        {U'Š', U'š'}, {U'Œ', U'œ'}, {U'Ž', U'ž'}, {U'Ÿ', U'ÿ'},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(ansi::toLower(p.upper), p.lower);
        EXPECT_EQ(ansi::toUpper(p.lower), p.upper);
        EXPECT_EQ(ansi::toLower(p.lower), p.lower);
        EXPECT_EQ(ansi::toUpper(p.upper), p.upper);
    }
    // No partner inside the page (µ -> U+039C, ß -> "SS", ƒ -> U+0191), no
    // case at all, or not in the page: unchanged both ways.
    const char32_t unchanged[] = {U'×', U'÷', U'µ', U'ß', U'ƒ', U'1', U'€', U'Ω', U'ω', U'\U0001F600'};
    for (char32_t ch : unchanged) {
        EXPECT_EQ(ansi::toLower(ch), ch) << std::hex << static_cast<unsigned>(ch);
        EXPECT_EQ(ansi::toUpper(ch), ch) << std::hex << static_cast<unsigned>(ch);
    }
}

TEST(AnsiCodePage, CaseMappingMatchesUnicodeWhereBothFormsHaveCodes)
{
    // Independent check against Qt's Unicode data for every code.
    for (int c = 0; c < 256; ++c) {
        // For each code, Qt's Unicode mapping is the reference, used only when the mapped
        // character also has a code. For example, µ (U+00B5) uppercases to U+039C, which has no
        // code, so ansi::toUpper must leave µ as it is.
        const char32_t ch = ansi::toUnicode(static_cast<unsigned char>(c));
        const char32_t lower = QChar::toLower(ch);
        const char32_t upper = QChar::toUpper(ch);
        EXPECT_EQ(ansi::toLower(ch), ansi::fromUnicode(lower) ? lower : ch) << "code " << c;
        EXPECT_EQ(ansi::toUpper(ch), ansi::fromUnicode(upper) ? upper : ch) << "code " << c;
    }
}

TEST(AnsiCodePage, TextCaseMappingPassesOtherCharactersThrough)
{
    // The whole-text mapping goes character by character. Ω and 😀 pass through untouched, and ß
    // stays one character instead of growing to "SS", so the text keeps its length in UTF-16
    // units.
    const QString mixed = QStringLiteral("ÉcoleΩ😀Š ÿ µß Æ×");
    EXPECT_EQ(ansi::toLower(mixed), QStringLiteral("écoleΩ😀š ÿ µß æ×"));
    EXPECT_EQ(ansi::toUpper(mixed), QStringLiteral("ÉCOLEΩ😀Š Ÿ µß Æ×"));
    EXPECT_EQ(ansi::toUpper(QString()), QString());
}

// UTF-8 read straight into codes gives what the text made from it would
// give: every code of the page, and a refusal wherever the text would hold a
// character without a code (bytes that are not UTF-8 become U+FFFD).
TEST(AnsiCodePage, Utf8StraightToCodesAgreesWithTheTextMadeFromIt)
{
    std::string out;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // Each code's character is turned into UTF-8 and read straight back. It must give exactly
        // that one byte: for example, € as three UTF-8 bytes gives 0x80.
        const QByteArray utf8 = QString(QChar(ansi::toUnicode(static_cast<unsigned char>(code)))).toUtf8();
        ASSERT_TRUE(ansi::encodeUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), out));
        EXPECT_EQ(out, std::string(1, char(code)));
    }
    const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"an overlong NUL", "\xC0\x80"},
        {"an overlong three-byte form", "\xE0\x81\x81"},
        {"a lone continuation byte", "a\x80"},
        {"a sequence cut short", "ab\xC3"},
        {"a surrogate", "\xED\xA0\x80"},
        {"a character of four bytes", "\xF0\x9F\x98\x80"},
        {"U+0100, outside the page", "\xC4\x80"},
        {"U+FFFD itself", "\xEF\xBF\xBD"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ansi::encodeUtf8(c.bytes, out));
        // Each refused byte string must also fail the long way round. Qt turns malformed UTF-8
        // into U+FFFD, and U+FFFD has no code, so encode throws for the same inputs that
        // encodeUtf8 refuses.
        EXPECT_ANY_THROW(ansi::encode(QString::fromUtf8(c.bytes.data(), qsizetype(c.bytes.size()))));
    }
    // Random bytes, drawn mostly from those that start or continue the page's
    // characters: the same answer as the way through the text, every time.
    std::mt19937 random(20261213);
    const unsigned char pool[] = {'a', 'Z', 0x00, 0x7F, 0x80, 0x82, 0xA0, 0xA2, 0xBF, 0xC0, 0xC2, 0xC3, 0xC5, 0xC6,
                                  0xCB, 0xE2, 0x84, 0x82, 0x80, 0x9C, 0xAC, 0x93, 0xEF, 0xF0, 0xFF};
    // The fixed seed makes every run draw the same 20000 strings of 0 to 7 bytes, so a failure can
    // be repeated. The pool holds both lead bytes and continuation bytes, so well-formed and
    // broken sequences both come up often.
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(size_t(random() % 8), '\0');
        for (char& b : bytes)
            b = char(pool[random() % sizeof(pool)]);
        // viaText is left empty when encode throws. That makes has_value the refusal flag to
        // compare with encodeUtf8's result.
        std::optional<std::string> viaText;
        try {
            viaText = ansi::encode(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        } catch (const ansi::ConversionError&) {
        }
        const bool straight = ansi::encodeUtf8(bytes, out);
        // ASSERT stops at the first disagreement and prints the input as hex, because the raw
        // bytes may not be printable. The output is only compared when both paths accepted the
        // input.
        ASSERT_EQ(straight, viaText.has_value()) << QByteArray::fromStdString(bytes).toHex().toStdString();
        if (straight) {
            ASSERT_EQ(out, *viaText);
        }
    }
}
