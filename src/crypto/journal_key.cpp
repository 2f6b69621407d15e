// SPDX-License-Identifier: GPL-3.0-or-later
// Journal keys, their wraps and sealed texts, on libsodium; see journal_key.h
// for the stored forms.
#include "crypto/journal_key.h"

#include <QList>
#include <QStringEncoder>
#include <QtEndian>

#include <sodium.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <utility>

namespace crypto {

namespace {

// The sizes below come from libsodium, so the stored salt, nonce and tag lengths follow whatever
// libsodium defines for these algorithms.
constexpr std::size_t kSaltSize = crypto_pwhash_SALTBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// A sealed key is the 32 encrypted key bytes followed by the 16-byte authentication tag, 48 in
// all.
constexpr std::size_t kSealedKeySize = JournalKey::kSize + kTagSize;
// These checks tie the 32-byte sizes to what the cipher and crypto_kdf take, so changing kSize
// fails to compile instead of handing libsodium a short buffer.
static_assert(JournalKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(RecoveryKey::kSize == crypto_kdf_KEYBYTES);

// The standard alphabet without '=' padding, used both ways, so the stored form matches the one
// journal_key.h describes.
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;

// Labels that begin every piece of associated data, so that the data of an
// entry and of a key wrap can never be the same bytes.
constexpr QByteArrayView kWrapLabel = "scrivlo journal key";
constexpr QByteArrayView kEntryLabel = "scrivlo entry";
// crypto_kdf's context for the key that a recovery key wraps with.
constexpr char kRecoveryContext[crypto_kdf_CONTEXTBYTES + 1] = "ScrvRcvy";
// The recovery wrap key depends on this id and on kRecoveryContext; changing either derives
// another key, and recovery wraps already stored stop opening.
constexpr std::uint64_t kRecoverySubkeyId = 1;

// wrapParts compares a wrap's first '$' part with these exact bytes.
constexpr QByteArrayView kPasswordWrapVersion = "jk1";
constexpr QByteArrayView kRecoveryWrapVersion = "jr1";
constexpr QByteArrayView kArgon2id = "argon2id";
// Far above any wrap this program writes (about 130 characters).
constexpr qsizetype kMaxWrapLength = 1024;

// Crockford's base32 alphabet: no I, L, O or U.
constexpr char kBase32[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// 34 bytes make 272 bits; 55 characters of 5 bits hold 275, so the last character carries three
// zero bits.
constexpr std::size_t kRecoveryPayloadSize = RecoveryKey::kSize + 2; // key and CRC-16
constexpr qsizetype kRecoveryChars = 55;                             // 272 bits and 3 zero bits
constexpr qsizetype kRecoveryGroup = 5;

// libsodium is started once, by whichever thread first needs it (a C++
// local static is initialised once even when threads race to it).
void ensureSodium()
{
    // The result is kept, so a failed start is not retried: every later call throws again.
    static const bool started = ::sodium_init() >= 0;
    if (!started)
        throw CryptoError("The cryptography library (libsodium) could not be started.");
}

unsigned char* secureAlloc(std::size_t size)
{
    ensureSodium();
    // A request for 0 bytes, such as an empty password, asks for 1, so the buffer always has
    // memory for sodium_free to take back.
    auto* memory = static_cast<unsigned char*>(::sodium_malloc(size ? size : 1));
    if (!memory)
        throw CryptoError("There is not enough protected memory to hold a key.");
    return memory;
}

// Scratch room in secure memory for a derived key or the bytes of a
// password; wiped and freed when it goes.
class SecureBuffer {
public:
    explicit SecureBuffer(std::size_t size) : data_(secureAlloc(size)), size_(size) {}
    // The source is left with a null pointer, so its destructor frees nothing; only one buffer
    // ever owns the memory.
    SecureBuffer(SecureBuffer&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
    ~SecureBuffer() { ::sodium_free(data_); } // sodium_free(nullptr) does nothing
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    unsigned char* data() noexcept { return data_; }
    const unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    // Only the reported size shrinks; the whole allocation stays and is wiped and freed whole.
    void shrink(std::size_t size) noexcept
    {
        Q_ASSERT(size <= size_);
        size_ = size;
    }

private:
    unsigned char* data_;
    std::size_t size_;
};

const unsigned char* bytesOf(QByteArrayView view) noexcept
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// The parts, each after its length as 4 bytes big-endian: no two different
// lists of parts give the same bytes.
QByteArray lengthPrefixed(std::initializer_list<QByteArrayView> parts)
{
    // Example: the parts "ab" and "c" give 00 00 00 02 'a' 'b' 00 00 00 01 'c', while "a" and "bc"
    // give 00 00 00 01 'a' 00 00 00 02 'b' 'c'.
    QByteArray out;
    for (QByteArrayView part : parts) {
        Q_ASSERT(part.size() <= 0x7fffffff);
        const quint32 size = qToBigEndian(static_cast<quint32>(part.size()));
        out.append(reinterpret_cast<const char*>(&size), sizeof size);
        out.append(part);
    }
    return out;
}

QByteArray toBase64(QByteArrayView bytes)
{
    // The encoded length libsodium reports includes a terminating zero. For example, the 16-byte
    // salt takes 22 characters plus that zero.
    QByteArray out(static_cast<qsizetype>(sodium_base64_ENCODED_LEN(bytes.size(), kBase64)), Qt::Uninitialized);
    ::sodium_bin2base64(out.data(), out.size(), bytesOf(bytes), bytes.size(), kBase64);
    out.chop(1); // the terminating zero
    return out;
}

// Strict decoding: every character must be of the alphabet, no padding, and
// the unused low bits of the last character zero, so that a text has one
// form only. Nullopt for anything else.
std::optional<QByteArray> fromBase64(QByteArrayView text)
{
    // Room for the most bytes the text can decode to: 3 per full group of 4 characters, plus 3 for
    // a last partial group. For 22 characters that is 5 × 3 + 3 = 18 bytes, enough for 16.
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    std::size_t size = 0;
    // With no characters to ignore and no end pointer, libsodium refuses any text it cannot
    // consume entirely.
    if (::sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                            nullptr, &size, nullptr, kBase64) != 0)
        return std::nullopt;
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

// The text's bytes when every character is ASCII.
std::optional<QByteArray> asciiBytes(const QString& text)
{
    // Only ASCII passes, so toLatin1 below loses nothing.
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    return text.toLatin1();
}

QByteArray randomBytes(std::size_t size)
{
    ensureSodium();
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    ::randombytes_buf(out.data(), size);
    return out;
}

// `key` (kSize bytes) sealed under `wrapKey` with a fresh nonce.
QByteArray sealKey(const unsigned char* key, const unsigned char* wrapKey, QByteArrayView nonce,
                   QByteArrayView associatedData)
{
    Q_ASSERT(nonce.size() == static_cast<qsizetype>(kNonceSize));
    QByteArray sealed(kSealedKeySize, Qt::Uninitialized);
    unsigned long long sealedSize = 0;
    ::crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()), &sealedSize, key,
                                                 JournalKey::kSize, bytesOf(associatedData),
                                                 associatedData.size(), nullptr, bytesOf(nonce), wrapKey);
    Q_ASSERT(sealedSize == kSealedKeySize);
    return sealed;
}

// The password's UTF-8 bytes, written straight into secure memory.
SecureBuffer passwordBytes(const QString& password)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    // requiredSpace gives an upper bound for UTF-8. The real length is set below, so "pé" keeps
    // its 3 bytes.
    SecureBuffer bytes(static_cast<std::size_t>(encoder.requiredSpace(password.size())));
    char* begin = reinterpret_cast<char*>(bytes.data());
    char* end = encoder.appendToBuffer(begin, password);
    bytes.shrink(static_cast<std::size_t>(end - begin));
    return bytes;
}

SecureBuffer passwordWrapKey(const QString& password, QByteArrayView salt, PasswordLimits limits)
{
    Q_ASSERT(salt.size() == static_cast<qsizetype>(kSaltSize));
    // The UTF-8 password lives only in secure memory and is wiped when this returns or throws.
    const SecureBuffer typed = passwordBytes(password);
    SecureBuffer wrapKey(JournalKey::kSize);
    // Argon2id is run here with the limits as given; wrapWithPassword and parsePasswordWrap have
    // already checked them with withinLimits.
    if (::crypto_pwhash(wrapKey.data(), wrapKey.size(), reinterpret_cast<const char*>(typed.data()), typed.size(),
                        bytesOf(salt), limits.opsLimit, limits.memLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw CryptoError("There is not enough memory to check the password.");
    return wrapKey;
}

// The derivation is deterministic: the same recovery key always gives the same wrap key, so no
// salt needs storing.
SecureBuffer recoveryWrapKey(const unsigned char* recovery)
{
    SecureBuffer wrapKey(JournalKey::kSize);
    ::crypto_kdf_derive_from_key(wrapKey.data(), wrapKey.size(), kRecoverySubkeyId, kRecoveryContext, recovery);
    return wrapKey;
}

// Both bounds are inclusive. memLimit must be a whole number of KiB because the header stores
// memLimit / 1024. The default 128 MiB is written m=131072 and reads back exactly.
bool withinLimits(PasswordLimits limits) noexcept
{
    const PasswordLimits low = PasswordLimits::minimum();
    const PasswordLimits high = PasswordLimits::maximum();
    return limits.opsLimit >= low.opsLimit && limits.opsLimit <= high.opsLimit && limits.memLimit >= low.memLimit
        && limits.memLimit <= high.memLimit && limits.memLimit % 1024 == 0;
}

// A whole number written with 1 to 12 ASCII digits.
std::optional<std::uint64_t> parseCount(QByteArrayView text)
{
    // At most 12 digits, so value stays below 10^12, and the later value × 1024 cannot overflow 64
    // bits.
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Being [[noreturn]] lets callers treat each check as final without a return after it.
[[noreturn]] void malformed(const char* what)
{
    throw MalformedWrapError(std::string("The stored journal key cannot be read: ") + what);
}

// The parts of a stored wrap split at '$', checked for characters, length,
// count and version.
QList<QByteArray> wrapParts(const QString& wrap, QByteArrayView version, qsizetype count)
{
    // The length cap comes before any other work, so a huge stored text is refused before it is
    // converted or split.
    if (wrap.isEmpty())
        malformed("it is empty.");
    if (wrap.size() > kMaxWrapLength)
        malformed("it is far longer than any key.");
    const std::optional<QByteArray> ascii = asciiBytes(wrap);
    if (!ascii)
        malformed("it holds characters that no key has.");
    QList<QByteArray> parts = ascii->split('$');
    const QByteArray& stored = parts.front();
    // Example: "jk2" against "jk1" has the same length, the prefix "jk" and a digit last, so it is
    // reported as newer; any other last digit counts the same way. "jr1" read as a password wrap
    // is "not of this kind".
    if (stored != version) {
        // "jk2", "jr7": the same kind of wrap in a later format.
        if (stored.size() == version.size() && stored.startsWith(version.chopped(1)) && stored.back() >= '0'
            && stored.back() <= '9')
            malformed("it was stored by a newer version of Scrivlo.");
        malformed("it is not a journal key of this kind.");
    }
    // The version is checked before the count, so a newer-format wrap with more parts gets the
    // version message.
    if (parts.size() != count)
        malformed("it is incomplete, or has parts that do not belong to it.");
    return parts;
}

QByteArray decodePart(const QByteArray& part, std::size_t size, const char* what)
{
    const std::optional<QByteArray> bytes = fromBase64(part);
    // The exact-size check refuses canonical base64 of the wrong length, such as a 15-byte salt.
    if (!bytes || bytes->size() != static_cast<qsizetype>(size))
        malformed(what);
    return *bytes;
}

struct PasswordWrap {
    PasswordLimits limits;
    // The header is kept exactly as stored because it is part of the associated data the key was
    // sealed with.
    QByteArray header; // everything before the sealed key, as stored
    QByteArray salt;
    QByteArray nonce;
    QByteArray sealed;
};

QByteArray passwordHeader(PasswordLimits limits, QByteArrayView salt, QByteArrayView nonce)
{
    // With the defaults this gives "jk1$argon2id$m=131072,t=3$<salt>$<nonce>"; the sealed key is
    // appended after one more '$'.
    return kPasswordWrapVersion.toByteArray() + '$' + kArgon2id.toByteArray() + "$m="
        + QByteArray::number(static_cast<qulonglong>(limits.memLimit / 1024)) + ",t="
        + QByteArray::number(static_cast<qulonglong>(limits.opsLimit)) + '$' + toBase64(salt) + '$'
        + toBase64(nonce);
}

PasswordWrap parsePasswordWrap(const QString& wrap)
{
    // Six parts: the version, the algorithm, the costs, the salt, the nonce and the sealed key.
    const QList<QByteArray> parts = wrapParts(wrap, kPasswordWrapVersion, 6);
    if (parts[1] != kArgon2id)
        malformed("it was made with a password method this version does not know.");
    const QList<QByteArray> costs = parts[2].split(',');
    if (costs.size() != 2 || !costs[0].startsWith("m=") || !costs[1].startsWith("t="))
        malformed("its password cost is not written as m=…,t=….");
    const std::optional<std::uint64_t> kib = parseCount(QByteArrayView(costs[0]).sliced(2));
    const std::optional<std::uint64_t> passes = parseCount(QByteArrayView(costs[1]).sliced(2));
    if (!kib || !passes)
        malformed("its password cost is not written in whole numbers.");
    PasswordWrap parsed;
    parsed.limits.opsLimit = *passes;
    // This cannot overflow, because parseCount allows at most 12 digits.
    parsed.limits.memLimit = static_cast<std::size_t>(*kib * 1024);
    // The limits are refused here, before Argon2id takes any memory at them.
    if (!withinLimits(parsed.limits))
        malformed("its password cost lies outside what Scrivlo allows.");
    parsed.salt = decodePart(parts[3], kSaltSize, "its salt is damaged.");
    parsed.nonce = decodePart(parts[4], kNonceSize, "its nonce is damaged.");
    parsed.sealed = decodePart(parts[5], kSealedKeySize, "its sealed key is damaged.");
    // The header is rejoined from the stored parts rather than rebuilt, so a cost written with
    // leading zeros still gives the same associated data it was sealed with.
    parsed.header = parts.sliced(0, 5).join('$');
    return parsed;
}

QByteArray wrapAssociatedData(QByteArrayView header, const QString& foldedUser)
{
    // Because the header is authenticated, editing the stored costs, salt or nonce, or using
    // another user's name, makes the key fail to open instead of opening with other parameters.
    return lengthPrefixed({kWrapLabel, header, foldedUser.toUtf8()});
}

// CRC-16 (ISO 3309) of the key bytes, for finding typos in a typed key.
quint16 recoveryCrc(const unsigned char* key) noexcept
{
    // qChecksum defaults to the ISO 3309 CRC-16 named in journal_key.h.
    return qChecksum(QByteArrayView(reinterpret_cast<const char*>(key), RecoveryKey::kSize));
}

int base32Value(QChar c) noexcept
{
    switch (c.toUpper().unicode()) {
    case u'O':
        return 0;
    case u'I':
    case u'L':
        return 1;
    default:
        break;
    }
    for (int i = 0; i < 32; ++i)
        if (c.toUpper() == QLatin1Char(kBase32[i]))
            return i;
    return -1;
}

} // namespace

// Reaches into the keys for the functions of this file alone.
class KeyAccess {
public:
    static const unsigned char* bytes(const JournalKey& key)
    {
        // A debug build stops at the assertion; a release build throws instead of reading through
        // a null pointer.
        Q_ASSERT_X(!key.isNull(), "crypto::JournalKey", "a moved-from key was used");
        if (key.isNull())
            throw std::logic_error("A journal key was used after it was moved away.");
        return key.bytes_.data_;
    }
    static const unsigned char* bytes(const RecoveryKey& key)
    {
        Q_ASSERT_X(!key.isNull(), "crypto::RecoveryKey", "a moved-from key was used");
        if (key.isNull())
            throw std::logic_error("A recovery key was used after it was moved away.");
        return key.bytes_.data_;
    }
    // A key with writable secure room; lock() makes it read-only once filled.
    static JournalKey blankJournalKey()
    {
        // The memory stays writable until lock(); each caller fills it through room() and then
        // locks it.
        JournalKey key;
        key.bytes_.data_ = secureAlloc(JournalKey::kSize);
        return key;
    }
    static unsigned char* room(JournalKey& key) noexcept { return key.bytes_.data_; }
    // After this, any write to the key's bytes faults rather than silently changing the key.
    static void lock(JournalKey& key) noexcept { ::sodium_mprotect_readonly(key.bytes_.data_); }
    static RecoveryKey recoveryKey(const unsigned char* bytes)
    {
        RecoveryKey key;
        key.bytes_.data_ = secureAlloc(RecoveryKey::kSize);
        std::memcpy(key.bytes_.data_, bytes, RecoveryKey::kSize);
        ::sodium_mprotect_readonly(key.bytes_.data_);
        return key;
    }

    // The key sealed in `sealed`, or nullopt when it does not open.
    static std::optional<JournalKey> openKey(QByteArrayView sealed, QByteArrayView nonce,
                                             QByteArrayView associatedData, const unsigned char* wrapKey)
    {
        Q_ASSERT(sealed.size() == static_cast<qsizetype>(kSealedKeySize));
        // Decrypting straight into secure memory keeps the plain key out of the ordinary heap. If
        // the tag does not match, `key` is destroyed on return and sodium_free wipes it.
        JournalKey key = blankJournalKey();
        unsigned long long size = 0;
        // The tag fails for a wrong password or recovery key, altered bytes, or different
        // associated data alike; the caller cannot tell these apart.
        if (::crypto_aead_xchacha20poly1305_ietf_decrypt(room(key), &size, nullptr, bytesOf(sealed), sealed.size(),
                                                         bytesOf(associatedData), associatedData.size(),
                                                         bytesOf(nonce), wrapKey)
            != 0)
            return std::nullopt;
        Q_ASSERT(size == JournalKey::kSize);
        lock(key);
        return key;
    }
};

PasswordLimits PasswordLimits::minimum() noexcept
{
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

PasswordLimits PasswordLimits::interactive() noexcept
{
    return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE, crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}

PasswordLimits PasswordLimits::defaults() noexcept
{
    // 3 passes over 128 MiB: twice INTERACTIVE's memory, one pass more.
    return {3, std::size_t(128) << 20};
}

PasswordLimits PasswordLimits::maximum() noexcept
{
    // libsodium's SENSITIVE memory (1 GiB) and four times its passes.
    return {16, crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE};
}

JournalKey JournalKey::generate()
{
    JournalKey key = KeyAccess::blankJournalKey();
    ::randombytes_buf(KeyAccess::room(key), kSize);
    KeyAccess::lock(key);
    return key;
}

SecureKeyBytes::SecureKeyBytes(SecureKeyBytes&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}

SecureKeyBytes& SecureKeyBytes::operator=(SecureKeyBytes&& other) noexcept
{
    // Without the self check, moving a key onto itself would free its bytes and keep the dangling
    // pointer.
    if (this != &other) {
        if (data_)
            ::sodium_free(data_); // the key held until now goes at once
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

SecureKeyBytes::~SecureKeyBytes()
{
    if (data_)
        ::sodium_free(data_); // wipes the bytes before freeing them
}

QString RecoveryKey::text() const
{
    const unsigned char* key = KeyAccess::bytes(*this);
    SecureBuffer payload(kRecoveryPayloadSize);
    std::memcpy(payload.data(), key, kSize);
    // The CRC of the key bytes is stored big-endian in the last 2 payload bytes.
    qToBigEndian(recoveryCrc(key), payload.data() + kSize);

    QString text;
    text.reserve(kRecoveryChars + kRecoveryChars / kRecoveryGroup);
    unsigned bits = 0;
    int count = 0;
    std::size_t next = 0;
    // `count` is the number of unread bits at the bottom of `bits`. A byte is shifted in whenever
    // fewer than 5 remain. Example: for i = 0, byte 0 comes in, count goes 8 → 3, and the
    // character is bits >> 3, the top 5 bits of byte 0. Older bits shifting out of the top of the
    // unsigned value are never read again.
    for (qsizetype i = 0; i < kRecoveryChars; ++i) {
        if (count < 5) {
            // Past the payload, zero bits fill the last character.
            bits = (bits << 8) | (next < payload.size() ? payload.data()[next] : 0u);
            ++next;
            count += 8;
        }
        count -= 5;
        // A dash goes before characters 5, 10, … 50: ten dashes, eleven groups, within the 66
        // characters reserved.
        if (i > 0 && i % kRecoveryGroup == 0)
            text += u'-';
        text += QLatin1Char(kBase32[(bits >> count) & 31u]);
    }
    ::sodium_memzero(&bits, sizeof bits);
    return text;
}

RecoveryKey::Parsed RecoveryKey::parse(const QString& typed)
{
    Parsed parsed;
    std::array<int, kRecoveryChars> values{};
    qsizetype count = 0;
    // Characters beyond the 55th are not stored but are still counted, so 56 characters end as
    // Problem::Length rather than being cut to size.
    for (QChar c : typed) {
        if (c.isSpace() || c == u'-')
            continue;
        const int value = base32Value(c);
        if (value < 0) {
            parsed.problem = Problem::Character;
            return parsed;
        }
        if (count < kRecoveryChars)
            values[static_cast<std::size_t>(count)] = value;
        ++count;
    }
    if (count != kRecoveryChars) {
        ::sodium_memzero(values.data(), sizeof values);
        parsed.problem = Problem::Length;
        return parsed;
    }

    SecureBuffer payload(kRecoveryPayloadSize);
    unsigned bits = 0;
    int held = 0;
    std::size_t next = 0;
    for (int value : values) {
        // Five bits are shifted in per character, and a byte is taken whenever 8 or more are held.
        // 55 × 5 = 275 bits give 34 bytes with 3 bits left over.
        bits = (bits << 5) | static_cast<unsigned>(value);
        held += 5;
        if (held >= 8) {
            held -= 8;
            payload.data()[next++] = static_cast<unsigned char>(bits >> held);
        }
    }
    // The 3 leftover bits must be zero, so each key has exactly one text: the last character can
    // only be '0', '8', 'G' or 'R' (values 0, 8, 16, 24).
    const bool zeroTail = (bits & ((1u << held) - 1)) == 0;
    ::sodium_memzero(&bits, sizeof bits);
    ::sodium_memzero(values.data(), sizeof values);
    Q_ASSERT(next == kRecoveryPayloadSize && held == 3);
    // A wrong final character is reported as a Checksum problem, the same as a CRC mismatch.
    if (!zeroTail || qFromBigEndian<quint16>(payload.data() + kSize) != recoveryCrc(payload.data())) {
        parsed.problem = Problem::Checksum;
        return parsed;
    }
    parsed.key = KeyAccess::recoveryKey(payload.data());
    return parsed;
}

RecoveryKey generateRecoveryKey()
{
    // The random bytes are made in secure memory and copied from there into the key's own
    // read-only room.
    SecureBuffer bytes(RecoveryKey::kSize);
    ::randombytes_buf(bytes.data(), bytes.size());
    return KeyAccess::recoveryKey(bytes.data());
}

QString wrapWithPassword(const JournalKey& key, const QString& foldedUser, const QString& password,
                         PasswordLimits limits)
{
    Q_ASSERT_X(withinLimits(limits), "crypto::wrapWithPassword", "limits that no reader accepts");
    // The assertion stops a debug build; a release build throws, so limits no reader would accept
    // are never written.
    if (!withinLimits(limits))
        throw std::invalid_argument("Argon2id limits outside the accepted range");
    const unsigned char* keyBytes = KeyAccess::bytes(key);
    // A fresh salt and nonce for each wrap: wrapping the same key with the same password twice
    // gives two different texts.
    const QByteArray salt = randomBytes(kSaltSize);
    const QByteArray nonce = randomBytes(kNonceSize);
    const QByteArray header = passwordHeader(limits, salt, nonce);
    const SecureBuffer wrapKey = passwordWrapKey(password, salt, limits);
    const QByteArray sealed = sealKey(keyBytes, wrapKey.data(), nonce, wrapAssociatedData(header, foldedUser));
    return QString::fromLatin1(header + '$' + toBase64(sealed));
}

std::optional<JournalKey> unwrapWithPassword(const QString& wrap, const QString& foldedUser,
                                             const QString& password)
{
    // Parsing comes first, so a malformed wrap throws before any Argon2id time or memory is spent.
    const PasswordWrap parsed = parsePasswordWrap(wrap);
    const SecureBuffer wrapKey = passwordWrapKey(password, parsed.salt, parsed.limits);
    return KeyAccess::openKey(parsed.sealed, parsed.nonce, wrapAssociatedData(parsed.header, foldedUser),
                              wrapKey.data());
}

PasswordLimits passwordWrapLimits(const QString& wrap)
{
    // The whole wrap is parsed, so damage in any part throws, not only damage in the costs.
    return parsePasswordWrap(wrap).limits;
}

QString wrapWithRecoveryKey(const JournalKey& key, const QString& foldedUser, const RecoveryKey& recovery)
{
    const unsigned char* keyBytes = KeyAccess::bytes(key);
    const SecureBuffer wrapKey = recoveryWrapKey(KeyAccess::bytes(recovery));
    const QByteArray nonce = randomBytes(kNonceSize);
    // No salt or cost is needed here, so the header is only the version and the nonce.
    const QByteArray header = kRecoveryWrapVersion.toByteArray() + '$' + toBase64(nonce);
    const QByteArray sealed = sealKey(keyBytes, wrapKey.data(), nonce, wrapAssociatedData(header, foldedUser));
    return QString::fromLatin1(header + '$' + toBase64(sealed));
}

std::optional<JournalKey> unwrapWithRecoveryKey(const QString& wrap, const QString& foldedUser,
                                                const RecoveryKey& recovery)
{
    const QList<QByteArray> parts = wrapParts(wrap, kRecoveryWrapVersion, 3);
    const QByteArray nonce = decodePart(parts[1], kNonceSize, "its nonce is damaged.");
    const QByteArray sealed = decodePart(parts[2], kSealedKeySize, "its sealed key is damaged.");
    // As with password wraps, the stored text is reused so that the associated data matches the
    // bytes that were sealed.
    const QByteArray header = parts[0] + '$' + parts[1];
    const SecureBuffer wrapKey = recoveryWrapKey(KeyAccess::bytes(recovery));
    return KeyAccess::openKey(sealed, nonce, wrapAssociatedData(header, foldedUser), wrapKey.data());
}

QString sealText(const JournalKey& key, QByteArrayView plain, QByteArrayView associatedData)
{
    const unsigned char* keyBytes = KeyAccess::bytes(key);
    // The first 24 bytes are the random nonce; resize keeps them, and the cipher text and tag are
    // written after them. Example: 5 plain bytes make 24 + 5 + 16 = 45 bytes, 60 base64
    // characters, 64 with "sv1:".
    QByteArray sealed = randomBytes(kNonceSize);
    sealed.resize(static_cast<qsizetype>(kNonceSize + plain.size() + kTagSize));
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned long long size = 0;
    ::crypto_aead_xchacha20poly1305_ietf_encrypt(out + kNonceSize, &size, bytesOf(plain), plain.size(),
                                                 bytesOf(associatedData), associatedData.size(), nullptr, out,
                                                 keyBytes);
    Q_ASSERT(size == plain.size() + kTagSize);
    return QString(kSealedPrefix) + QString::fromLatin1(toBase64(sealed));
}

std::optional<QByteArray> openText(const JournalKey& key, const QString& sealed, QByteArrayView associatedData)
{
    const unsigned char* keyBytes = KeyAccess::bytes(key);
    // The key is checked first, so a null key throws even for text that would not open.
    if (!looksSealed(sealed))
        return std::nullopt;
    const std::optional<QByteArray> ascii = asciiBytes(sealed);
    if (!ascii)
        return std::nullopt;
    const std::optional<QByteArray> bytes = fromBase64(QByteArrayView(*ascii).sliced(kSealedPrefix.size()));
    // 40 bytes is the shortest sealed text, the seal of an empty plain text.
    if (!bytes || bytes->size() < static_cast<qsizetype>(kNonceSize + kTagSize))
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes->constData());
    QByteArray plain(bytes->size() - static_cast<qsizetype>(kNonceSize + kTagSize), Qt::Uninitialized);
    unsigned long long size = 0;
    // The nonce is read from the front of the decoded bytes, and only what follows it is passed as
    // cipher text and tag.
    if (::crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &size, nullptr,
                                                     in + kNonceSize, bytes->size() - kNonceSize,
                                                     bytesOf(associatedData), associatedData.size(), in, keyBytes)
        != 0)
        return std::nullopt;
    Q_ASSERT(size == static_cast<unsigned long long>(plain.size()));
    return plain;
}

bool looksSealed(const QString& text) noexcept
{
    return text.startsWith(kSealedPrefix);
}

QByteArray entryAssociatedData(const QString& foldedUser, const QDate& date, QLatin1String field)
{
    Q_ASSERT_X(date.isValid(), "crypto::entryAssociatedData", "an entry without a date");
    Q_ASSERT_X(!field.isEmpty(), "crypto::entryAssociatedData", "an entry field without a name");
    // Each part is length-prefixed after the label, so a user name ending in digits cannot run
    // into the date.
    return lengthPrefixed({kEntryLabel, foldedUser.toUtf8(), date.toString(Qt::ISODate).toLatin1(),
                           QByteArrayView(field.data(), field.size())});
}

void wipe(QByteArray& bytes) noexcept
{
    // A shared or foreign buffer is only released, never written, so other QByteArrays holding the
    // same bytes keep them.
    if (bytes.isDetached())
        ::sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    else
        bytes.clear();
}

} // namespace crypto
