// SPDX-License-Identifier: GPL-3.0-or-later
// The key of an encrypted journal, its wraps and the texts sealed with it.
//
// Every primitive comes from libsodium; nothing here is hand-written
// cryptography:
// - a journal key is 32 random bytes held in libsodium's secure memory
//   (sodium_malloc: locked against swapping, between guard pages, read-only
//   once made, wiped by sodium_free);
// - a password wrap seals that key with XChaCha20-Poly1305 (IETF) under a key
//   stretched from the password with Argon2id (crypto_pwhash, a random salt);
// - a recovery wrap seals it under a key derived with crypto_kdf from a
//   random 256-bit recovery key that the person writes down;
// - a sealed text is XChaCha20-Poly1305 with a fresh random nonce for every
//   call and the row's identity as associated data, so a changed, moved or
//   swapped text does not open.
//
// Stored forms, all printable ASCII. "b64" is base64 with the standard
// alphabet (A-Z a-z 0-9 + /) and no '=' padding, in its one canonical form.
//
//   password wrap  jk1$argon2id$m=<KiB>,t=<passes>$<salt b64>$<nonce b64>$<sealed key b64>
//                  m is Argon2id's memory in KiB (memlimit / 1024), t its
//                  number of passes (opslimit); salt 16 bytes, nonce 24,
//                  sealed key 48 (the key and its 16-byte tag). The limits
//                  travel with the wrap, so a later version may raise the
//                  defaults and still open an older wrap.
//   recovery wrap  jr1$<nonce b64>$<sealed key b64>
//   sealed text    sv1:<b64 of nonce (24 bytes) || cipher text || tag (16)>
//   recovery key   55 characters of Crockford's base32 (0-9 and the letters
//                  without I, L, O, U) in 11 groups of 5 joined by '-': the
//                  32 key bytes, their CRC-16 (ISO 3309, big-endian) and
//                  three zero bits. The CRC finds every single mistyped
//                  character and every swap of two neighbours for certain.
//
// A password counts as its UTF-8 bytes. A wrap's associated data is the
// user's folded name (with the wrap's header), so a wrap copied to another
// user's row does not open.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QLatin1String>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace crypto {

// Raised when the cryptography library cannot start or cannot give the
// memory a key or a key derivation needs.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised for a stored wrap that is not a wrap this program can read: empty,
// cut short, not base64, an unknown version or algorithm, or Argon2id limits
// outside what this program accepts. Its what() is a sentence for a person.
// (A well-formed wrap whose bytes were altered does not throw: it fails to
// open, which cannot be told apart from a wrong password or recovery key.)
class MalformedWrapError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// Argon2id's cost: passes over the memory (opslimit) and memory in bytes
// (memlimit, a whole number of KiB).
struct PasswordLimits {
    std::uint64_t opsLimit = 0;
    std::size_t memLimit = 0;

    // libsodium's smallest allowed cost: for tests only, never for a journal.
    static PasswordLimits minimum() noexcept;
    // libsodium's INTERACTIVE cost (2 passes, 64 MiB): the floor for a wrap
    // that this program writes for a person.
    static PasswordLimits interactive() noexcept;
    // The cost of a new wrap: above INTERACTIVE, chosen so that unwrapping
    // (the cost of signing in) stays well under a second on a small machine.
    static PasswordLimits defaults() noexcept;
    // The largest cost a stored wrap may ask for; a larger one is refused
    // before any memory is taken, so a doctored wrap cannot exhaust memory.
    static PasswordLimits maximum() noexcept;

    friend bool operator==(const PasswordLimits&, const PasswordLimits&) = default;
};

// Key bytes in libsodium's secure memory with one owner: moved, never
// copied, and wiped as they are freed with their owner.
class SecureKeyBytes {
public:
    SecureKeyBytes() = default;
    SecureKeyBytes(SecureKeyBytes&& other) noexcept;
    SecureKeyBytes& operator=(SecureKeyBytes&& other) noexcept;
    SecureKeyBytes(const SecureKeyBytes&) = delete;
    SecureKeyBytes& operator=(const SecureKeyBytes&) = delete;
    ~SecureKeyBytes();

    bool isNull() const noexcept { return data_ == nullptr; }

private:
    friend class KeyAccess;
    unsigned char* data_ = nullptr; // from sodium_malloc, read-only once filled
};

// A journal key: 32 random bytes in libsodium's secure memory. Movable, not
// copyable; a moved-from key is null and must not be used.
class JournalKey {
public:
    static constexpr std::size_t kSize = 32;

