// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1252 as a complete two-way table of 256 codes, with the checks,
// conversions and case mapping built on it.
#include "crypto/ansi_codepage.h"

#include <array>
#include <cstdint>

namespace ansi {
namespace {

// Code -> Unicode. Rows 0x00-0x7F and 0xA0-0xFF are the identity; row
// 0x80-0x9F holds the typographic characters, and its five unassigned codes
// map to the control characters of the same number so every byte survives a
// round trip.
constexpr std::array<char16_t, 256> kToUnicode = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Character -> code, for every character below U+2200 (the page's highest
// character is U+2122 ™); -1 where the page has no code. Derived from the
// table above at compile time, so encoding is one lookup per character.
constexpr char32_t kReverseSize = 0x2200;

constexpr std::array<std::int16_t, kReverseSize> makeReverseTable()
{
    std::array<std::int16_t, kReverseSize> t{};
    for (auto& v : t)
        v = -1;
    for (int code = 0; code < 256; ++code)
        t[kToUnicode[code]] = static_cast<std::int16_t>(code);
    return t;
}

constexpr auto kFromUnicode = makeReverseTable();

// The code of a character, or -1.
inline int codeOf(char32_t ch)
{
    return ch < kReverseSize ? kFromUnicode[ch] : -1;
}

// Upper -> lower pairs among the codes. Besides A-Z and À-Þ (less ×), the
// page has four pairs in its 0x80-0x9F row. µ and ß have no partner here:
// their Unicode upper forms (U+039C, "SS") are not single page characters.
constexpr std::array<unsigned char, 256> makeLowerTable()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = static_cast<unsigned char>(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 0x20);
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) // × has no case
            t[c] = static_cast<unsigned char>(c + 0x20);
    t[0x8A] = 0x9A; // Š -> š
    t[0x8C] = 0x9C; // Œ -> œ
    t[0x8E] = 0x9E; // Ž -> ž
    t[0x9F] = 0xFF; // Ÿ -> ÿ
    return t;
}

constexpr std::array<unsigned char, 256> makeUpperTable()
{
    constexpr auto lower = makeLowerTable();
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = static_cast<unsigned char>(c);
    for (int c = 0; c < 256; ++c)
        if (lower[c] != c)
            t[lower[c]] = static_cast<unsigned char>(c);
    return t;
}

constexpr auto kLower = makeLowerTable();
constexpr auto kUpper = makeUpperTable();

// The full code point starting at index i, and how many UTF-16 units it uses.
// A surrogate without its partner is returned as itself.
char32_t codePointAt(const QString& text, qsizetype i, qsizetype* units)
{
    const char16_t u = text.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size()) {
        const char16_t next = text.at(i + 1).unicode();
        if (QChar::isLowSurrogate(next)) {
            *units = 2;
            return QChar::surrogateToUcs4(u, next);
        }
    }
    *units = 1;
    return u;
}

QString characterText(char32_t ch)
{
    if (QChar::requiresSurrogates(ch)) {
        const QChar pair[2] = {QChar(QChar::highSurrogate(ch)), QChar(QChar::lowSurrogate(ch))};
        return QString(pair, 2);
    }
    return QString(QChar(static_cast<char16_t>(ch)));
}

template <typename MapCode>
QString mapText(const QString& text, MapCode map)
{
    QString out = text;
    QChar* data = out.data();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int code = codeOf(data[i].unicode());
        if (code >= 0)
            data[i] = QChar(kToUnicode[map(static_cast<unsigned char>(code))]);
        // Surrogates and other characters outside the page stay as they are.
    }
    return out;
}

} // namespace

char16_t toUnicode(unsigned char code)
{
    return kToUnicode[code];
}

std::optional<unsigned char> fromUnicode(char32_t ch)
{
    const int code = codeOf(ch);
    if (code < 0)
        return std::nullopt;
    return static_cast<unsigned char>(code);
}

std::optional<char32_t> firstNonAnsi(const QString& text, qsizetype* position)
{
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t ch = codePointAt(text, i, &units);
        if (!fromUnicode(ch)) {
            if (position)
                *position = i;
            return ch;
        }
        i += units;
    }
    return std::nullopt;
}

QString describeCharacter(char32_t ch)
{
    return QStringLiteral("\"%1\" (U+%2)")
        .arg(characterText(ch),
             QString::number(static_cast<uint>(ch), 16).toUpper().rightJustified(4, u'0'));
}

ConversionError::ConversionError(char32_t character, qsizetype position)
    : std::runtime_error(QStringLiteral("The character %1 at position %2 has no code in the ANSI code page (Windows-1252)")
                             .arg(describeCharacter(character))
                             .arg(position)
                             .toStdString())
    , character_(character)
    , position_(position)
{
}

void encode(const QString& text, char* out)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int code = codeOf(units[i]);
        if (code < 0) {
            qsizetype width = 1;
            throw ConversionError(codePointAt(text, i, &width), i);
        }
        out[i] = static_cast<char>(code);
    }
}

std::string encode(const QString& text)
{
    std::string out(static_cast<std::size_t>(text.size()), '\0');
    encode(text, out.data());
    return out;
}

QString decode(std::string_view bytes)
{
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* data = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        data[i] = QChar(kToUnicode[static_cast<unsigned char>(bytes[i])]);
    return out;
}

bool encodeUtf8(std::string_view utf8, std::string& out)
{
    out.resize(utf8.size());  // never more characters than bytes
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    size_t n = 0;
    const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    const auto refused = [&out, &n] {
        out.resize(n);
        return false;
    };
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            out[n++] = char(b);
            ++p;
            continue;
        }
        char32_t ch;
        if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && continuation(p[1])) {
            ch = char32_t(b & 0x1F) << 6 | char32_t(p[1] & 0x3F);
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF && end - p >= 3 && continuation(p[1]) && continuation(p[2])) {
            ch = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
            p += 3;
            if (ch < 0x800)
                return refused();  // an overlong form is not UTF-8
        } else {
            return refused();  // not UTF-8, or a character beyond the page's range
        }
        const int code = codeOf(ch);
        if (code < 0)
            return refused();
        out[n++] = char(code);
    }
    out.resize(n);
    return true;
}

char32_t toLower(char32_t ch)
{
    const auto code = fromUnicode(ch);
    return code ? kToUnicode[kLower[*code]] : ch;
}

char32_t toUpper(char32_t ch)
{
    const auto code = fromUnicode(ch);
    return code ? kToUnicode[kUpper[*code]] : ch;
}

unsigned char lowerCode(unsigned char code)
{
    return kLower[code];
}

QString toLower(const QString& text)
{
    return mapText(text, [](unsigned char code) { return kLower[code]; });
}

QString toUpper(const QString& text)
{
    return mapText(text, [](unsigned char code) { return kUpper[code]; });
}

} // namespace ansi
