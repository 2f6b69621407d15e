// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of journal keys, their password and recovery wraps and sealed texts:
// round trips; a wrong password, recovery key or user opens nothing; every
// altered, cut or moved text fails to open; malformed wraps are refused with
// MalformedWrapError before any key stretching; typed recovery keys are read
// forgivingly and typos are caught by the checksum. Argon2id runs at
// libsodium's smallest cost here, except once at the default cost.
#include "crypto/journal_key.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

using crypto::JournalKey;
using crypto::MalformedWrapError;
using crypto::PasswordLimits;
using crypto::RecoveryKey;

namespace {

// The user name is part of both the wrap and the associated data, so the other-user cases below
// change only this value.
const QString kUser = QStringLiteral("alice");
// The password holds é, a character outside ASCII, written as one precomposed character. The NFD
// case below checks that a decomposed spelling of it is a different password.
const QString kPassword = QStringLiteral("Corréct horse 9");
// 29 February 2024 is a leap day, and the neighbouring dates made from it (the next day, a year
// earlier) must each give different associated data.
const QDate kDate(2024, 2, 29);
// libsodium's smallest Argon2id cost. It is written as m=8,t=1 because memory is recorded in KiB:
// 8192 bytes is 8 KiB.
const PasswordLimits kFast = PasswordLimits::minimum();
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// With no arguments, gives the associated data of alice's Entry field on the leap day. The
// sealed-text tests pass it both when sealing and when opening.
QByteArray entryAd(const QString& user = kUser, QDate date = kDate, const char* field = "Entry")
{
    return crypto::entryAssociatedData(user, date, QLatin1String(field));
}

// Whether two keys are the same: a text sealed with one opens with the other.
bool sameKey(const JournalKey& a, const JournalKey& b)
{
    // Seals a probe with one key and opens it with the other, using the same associated data. The
    // authenticated open only gives the probe back when the two keys are equal.
    const QString sealed = crypto::sealText(a, "probe", "probe data");
    return crypto::openText(b, sealed, "probe data") == QByteArray("probe");
}

bool printableAscii(const QString& text)
{
    // Accepts only 0x21-0x7E, so a space, a line break or any character outside ASCII makes a
    // stored text fail this check.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7e; });
}

// Takes the text by value, so the caller's copy stays unchanged while each altered variant is
// built.
QString withCharAt(QString text, qsizetype position, QChar c)
{
    text[position] = c;
    return text;
}

// A wrap that was altered, cut or made up must never give a key: it either
// does not open or is refused as malformed; nothing else may be thrown.
template <typename Unwrap>
void expectNoKey(const QString& wrap, Unwrap unwrap)
{
    // An empty optional or a MalformedWrapError both count as a pass. Any other exception escapes
    // and fails the test, as does a key coming back.
    try {
        EXPECT_FALSE(unwrap(wrap).has_value()) << qPrintable(wrap);
    } catch (const MalformedWrapError&) {
    }
}

// Texts that are not a wrap of the given kind, built around a good one.
struct BadWrap {
    const char* what;
    QString text;
};

// Splits a good wrap on '$' into its six parts (version, method, cost, salt, nonce, sealed key)
// and builds texts that each break one rule. Every entry must be refused as malformed.
std::vector<BadWrap> badPasswordWraps(const QString& good)
{
    const QStringList parts = good.split(u'$');
    // Replaces one part by index and joins the parts again, so each bad wrap differs from the good
    // one in that part only.
    const auto with = [&](int index, const QString& part) {
        QStringList changed = parts;
        changed[index] = part;
        return changed.join(u'$');
    };
    // Cost is in KiB: 1048576 KiB is 1 GiB, so m=1048577 is one past that. The cases with large
    // memory or many passes must be refused by parsing alone, before any Argon2id run could use
    // that much memory or time.
    return {
        {"empty", QString()},
        {"version only", QStringLiteral("jk1")},
        {"dollars only", QStringLiteral("$$$$$")},
        {"a newer version", with(0, QStringLiteral("jk2"))},
        {"a recovery wrap's version", with(0, QStringLiteral("jr1"))},
        {"another method", with(1, QStringLiteral("argon2i"))},
        {"no cost", with(2, QString())},
        {"cost without passes", with(2, QStringLiteral("m=8"))},
        {"cost in the other order", with(2, QStringLiteral("t=1,m=8"))},
        {"negative memory", with(2, QStringLiteral("m=-8,t=1"))},
        {"memory in hex", with(2, QStringLiteral("m=0x10,t=1"))},
        {"no passes", with(2, QStringLiteral("m=8,t=0"))},
        {"memory under libsodium's least", with(2, QStringLiteral("m=7,t=1"))},
        // Each of these would take memory or time without end if run.
        {"memory just past 1 GiB", with(2, QStringLiteral("m=1048577,t=1"))},
        {"4 TiB of memory", with(2, QStringLiteral("m=4294967296,t=1"))},
        {"memory past 64 bits", with(2, QStringLiteral("m=99999999999999999999999,t=1"))},
        {"passes past the cap", with(2, QStringLiteral("m=8,t=17"))},
        {"4 billion passes", with(2, QStringLiteral("m=8,t=4294967295"))},
        {"salt not base64", with(3, QStringLiteral("!!!!!!!!!!!!!!!!!!!!!!"))},
        {"salt padded", with(3, parts[3] + QStringLiteral("=="))},
        {"salt too short", with(3, parts[3].left(20))},
        {"nonce too long", with(4, parts[4] + QStringLiteral("AAAA"))},
        {"sealed key with a space", with(5, QStringLiteral(" ") + parts[5].mid(1))},
        {"sealed key one byte short", with(5, parts[5].left(62))},
        {"a part too many", good + QStringLiteral("$AAAA")},
        {"a character outside ASCII", with(3, QStringLiteral("é") + parts[3].mid(1))},
        {"far too long", good + QString(100000, u'A')},
    };
}

} // namespace

