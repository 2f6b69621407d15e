// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of clsMD5: the RFC 1321 suite, agreement with OpenSSL's MD5 for every
// short length and any split of the input, the 64-bit byte counter, the
// register texts, rotation and file digests. OpenSSL is there in the Linux
// build only: the Windows build compares the splits with the whole input's
// digest (which the RFC suite checks) and the long message with its known
// digest.
#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#if SCRIVLO_TEST_OPENSSL
#include <openssl/evp.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

#if SCRIVLO_TEST_OPENSSL
// Reference digest from OpenSSL, in the same upper-case hex form.
class ReferenceMd5 {
public:
    ReferenceMd5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
    ~ReferenceMd5() { EVP_MD_CTX_free(ctx_); }
    ReferenceMd5(const ReferenceMd5&) = delete;
    ReferenceMd5& operator=(const ReferenceMd5&) = delete;

    void update(const unsigned char* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }

    QString hex()
    {
        unsigned char digest[16];
        unsigned int size = 0;
        EVP_DigestFinal_ex(ctx_, digest, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 16).toHex().toUpper());
    }

private:
    EVP_MD_CTX* ctx_;
};

QString referenceHex(const Bytes& data)
{
    ReferenceMd5 md5;
    md5.update(data.data(), data.size());
    return md5.hex();
}
#endif

Bytes randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes data(size);
    for (auto& b : data)
        b = static_cast<unsigned char>(gen() >> 24);
    return data;
}

QString digestWhole(const Bytes& data)
{
    clsMD5 md5;
    md5.MD5Init();
    md5.MD5Update(static_cast<std::int32_t>(data.size()), data.data());
    md5.MD5Final();
    return md5.GetValues();
}

// What a digest of `data` must be: OpenSSL's where the build has it, else
// the whole input's in one call.
QString expectedHex(const Bytes& data)
{
#if SCRIVLO_TEST_OPENSSL
    return referenceHex(data);
#else
    return digestWhole(data);
#endif
}

} // namespace

