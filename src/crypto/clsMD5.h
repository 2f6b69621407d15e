// SPDX-License-Identifier: GPL-3.0-or-later
// MD5 message digest (RFC 1321) with the register and hex-text interface the
// rest of Scrivlo uses for password and file digests.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

class clsMD5 {
public:
    clsMD5() = default;

    // Registers A-D read as signed 32-bit integers in decimal.
    QString RegisterA() const;
    QString RegisterB() const;
    QString RegisterC() const;
    QString RegisterD() const;

    // Digest of a text taken one Windows-1252 byte per character (no
    // terminator). Throws ansi::ConversionError for a character outside the
    // code page. The registers keep the digest afterwards; the text's bytes
    // (a password's) are wiped from every buffer of this function and class.
    QString DigestStrToHexStr(const QString& SourceString);

    // Digest of a file's whole content read as raw bytes. Empty text when the
    // file cannot be opened or read; never throws.
    QString DigestFileToHexStr(const QString& InFile);

    // The 16 digest bytes (A, B, C, D, each least significant byte first) as
    // 32 upper-case hex digits.
    QString GetValues() const;

    void MD5Init();
    void MD5Final();

    // Feeds the first InputLen bytes; a length of 0 or less feeds nothing.
    void MD5Update(std::int32_t InputLen, const unsigned char* InputBuffer);
    void MD5Update(std::span<const unsigned char> Input);
    void MD5Update(const QByteArray& Input);

    // value rotated left by Bits mod 32 (C++ remainder, so negative Bits give
    // a negative remainder); a remainder of 0 or less leaves value unchanged.
    static std::uint32_t LongLeftRotate(std::uint32_t value, std::int32_t Bits);

private:
    void update(const unsigned char* input, std::size_t length);

    std::uint32_t state_[4] = {0, 0, 0, 0};
    // The byte counter is 64-bit so that every message length digests correctly.
    std::uint64_t byteCount_ = 0;
    unsigned char buffer_[64] = {};
};