TEST(JournalKey, NewKeysDifferAndMovingKeepsTheKey)
{
    JournalKey a = JournalKey::generate();
    JournalKey b = JournalKey::generate();
    EXPECT_FALSE(sameKey(a, b));

    // The wrap is made before the moves, so the last check proves that the key survived two moves
    // intact.
    const QString wrap = crypto::wrapWithPassword(a, kUser, kPassword, kFast);
    JournalKey moved = std::move(a);
    // A moved-from key must report null, and moving into b replaces b's own key.
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(moved.isNull());
    b = std::move(moved);
    EXPECT_TRUE(moved.isNull());
    EXPECT_TRUE(sameKey(b, *crypto::unwrapWithPassword(wrap, kUser, kPassword)));
}

TEST(PasswordWrap, OpensWithThePasswordAndRecordsItsCost)
{
    const JournalKey key = JournalKey::generate();
    const QString wrap = crypto::wrapWithPassword(key, kUser, kPassword, kFast);
    EXPECT_TRUE(printableAscii(wrap)) << qPrintable(wrap);
    // The stored form: version, method, cost in KiB and passes, salt, nonce, sealed key.
    EXPECT_TRUE(wrap.startsWith(QStringLiteral("jk1$argon2id$m=8,t=1$"))) << qPrintable(wrap);
    // Exactly six '$'-separated parts. The passwordWrapLimits check then reads the cost back from
    // the text as the same limits it was written with.
    EXPECT_EQ(wrap.split(u'$').size(), 6);
    EXPECT_EQ(crypto::passwordWrapLimits(wrap), kFast);

    const std::optional<JournalKey> opened = crypto::unwrapWithPassword(wrap, kUser, kPassword);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(sameKey(key, *opened));

    // A fresh salt and nonce each time: wrapping twice gives two texts that both open.
    const QString again = crypto::wrapWithPassword(key, kUser, kPassword, kFast);
    // A fresh salt and nonce each time means two wraps of the same key under the same password
    // differ as text, yet both open.
    EXPECT_NE(again, wrap);
    EXPECT_TRUE(sameKey(key, *crypto::unwrapWithPassword(again, kUser, kPassword)));

    // The empty password is a password too.
    const QString empty = crypto::wrapWithPassword(key, kUser, QString(), kFast);
    EXPECT_TRUE(sameKey(key, *crypto::unwrapWithPassword(empty, kUser, QString())));
    // The empty password opens its own wrap, but a single space does not: the password is not
    // trimmed.
    EXPECT_FALSE(crypto::unwrapWithPassword(empty, kUser, QStringLiteral(" ")).has_value());
}