    // A new random key. Throws CryptoError if libsodium cannot start or has
    // no secure memory left.
    static JournalKey generate();

    bool isNull() const noexcept { return bytes_.isNull(); }

private:
    friend class KeyAccess;
    JournalKey() = default;
    SecureKeyBytes bytes_; // kSize bytes
};

// A recovery key: 32 random bytes in secure memory, shown to the person once
// as text and typed back in place of a forgotten password.
class RecoveryKey {
public:
    static constexpr std::size_t kSize = 32;

    bool isNull() const noexcept { return bytes_.isNull(); }

    // The printable form, e.g. "7K3MQ-9TDXA-…" (11 groups of 5).
    QString text() const;

    // Why a typed recovery key was refused.
    enum class Problem {
        None,
        Length,    // not 55 characters once spaces and dashes are left out
        Character, // a character that is not in the key's alphabet
        Checksum,  // the right shape, but the CRC does not match: a typo
    };
    struct Parsed;

    // Reads a typed recovery key: any letter case, with or without spaces
    // and dashes anywhere; O is read as 0 and I or L as 1, the way they are
    // easily mistaken. A mistyped key is refused by its checksum rather than
    // taken for a wrong key.
    static Parsed parse(const QString& typed);

private:
    friend class KeyAccess;
    RecoveryKey() = default;
    SecureKeyBytes bytes_; // kSize bytes
};

struct RecoveryKey::Parsed {
    std::optional<RecoveryKey> key; // set when problem is None
    Problem problem = Problem::None;
};

// A new random recovery key. Throws CryptoError as JournalKey::generate().
RecoveryKey generateRecoveryKey();

// The password wrap of `key` for the user whose folded name is `foldedUser`.
// Takes the time of one Argon2id run at `limits`. Throws CryptoError when
// the memory for it cannot be had, std::invalid_argument for limits outside
// [minimum(), maximum()].
QString wrapWithPassword(const JournalKey& key, const QString& foldedUser, const QString& password,
                         PasswordLimits limits = PasswordLimits::defaults());

// The key inside a password wrap; nullopt for a wrong password, another
// user's name, or a wrap whose bytes were altered. Throws MalformedWrapError
// for text that is not a password wrap (before any Argon2id work), and
// CryptoError when the memory for Argon2id cannot be had.
std::optional<JournalKey> unwrapWithPassword(const QString& wrap, const QString& foldedUser,
                                             const QString& password);

// The Argon2id limits a password wrap was made with, to tell whether it
// should be made again at today's defaults. Throws MalformedWrapError.
PasswordLimits passwordWrapLimits(const QString& wrap);

// The same for a recovery key; no Argon2id is needed for 256 random bits,
// so these cost microseconds.
QString wrapWithRecoveryKey(const JournalKey& key, const QString& foldedUser, const RecoveryKey& recovery);
std::optional<JournalKey> unwrapWithRecoveryKey(const QString& wrap, const QString& foldedUser,
                                                const RecoveryKey& recovery);

// The prefix of every sealed text of this version.
inline constexpr QLatin1String kSealedPrefix{"sv1:"};

// `plain` sealed under `key` with `associatedData` (see entryAssociatedData),
// a fresh random nonce every call: sealing one text twice gives two texts.
QString sealText(const JournalKey& key, QByteArrayView plain, QByteArrayView associatedData);

// The plain bytes of a sealed text, or nullopt for anything that does not
// open: a changed character, other associated data, another key, a text cut
// short, not base64, or without the prefix. Never throws for any text.
// The bytes are the caller's secret: wipe them with crypto::wipe() once used
// (before copying the QByteArray, so that the buffer is not shared).
std::optional<QByteArray> openText(const JournalKey& key, const QString& sealed, QByteArrayView associatedData);

// True when `text` starts with the sealed text's prefix. A text scrambled
// the old way starts with it only by chance (about once in 2^32 texts).
bool looksSealed(const QString& text) noexcept;

// The associated data for one field of one entry: the user's folded name
// (UTF-8), the date (ISO 8601, yyyy-MM-dd) and the field ("Subject" or
// "Entry"), each preceded by its length, after a fixed label. No two
// different (user, date, field) give the same bytes.
QByteArray entryAssociatedData(const QString& foldedUser, const QDate& date, QLatin1String field);

// Zeroes the bytes of `bytes` in place (its size stays) when its buffer is
// its own. A buffer shared with another QByteArray, or not its own (as with
// fromRawData), is not written to: `bytes` only lets go of it and is empty.
void wipe(QByteArray& bytes) noexcept;

} // namespace crypto
