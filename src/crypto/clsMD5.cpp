// SPDX-License-Identifier: GPL-3.0-or-later
// MD5 as published in RFC 1321: a 64-step compression of each 64-byte block
// into four 32-bit registers, with the padding and bit-length trailer of the
// final block. The transform is unrolled at compile time from constexpr tables.
#include "crypto/clsMD5.h"

#include "crypto/ansi_codepage.h"
#include "crypto/secret_bytes.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>

namespace {

// T[i] = floor(|sin(i + 1)| * 2^32), the additive constant of step i.
constexpr std::array<std::uint32_t, 64> kSine = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE,
    0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE,
    0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA,
    0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED,
    0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C,
    0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05,
    0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039,
    0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1,
    0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Left-rotation amount of each step: four per round, repeated four times.
constexpr std::array<int, 64> makeShifts()
{
    constexpr int perRound[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    std::array<int, 64> s{};
    for (int i = 0; i < 64; ++i)
        s[i] = perRound[i / 16][i % 4];
    return s;
}

// Which message word step i reads: i, 5i+1, 3i+5 and 7i (mod 16) by round.
constexpr std::array<int, 64> makeWordIndex()
{
    std::array<int, 64> w{};
    for (int i = 0; i < 64; ++i) {
        const int k = i % 16;
        switch (i / 16) {
        case 0: w[i] = k; break;
        case 1: w[i] = (5 * k + 1) % 16; break;
        case 2: w[i] = (3 * k + 5) % 16; break;
        default: w[i] = (7 * k) % 16; break;
        }
    }
    return w;
}

constexpr auto kShift = makeShifts();
constexpr auto kWord = makeWordIndex();

// One step: a = b + ((a + f(b, c, d) + X[k] + T[i]) <<< s), where f is the
// round's auxiliary function F, G, H or I (written in equivalent forms that
// need fewer operations).
template <int I>
inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, const std::uint32_t* x)
{
    std::uint32_t f;
    if constexpr (I < 16)
        f = d ^ (b & (c ^ d)); // F = (b & c) | (~b & d)
    else if constexpr (I < 32)
        f = c ^ (d & (b ^ c)); // G = (b & d) | (c & ~d)
    else if constexpr (I < 48)
        f = b ^ c ^ d; // H
    else
        f = c ^ (b | ~d); // I
    a += x[kWord[I]] + kSine[I];
    a += f;
    a = b + std::rotl(a, kShift[I]);
}

// Four steps with the registers rotating roles, as in the RFC's listing.
#define MD5_STEPS4(i)                     \
    step<(i)>(a, b, c, d, x);             \
    step<(i) + 1>(d, a, b, c, x);         \
    step<(i) + 2>(c, d, a, b, x);         \
    step<(i) + 3>(b, c, d, a, x)

void transform(std::uint32_t state[4], const unsigned char* block)
{
    std::uint32_t x[16];
    std::memcpy(x, block, sizeof x);
    if constexpr (std::endian::native == std::endian::big) {
        for (auto& w : x)
            w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
    }

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    MD5_STEPS4(0);  MD5_STEPS4(4);  MD5_STEPS4(8);  MD5_STEPS4(12);
    MD5_STEPS4(16); MD5_STEPS4(20); MD5_STEPS4(24); MD5_STEPS4(28);
    MD5_STEPS4(32); MD5_STEPS4(36); MD5_STEPS4(40); MD5_STEPS4(44);
    MD5_STEPS4(48); MD5_STEPS4(52); MD5_STEPS4(56); MD5_STEPS4(60);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEPS4

} // namespace

QString clsMD5::RegisterA() const { return QString::number(static_cast<std::int32_t>(state_[0])); }
QString clsMD5::RegisterB() const { return QString::number(static_cast<std::int32_t>(state_[1])); }
QString clsMD5::RegisterC() const { return QString::number(static_cast<std::int32_t>(state_[2])); }
QString clsMD5::RegisterD() const { return QString::number(static_cast<std::int32_t>(state_[3])); }

QString clsMD5::DigestStrToHexStr(const QString& SourceString)
{
    // The text is a password: its bytes go into a buffer that is wiped when
    // it goes (on a throw too), and MD5Final wipes the copy kept in buffer_.
    secret::Bytes bytes(static_cast<std::size_t>(SourceString.size()));
    ansi::encode(SourceString, bytes.data());
    MD5Init();
    MD5Update(bytes.bytes());
    MD5Final();
    return GetValues();
}

QString clsMD5::DigestFileToHexStr(const QString& InFile)
{
    try {
        QFile file(InFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        MD5Init();
        // Read in large chunks (a multiple of the block size) and feed them
        // one 64-byte block at a time.
        constexpr qint64 kChunk = 64 * 1024;
        QByteArray chunk(kChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(chunk.data(), kChunk);
            if (got < 0)
                return {};
            if (got == 0)
                break;
            const auto* p = reinterpret_cast<const unsigned char*>(chunk.constData());
            for (qint64 offset = 0; offset < got; offset += 64)
                MD5Update(static_cast<std::int32_t>(std::min<qint64>(64, got - offset)), p + offset);
        }
        MD5Final();
        return GetValues();
    } catch (const std::exception&) {
        return {};
    }
}

QString clsMD5::GetValues() const
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out(32, Qt::Uninitialized);
    QChar* p = out.data();
    for (std::uint32_t reg : state_) {
        for (int byte = 0; byte < 4; ++byte) {
            const unsigned v = (reg >> (8 * byte)) & 0xFFu;
            *p++ = QLatin1Char(kHex[v >> 4]);
            *p++ = QLatin1Char(kHex[v & 0xF]);
        }
    }
    return out;
}

void clsMD5::MD5Init()
{
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    byteCount_ = 0;
}

void clsMD5::MD5Final()
{
    // Length in bits, taken before the padding is counted (mod 2^64 as the
    // RFC defines it).
    const std::uint64_t bitCount = byteCount_ << 3;
    unsigned char trailer[8];
    for (int i = 0; i < 8; ++i)
        trailer[i] = static_cast<unsigned char>(bitCount >> (8 * i));

    // 0x80 then zeros up to 56 mod 64; with 56 or more bytes buffered the
    // padding runs into one more block.
    static constexpr unsigned char kPadding[64] = {0x80};
    const std::size_t buffered = static_cast<std::size_t>(byteCount_ % 64);
    const std::size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    update(kPadding, padLength);
    update(trailer, sizeof trailer);
    // The last block is digested; what is left of the message in the buffer
    // (the whole of a short password) is not kept.
    secret::wipe(buffer_, sizeof buffer_);
}

void clsMD5::MD5Update(std::int32_t InputLen, const unsigned char* InputBuffer)
{
    if (InputLen <= 0)
        return;
    update(InputBuffer, static_cast<std::size_t>(InputLen));
}

void clsMD5::MD5Update(std::span<const unsigned char> Input)
{
    update(Input.data(), Input.size());
}

void clsMD5::MD5Update(const QByteArray& Input)
{
    update(reinterpret_cast<const unsigned char*>(Input.constData()), static_cast<std::size_t>(Input.size()));
}

std::uint32_t clsMD5::LongLeftRotate(std::uint32_t value, std::int32_t Bits)
{
    const std::int32_t r = Bits % 32;
    if (r <= 0)
        return value;
    return (value << r) | (value >> (32 - r));
}

void clsMD5::update(const unsigned char* input, std::size_t length)
{
    if (length == 0)
        return;
    std::size_t buffered = static_cast<std::size_t>(byteCount_ % 64);
    byteCount_ += length;

    // Complete a partly filled buffer first.
    if (buffered != 0) {
        const std::size_t room = 64 - buffered;
        if (length < room) {
            std::memcpy(buffer_ + buffered, input, length);
            return;
        }
        std::memcpy(buffer_ + buffered, input, room);
        transform(state_, buffer_);
        input += room;
        length -= room;
    }
    // Whole blocks straight from the input.
    for (; length >= 64; input += 64, length -= 64)
        transform(state_, input);
    // Keep the remainder for the next call.
    if (length != 0)
        std::memcpy(buffer_, input, length);
}