TEST(PasswordWrap, AnotherPasswordOrAnotherUserOpensNothing)
{
    const JournalKey key = JournalKey::generate();
    const QString wrap = crypto::wrapWithPassword(key, kUser, kPassword, kFast);
    struct Case {
        const char* what;
        QString user;
        QString password;
    };
    // Each case changes only one thing: the password (case, Unicode normalization, a trailing
    // space, one character less) or the user name. Each must give nullopt, not an exception,
    // because the wrap itself is well formed.
    const Case cases[] = {
        {"another password", kUser, QStringLiteral("correct horse 9")},
        {"the password in NFD", kUser, QStringLiteral("Corre\u0301ct horse 9")},
        {"a trailing space", kUser, kPassword + u' '},
        {"the password cut short", kUser, kPassword.chopped(1)},
        {"another user", QStringLiteral("bob"), kPassword},
        {"the user's name longer", QStringLiteral("alice2"), kPassword},
        {"no user", QString(), kPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(crypto::unwrapWithPassword(wrap, c.user, c.password).has_value());
    }
}

TEST(PasswordWrap, EveryAlteredCharacterOpensNothing)
{
    const JournalKey key = JournalKey::generate();
    const QString wrap = crypto::wrapWithPassword(key, kUser, kPassword, kFast);
    const auto unwrap = [](const QString& text) { return crypto::unwrapWithPassword(text, kUser, kPassword); };
    // Every position is tried with base64 characters, '$', '=' and ',', which covers the
    // separators too. Each variant must give no key, whether it fails to open or is refused as
    // malformed.
    for (qsizetype i = 0; i < wrap.size(); ++i)
        for (QChar c : QStringLiteral("AB09+/$=z,"))
            if (c != wrap[i])
                expectNoKey(withCharAt(wrap, i, c), unwrap);
    // Every prefix, including the empty one, must throw MalformedWrapError. A cut wrap is caught
    // by its shape, never reported as a wrong password.
    for (qsizetype size = 0; size < wrap.size(); ++size)
        EXPECT_THROW(unwrap(wrap.left(size)), MalformedWrapError) << size;
}

TEST(PasswordWrap, MalformedWrapsAreRefusedBeforeAnyWork)
{
    const JournalKey key = JournalKey::generate();
    const QString good = crypto::wrapWithPassword(key, kUser, kPassword, kFast);
    // Each bad text must throw MalformedWrapError with the fixed message opening, both from
    // unwrapping and from reading its limits.
    for (const BadWrap& bad : badPasswordWraps(good)) {
        SCOPED_TRACE(bad.what);
        // Were a cost past the caps run, the call would take gigabytes and
        // seconds, and end in nullopt or CryptoError, not in this exception.
        try {
            crypto::unwrapWithPassword(bad.text, kUser, kPassword);
            ADD_FAILURE() << "not refused";
        } catch (const MalformedWrapError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("The stored journal key cannot be read: ")))
                << error.what();
        }
        EXPECT_THROW(crypto::passwordWrapLimits(bad.text), MalformedWrapError);
    }
}