TEST(Md5, Rfc1321TestSuite)
{
    const std::pair<QString, QString> suite[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    clsMD5 md5;
    for (const auto& [text, digest] : suite)
        EXPECT_EQ(md5.DigestStrToHexStr(text), digest) << text.toStdString();
}

#if SCRIVLO_TEST_OPENSSL
TEST(Md5, EveryShortLengthAgreesWithOpenSsl)
{
    // Lengths 0..300 cover the padding boundaries (55, 56, 57, 63, 64, 119,
    // 120, 121, 127, 128, ...) and several whole blocks.
    for (std::size_t length = 0; length <= 300; ++length) {
        const Bytes data = randomBytes(length, static_cast<std::uint32_t>(1000 + length));
        EXPECT_EQ(digestWhole(data), referenceHex(data)) << "length " << length;
    }
}
#endif

TEST(Md5, RandomSplitsGiveTheSameDigest)
{
    std::mt19937 gen(20240611);
    for (std::size_t length = 0; length <= 300; ++length) {
        const Bytes data = randomBytes(length, static_cast<std::uint32_t>(5000 + length));
        const QString expected = expectedHex(data);
        for (int attempt = 0; attempt < 3; ++attempt) {
            clsMD5 md5;
            md5.MD5Init();
            std::size_t fed = 0;
            while (fed < length) {
                // Pieces of 0..70 bytes: empty calls, sub-block pieces and
                // pieces that cross one or two block boundaries.
                const std::size_t piece = std::min<std::size_t>(gen() % 71, length - fed);
                md5.MD5Update(static_cast<std::int32_t>(piece), data.data() + fed);
                fed += piece;
            }
            md5.MD5Final();
            EXPECT_EQ(md5.GetValues(), expected) << "length " << length << " attempt " << attempt;
        }
    }
}

TEST(Md5, SplitTenPlus118Of128Bytes)
{
    const Bytes data = randomBytes(128, 77);
    clsMD5 md5;
    md5.MD5Init();
    md5.MD5Update(10, data.data());
    md5.MD5Update(118, data.data() + 10);
    md5.MD5Final();
    EXPECT_EQ(md5.GetValues(), expectedHex(data));
}

TEST(Md5, NonPositiveLengthsFeedNothing)
{
    const Bytes data = randomBytes(64, 3);
    for (std::int32_t length : {0, -1, -64, INT32_MIN}) {
        clsMD5 md5;
        md5.MD5Init();
        md5.MD5Update(3, data.data());
        md5.MD5Update(length, data.data() + 3);
        md5.MD5Update(5, data.data() + 3);
        md5.MD5Final();
        EXPECT_EQ(md5.GetValues(), expectedHex(Bytes(data.begin(), data.begin() + 8))) << "length " << length;
    }
}

TEST(Md5, SpanAndByteArrayOverloadsFeedTheirBytes)
{
    const Bytes data = randomBytes(200, 9);
    clsMD5 bySpan;
    bySpan.MD5Init();
    bySpan.MD5Update(std::span<const unsigned char>(data.data(), 70));
    bySpan.MD5Update(std::span<const unsigned char>(data.data() + 70, 130));
    bySpan.MD5Final();
    EXPECT_EQ(bySpan.GetValues(), expectedHex(data));

    clsMD5 byArray;
    byArray.MD5Init();
    byArray.MD5Update(QByteArray(reinterpret_cast<const char*>(data.data()), 200));
    byArray.MD5Final();
    EXPECT_EQ(byArray.GetValues(), expectedHex(data));
}

TEST(Md5, MessagesBeyondTwoToTheTwentyEightBytes)
{
    // 257 MiB: past 2^28 bytes, where a 32-bit count of bits wraps (and a
    // Windows long has 32 bits). The same 1 MiB buffer is fed repeatedly;
    // the digest is OpenSSL's for this input.
    const Bytes block = randomBytes(1 << 20, 257);
    clsMD5 md5;
    md5.MD5Init();
    for (int i = 0; i < 257; ++i)
        md5.MD5Update(static_cast<std::int32_t>(block.size()), block.data());
    md5.MD5Final();
    EXPECT_EQ(md5.GetValues(), QStringLiteral("32346B3458FC02D288D6B75CCE32B4A1"));
}

TEST(Md5, NewInstanceReadsZero)
{
    const clsMD5 md5;
    EXPECT_EQ(md5.RegisterA(), "0");
    EXPECT_EQ(md5.RegisterB(), "0");
    EXPECT_EQ(md5.RegisterC(), "0");
    EXPECT_EQ(md5.RegisterD(), "0");
    EXPECT_EQ(md5.GetValues(), QString(32, u'0'));
}

TEST(Md5, InitialRegisters)
{
    clsMD5 md5;
    md5.MD5Init();
    EXPECT_EQ(md5.RegisterA(), "1732584193");
    EXPECT_EQ(md5.RegisterB(), "-271733879");
    EXPECT_EQ(md5.RegisterC(), "-1732584194");
    EXPECT_EQ(md5.RegisterD(), "271733878");
    EXPECT_EQ(md5.GetValues(), "0123456789ABCDEFFEDCBA9876543210");
}

TEST(Md5, RegistersKeepTheDigestAsSignedDecimal)
{
    struct Case {
        QString text;
        QString a, b, c, d;
    };
    const Case cases[] = {
        {"", "-645128748", "78774415", "-1744207639", "2118318316"},
        {"abc", "-1739587184", "-1336946116", "2101319382", "1920983336"},
    };
    clsMD5 md5;
    for (const auto& c : cases) {
        md5.DigestStrToHexStr(c.text);
        EXPECT_EQ(md5.RegisterA(), c.a);
        EXPECT_EQ(md5.RegisterB(), c.b);
        EXPECT_EQ(md5.RegisterC(), c.c);
        EXPECT_EQ(md5.RegisterD(), c.d);
    }
}

TEST(Md5, LongLeftRotate)
{
    struct Case {
        std::uint32_t value;
        std::int32_t bits;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x80000001u, 1, 0x00000003u},
        {0x80000001u, 33, 0x00000003u},
        {0x80000001u, 0, 0x80000001u},
        {0x80000001u, -1, 0x80000001u},
        {0x80000001u, -33, 0x80000001u},
        {0x80000001u, 32, 0x80000001u},
        {0x80000001u, 64, 0x80000001u},
        {0x12345678u, 4, 0x23456781u},
        {0x12345678u, 31, 0x091A2B3Cu},
        {0x12345678u, 16, 0x56781234u},
        {0x12345678u, INT32_MIN, 0x12345678u},
        {0x12345678u, INT32_MAX, 0x091A2B3Cu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clsMD5::LongLeftRotate(c.value, c.bits), c.expected)
            << std::hex << c.value << " by " << std::dec << c.bits;
}

TEST(Md5, TextIsDigestedAsWindows1252Bytes)
{
    const std::pair<QString, Bytes> cases[] = {
        {QStringLiteral("é"), {0xE9}},
        {QStringLiteral("€"), {0x80}},
        {QStringLiteral("Crème brûlée…"), {'C', 'r', 0xE8, 'm', 'e', ' ', 'b', 'r', 0xFB, 'l', 0xE9, 'e', 0x85}},
        {QString::fromUtf16(u"a\0b\r\n", 5), {'a', 0, 'b', '\r', '\n'}},
    };
    clsMD5 md5;
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(md5.DigestStrToHexStr(text), expectedHex(bytes)) << text.toStdString();
    EXPECT_EQ(md5.DigestStrToHexStr(QStringLiteral("é")), "3406877694691DDD1DFB0ACA54681407");
}

// A password digested leaves none of its bytes in the object: the last,
// partly filled block is wiped once it has been digested. (The object is
// read through its own bytes, which C++ allows.) Passwords of several
// lengths, so that the tail sits at different places in the block, and one
// of exactly a block.
TEST(Md5, ADigestedTextLeavesNoCopyOfItsBytesInTheObject)
{
    for (const QString& password : {QStringLiteral("Tr0ub4dor&3"), QStringLiteral("correct horse battery staple 42"),
                                     QStringLiteral("an old password of 60 characters, typed with care, é à ü !"),
                                     QString(64, u'q')}) {
        SCOPED_TRACE(password.toStdString());
        clsMD5 md5;
        const std::string bytes = ansi::encode(password);
        ASSERT_EQ(md5.DigestStrToHexStr(password), expectedHex(Bytes(bytes.begin(), bytes.end())));
        const std::string object(reinterpret_cast<const char*>(&md5), sizeof md5);
        // Any 8 bytes of the password in a row would be a copy of it.
        for (std::size_t at = 0; at + 8 <= bytes.size(); ++at)
            EXPECT_EQ(object.find(bytes.substr(at, 8)), std::string::npos) << "bytes from " << at;
    }
}

TEST(Md5, TextOutsideTheCodePageThrows)
{
    clsMD5 md5;
    for (const QString& text : {QStringLiteral("Ω"), QStringLiteral("ok 😀")})
        EXPECT_THROW(md5.DigestStrToHexStr(text), ansi::ConversionError) << text.toStdString();
}

TEST(Md5, FileDigests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        std::size_t size;
    };
    // Empty, one block exactly, and sizes around and beyond the read chunk.
    const Case cases[] = {{"empty.bin", 0}, {"block.bin", 64}, {"odd.bin", 1001},
                          {"chunk.bin", 65536}, {"large.bin", 200003}};
    clsMD5 md5;
    for (const auto& c : cases) {
        Bytes data = randomBytes(c.size, static_cast<std::uint32_t>(c.size));
        // Bytes that a text-mode read would alter.
        if (c.size >= 4) {
            data[0] = '\r';
            data[1] = '\n';
            data[2] = 0x1A;
            data[3] = 0;
        }
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())),
                  static_cast<qint64>(data.size()));
        file.close();
        EXPECT_EQ(md5.DigestFileToHexStr(path), expectedHex(data)) << c.name;
    }
    EXPECT_EQ(md5.DigestFileToHexStr(dir.filePath("empty.bin")), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, FileThatCannotBeReadGivesEmptyText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    clsMD5 md5;
    for (const QString& path : {dir.filePath("missing.bin"), dir.path(), QString()})
        EXPECT_EQ(md5.DigestFileToHexStr(path), QString()) << path.toStdString();
}