TEST(PasswordWrap, DefaultCostIsAtLeastLibsodiumsInteractiveAndOpens)
{
    // The default cost must be at least libsodium's interactive level, while interactive and
    // minimum must match libsodium's constants exactly.
    const PasswordLimits defaults = PasswordLimits::defaults();
    EXPECT_GE(defaults.opsLimit, crypto_pwhash_OPSLIMIT_INTERACTIVE);
    EXPECT_GE(defaults.memLimit, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    EXPECT_EQ(PasswordLimits::interactive().opsLimit, crypto_pwhash_OPSLIMIT_INTERACTIVE);
    EXPECT_EQ(PasswordLimits::interactive().memLimit, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    EXPECT_EQ(kFast.opsLimit, crypto_pwhash_OPSLIMIT_MIN);
    EXPECT_EQ(kFast.memLimit, crypto_pwhash_MEMLIMIT_MIN);

    // One real run at the default cost: it is written with the default cost
    // and a reader accepts it.
    const JournalKey key = JournalKey::generate();
    // Called without limits, so the default cost applies. Reading the limits back from the text
    // must give exactly the defaults.
    const QString wrap = crypto::wrapWithPassword(key, kUser, kPassword);
    EXPECT_EQ(crypto::passwordWrapLimits(wrap), defaults);
    const std::optional<JournalKey> opened = crypto::unwrapWithPassword(wrap, kUser, kPassword);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(sameKey(key, *opened));
}

TEST(RecoveryKey, TextIsElevenGroupsOfFiveUnmistakableCharacters)
{
    const RecoveryKey a = crypto::generateRecoveryKey();
    const QString text = a.text();
    const QStringList groups = text.split(u'-');
    // 11 groups of 5 make 55 characters, and every character must come from kAlphabet.
    ASSERT_EQ(groups.size(), 11) << qPrintable(text);
    for (const QString& group : groups) {
        EXPECT_EQ(group.size(), 5) << qPrintable(text);
        for (QChar c : group)
            EXPECT_NE(std::strchr(kAlphabet, c.toLatin1()), nullptr) << qPrintable(text);
    }
    // Two new keys differ, and text() gives the same string each time it is called on one key.
    EXPECT_NE(crypto::generateRecoveryKey().text(), text);
    EXPECT_EQ(a.text(), text);
}

TEST(RecoveryKey, ReadsTheKeyHoweverItIsTyped)
{
    // A key that has a 0 and a 1 in it, to type them as O, I and L.
    RecoveryKey key = crypto::generateRecoveryKey();
    for (int tries = 0; !(key.text().contains(u'0') && key.text().contains(u'1')); ++tries) {
        ASSERT_LT(tries, 10000);
        key = crypto::generateRecoveryKey();
    }
    const QString text = key.text();
    const QString bare = QString(text).remove(u'-');
    QString spaced;
    // Puts a space before every fourth character, starting at index 0. This gives groups of four
    // with a leading space, which must still read as the same key.
    for (qsizetype i = 0; i < bare.size(); ++i)
        spaced += (i % 4 == 0 ? QStringLiteral(" ") : QString()) + bare[i];

    const JournalKey journal = JournalKey::generate();
    const QString wrap = crypto::wrapWithRecoveryKey(journal, kUser, key);
    // Each typing must parse with no problem into a key whose text is the canonical one, and that
    // key must open the wrap.
    const QString typings[] = {
        text,
        text.toLower(),
        bare,
        bare.toLower(),
        QString(text).replace(u'-', u' '),
        QStringLiteral("  ") + text + QStringLiteral("\n"),
        spaced,
        QString(text).replace(u'-', QStringLiteral(" - ")),
        QString(text).replace(u'0', u'O').replace(u'1', u'I'),
        QString(text).replace(u'0', u'o').replace(u'1', u'l'),
        QString(text).replace(u'1', u'L'),
    };
    for (const QString& typed : typings) {
        SCOPED_TRACE(qPrintable(typed));
        RecoveryKey::Parsed parsed = crypto::RecoveryKey::parse(typed);
        ASSERT_EQ(parsed.problem, RecoveryKey::Problem::None);
        ASSERT_TRUE(parsed.key.has_value());
        EXPECT_EQ(parsed.key->text(), text);
        const std::optional<JournalKey> opened = crypto::unwrapWithRecoveryKey(wrap, kUser, *parsed.key);
        ASSERT_TRUE(opened.has_value());
        EXPECT_TRUE(sameKey(journal, *opened));
    }
}

TEST(RecoveryKey, EveryMistypedCharacterAndSwapIsCaught)
{
    // The key with its dashes removed: 55 characters, the length that parse checks.
    const QString bare = crypto::generateRecoveryKey().text().remove(u'-');
    ASSERT_EQ(bare.size(), 55);
    const auto problem = [](const QString& typed) { return RecoveryKey::parse(typed).problem; };

    // Every single character swapped for every other alphabet character must be reported as a
    // checksum problem, never accepted as a different valid key.
    for (qsizetype i = 0; i < bare.size(); ++i)
        for (const char* c = kAlphabet; *c; ++c) {
            if (QLatin1Char(*c) != bare[i]) {
                EXPECT_EQ(problem(withCharAt(bare, i, QLatin1Char(*c))), RecoveryKey::Problem::Checksum)
                    << "character " << i << " typed as " << *c;
            }
        }
    // Swapping each pair of neighbours must also fail the checksum. Equal neighbours are skipped,
    // since swapping them changes nothing.
    for (qsizetype i = 0; i + 1 < bare.size(); ++i) {
        if (bare[i] == bare[i + 1])
            continue;
        QString swapped = bare;
        std::swap(swapped[i], swapped[i + 1]);
        EXPECT_EQ(problem(swapped), RecoveryKey::Problem::Checksum) << "characters " << i << " and " << i + 1;
    }

    struct Case {
        const char* what;
        QString typed;
        RecoveryKey::Problem problem;
    };
    // A wrong count after dashes and spaces are dropped gives Length. A character from outside the
    // alphabet gives Character. An underscore added in place of a dash also makes the count 56,
    // yet the expected problem is Character.
    const Case cases[] = {
        {"nothing", QString(), RecoveryKey::Problem::Length},
        {"only dashes and spaces", QStringLiteral(" - - "), RecoveryKey::Problem::Length},
        {"a character left out", bare.chopped(1), RecoveryKey::Problem::Length},
        {"a character too many", bare + u'A', RecoveryKey::Problem::Length},
        {"twice the key", bare + bare, RecoveryKey::Problem::Length},
        {"a U", withCharAt(bare, 7, u'U'), RecoveryKey::Problem::Character},
        {"punctuation", withCharAt(bare, 0, u'.'), RecoveryKey::Problem::Character},
        {"an accented letter", withCharAt(bare, 54, u'é'), RecoveryKey::Problem::Character},
        {"an underscore for a dash", bare.left(5) + u'_' + bare.mid(5), RecoveryKey::Problem::Character},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecoveryKey::Parsed parsed = RecoveryKey::parse(c.typed);
        EXPECT_EQ(parsed.problem, c.problem);
        EXPECT_FALSE(parsed.key.has_value());
    }
}

TEST(RecoveryWrap, OpensWithItsKeyForItsUserOnly)
{
    const JournalKey journal = JournalKey::generate();
    const RecoveryKey recovery = crypto::generateRecoveryKey();
    // The recovery wrap starts with jr1$. Wrapping twice gives different texts.
    const QString wrap = crypto::wrapWithRecoveryKey(journal, kUser, recovery);
    EXPECT_TRUE(printableAscii(wrap)) << qPrintable(wrap);
    EXPECT_TRUE(wrap.startsWith(QStringLiteral("jr1$"))) << qPrintable(wrap);
    EXPECT_NE(crypto::wrapWithRecoveryKey(journal, kUser, recovery), wrap);

    const std::optional<JournalKey> opened = crypto::unwrapWithRecoveryKey(wrap, kUser, recovery);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(sameKey(journal, *opened));

    // A wrong recovery key or another user gives nullopt rather than an exception.
    EXPECT_FALSE(crypto::unwrapWithRecoveryKey(wrap, kUser, crypto::generateRecoveryKey()).has_value());
    EXPECT_FALSE(crypto::unwrapWithRecoveryKey(wrap, QStringLiteral("bob"), recovery).has_value());

    const auto unwrap = [&](const QString& text) { return crypto::unwrapWithRecoveryKey(text, kUser, recovery); };
    // The same alteration and cut checks as for password wraps, but without ','.
    for (qsizetype i = 0; i < wrap.size(); ++i)
        for (QChar c : QStringLiteral("AB09+/$=z"))
            if (c != wrap[i])
                expectNoKey(withCharAt(wrap, i, c), unwrap);
    for (qsizetype size = 0; size < wrap.size(); ++size)
        EXPECT_THROW(unwrap(wrap.left(size)), MalformedWrapError) << size;

    // A password wrap is not a recovery wrap, nor the other way round.
    const QString passwordWrap = crypto::wrapWithPassword(journal, kUser, kPassword, kFast);
    // The version prefix decides the kind: a wrap of either kind given to the other's reader is
    // malformed. So are a later version, an extra '$' and a text of dollars only.
    EXPECT_THROW(unwrap(passwordWrap), MalformedWrapError);
    EXPECT_THROW(crypto::unwrapWithPassword(wrap, kUser, kPassword), MalformedWrapError);
    EXPECT_THROW(unwrap(QStringLiteral("jr2$") + wrap.mid(4)), MalformedWrapError);
    EXPECT_THROW(unwrap(wrap + QStringLiteral("$")), MalformedWrapError);
    EXPECT_THROW(unwrap(QString(5000, u'$')), MalformedWrapError);
}

TEST(SealedText, OpensToTheSameBytes)
{
    const JournalKey key = JournalKey::generate();
    QByteArray everyByte(256, '\0');
    for (int i = 0; i < 256; ++i)
        everyByte[i] = static_cast<char>(i);
    // The texts cover empty, one byte, mixed UTF-8, all 256 byte values and 4000 bytes (2000 é at
    // two bytes each), so a seal must keep every byte and every length.
    const QByteArray plains[] = {
        QByteArray(),
        QByteArray("x"),
        QStringLiteral("Café, naïve, 日記 — ✓").toUtf8(),
        everyByte,
        QString(2000, u'é').toUtf8(),
    };
    for (const QByteArray& plain : plains) {
        SCOPED_TRACE(plain.size());
        const QString sealed = crypto::sealText(key, plain, entryAd());
        // Sealed texts start with kSealedPrefix, pass looksSealed and stay printable ASCII.
        EXPECT_TRUE(sealed.startsWith(crypto::kSealedPrefix));
        EXPECT_TRUE(crypto::looksSealed(sealed));
        EXPECT_TRUE(printableAscii(sealed)) << qPrintable(sealed);
        EXPECT_EQ(crypto::openText(key, sealed, entryAd()), plain);
        // A fresh nonce every time: the same text sealed twice differs.
        EXPECT_NE(crypto::sealText(key, plain, entryAd()), sealed);
    }
}

TEST(SealedText, EveryAlteredCutOrLengthenedTextOpensNothing)
{
    const JournalKey key = JournalKey::generate();
    const QString sealed = crypto::sealText(key, "Dear diary, today", entryAd());
    ASSERT_TRUE(crypto::openText(key, sealed, entryAd()).has_value());
    // Every position is replaced by every other printable ASCII character from space to '~'. Each
    // variant must give nullopt, never an exception.
    for (qsizetype i = 0; i < sealed.size(); ++i)
        for (char16_t c = 0x20; c < 0x7f; ++c) {
            if (QChar(c) != sealed[i]) {
                EXPECT_FALSE(crypto::openText(key, withCharAt(sealed, i, QChar(c)), entryAd()).has_value())
                    << "character " << i << " changed to " << char(c);
            }
        }
    // Every prefix and each added tail also opens nothing.
    for (qsizetype size = 0; size < sealed.size(); ++size)
        EXPECT_FALSE(crypto::openText(key, sealed.left(size), entryAd()).has_value()) << size;
    for (const QString& tail : {QStringLiteral("A"), QStringLiteral("AAAA"), QStringLiteral("="), QStringLiteral(" ")})
        EXPECT_FALSE(crypto::openText(key, sealed + tail, entryAd()).has_value()) << qPrintable(tail);
}

TEST(SealedText, AnotherRowOrKeyOpensNothing)
{
    const JournalKey key = JournalKey::generate();
    const QString sealed = crypto::sealText(key, "Dear diary", entryAd());
    struct Case {
        const char* what;
        QByteArray associatedData;
    };
    // Associated data ties a text to its user, date and field. Changing any of them, the case of
    // the user name, or dropping the data altogether must stop the text from opening.
    const Case cases[] = {
        {"the next day", entryAd(kUser, kDate.addDays(1))},
        {"a year earlier", entryAd(kUser, kDate.addYears(-1))},
        {"another user", entryAd(QStringLiteral("bob"))},
        {"the user's name in capitals", entryAd(QStringLiteral("ALICE"))},
        {"the subject", entryAd(kUser, kDate, "Subject")},
        {"no associated data", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(crypto::openText(key, sealed, c.associatedData).has_value());
    }
    EXPECT_FALSE(crypto::openText(JournalKey::generate(), sealed, entryAd()).has_value());
}

TEST(SealedText, TextsThatAreNotSealedOpenNothing)
{
    const JournalKey key = JournalKey::generate();
    const QString good = crypto::sealText(key, "Dear diary", entryAd());
    const QString body = good.mid(crypto::kSealedPrefix.size());
    struct Case {
        const char* what;
        QString text;
        bool looksSealed;
    };
    // looksSealed is true exactly when the text starts with "sv1:": that is the case for the bare
    // prefix and for broken bodies, while capitals, sv2 or a missing colon give false. openText
    // must still refuse every case.
    const Case cases[] = {
        {"empty", QString(), false},
        {"the prefix alone", QStringLiteral("sv1:"), true},
        {"the prefix without its colon", QStringLiteral("sv1"), false},
        {"the prefix in capitals", QStringLiteral("SV1:") + body, false},
        {"a later version", QStringLiteral("sv2:") + body, false},
        {"no prefix", body, false},
        {"shorter than nonce and tag", QStringLiteral("sv1:") + body.left(52), true},
        {"not base64", QStringLiteral("sv1:") + QString(body.size(), u'!'), true},
        {"padded", good + QStringLiteral("=="), true},
        {"a line break inside", good.left(20) + u'\n' + good.mid(20), true},
        {"a character outside ASCII", withCharAt(good, 10, u'é'), true},
        {"a character outside the BMP", good + QString::fromUcs4(U"\U0001F600"), true},
        {"text of the old scrambled kind", QStringLiteral("\u00e8\u00d1x\u0090q"), false},
        {"a megabyte of base64", QStringLiteral("sv1:") + QString(1 << 20, u'A'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(crypto::looksSealed(c.text), c.looksSealed);
        EXPECT_FALSE(crypto::openText(key, c.text, entryAd()).has_value());
    }
}

TEST(EntryAssociatedData, HasOneFixedEncodingAndNoTwoRowsShareIt)
{
    // Every stored entry depends on these bytes: they may never change.
    const QByteArray expected = QByteArray("\0\0\0\x0dscrivlo entry", 17) + QByteArray("\0\0\0\x05" "alice", 9)
        + QByteArray("\0\0\0\x0a" "2024-02-29", 14) + QByteArray("\0\0\0\x05" "Entry", 9);
    // Each part is a 4-byte big-endian length followed by its bytes. "scrivlo entry" is 13 bytes,
    // so its part takes 4 + 13 = 17 bytes.
    EXPECT_EQ(entryAd(), expected);
    // The length counts UTF-8 bytes, not characters. zoë is 3 characters but 4 bytes, since ë
    // takes two. The user part starts at offset 17, right after the first part.
    EXPECT_EQ(entryAd(QStringLiteral("zoë"), kDate, "Subject").mid(17, 8), QByteArray("\0\0\0\x04zo\xc3\xab", 8));

    // 6 users × 3 dates × 2 fields give 36 inputs. Names such as "alice2024-02-29" would run into
    // the date without the length prefixes, and the set size shows all 36 encodings differ.
    QSet<QByteArray> seen;
    int count = 0;
    for (const QString& user : {QStringLiteral("alice"), QStringLiteral("alic"), QStringLiteral("alicee"),
                                QStringLiteral("alice2024-02-29"), QStringLiteral("e"), QString()})
        for (QDate date : {kDate, kDate.addDays(1), QDate(1999, 12, 31)})
            for (const char* field : {"Subject", "Entry"}) {
                seen.insert(entryAd(user, date, field));
                ++count;
            }
    EXPECT_EQ(seen.size(), count);
}

TEST(Wipe, ZeroesOpenedTextsInPlaceAndNeverASharedBuffer)
{
    const JournalKey key = JournalKey::generate();
    std::optional<QByteArray> plain = crypto::openText(key, crypto::sealText(key, "secret words", "ad"), "ad");
    ASSERT_TRUE(plain.has_value());
    ASSERT_EQ(*plain, QByteArray("secret words"));
    // An opened text is the only holder of its buffer, so wipe zeroes it in place and keeps its
    // length of 12.
    crypto::wipe(*plain);
    EXPECT_EQ(*plain, QByteArray(12, '\0'));

    QByteArray own("another secret");
    const QByteArray keepAlive = own; // shares the buffer: wipe must not write to it
    crypto::wipe(own);
    EXPECT_TRUE(own.isEmpty()); // let go of, not wiped
    EXPECT_EQ(keepAlive, QByteArray("another secret"));

    char stack[] = "raw secret";
    // fromRawData points at bytes the QByteArray does not own. wipe only empties the QByteArray,
    // and the stack string keeps its content.
    QByteArray raw = QByteArray::fromRawData(stack, 10);
    crypto::wipe(raw);
    EXPECT_TRUE(raw.isEmpty());
    EXPECT_STREQ(stack, "raw secret");
}
