// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypting a journal and turning it back, on a file and on the test run's
// server: every text sealed to the code-page bytes the scrambled form holds,
// the key row and the marker added in the same transaction; stopping gives
// back every stored byte, Null and empty texts included; a wrong password, a
// cancel, a damaged entry and a database without the table of keys change
// nothing; another user's entries are never touched.
#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "encrypted_user.h"
#include "screens/entries/journal.h"
#include "screens/entries/journal_encryption.h"
#include "store/journal_keys.h"
#include "store/recordset.h"
#include "store/store_error.h"
#include "test_journal.h"

#include <gtest/gtest.h>

#include <array>

using entries::Conversion;
using testing_support::EngineKind;

namespace {

const QString Alice = QStringLiteral("O'Hara");
const QString Bob = QStringLiteral("Bob");
const QString AlicePassword = QStringLiteral("Très secret");
const QDate First{2020, 1, 1};
const QLatin1String kSubject("Subject");
const QLatin1String kBody("Entry");

// A body longer than the scrambler's kept keystream, every code of the page
// in it, with "\r\n" and lone line breaks.
QString longBody()
{
    QString body;
    for (int i = 0; i < 20000; ++i)
        body += ansi::decode(std::string(1, char(1 + i % 255)));
    return body + QStringLiteral("\r\nlast\nline");
}

class JournalEncryption : public ::testing::TestWithParam<EngineKind> {
protected:
    JournalEncryption() : journal(testing_support::TestJournal::make(GetParam()))
    {
        db = journal->open();
        journal->addUser(Alice, AlicePassword);
        journal->addUser(Bob, QStringLiteral("bob"));
    }

    // `count` entries of the user from First on, scrambled as the entry
    // screen stores them; the first few of unusual shapes.
    void seed(const QString& user, int count)
    {
        std::vector<std::vector<QVariant>> rows;
        for (int i = 0; i < count; ++i) {
            QVariant subject = ScrambleText(QStringLiteral("Day %1 of %2 — café").arg(i).arg(user), entries::kScrambleKey);
            QVariant body = ScrambleText(QStringLiteral("Line one\r\nLine two ") + QString::number(i), entries::kScrambleKey);
            switch (i) {
            case 0: subject = QVariant(); break;                           // Null subject
            case 1: body = QVariant(); break;                              // Null body
            case 2: subject = QString::fromLatin1(""); body = subject; break;  // both empty
            case 3: subject = QVariant(); body = QVariant(); break;        // both Null
            case 4: body = ScrambleText(longBody(), entries::kScrambleKey); break;
            default: break;
            }
            rows.push_back({user, First.addDays(i), subject, body});
        }
        store::Transaction seeding(*db);
        db->appendRows(QStringLiteral("Entry"),
                       {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"), QStringLiteral("Entry")},
                       rows);
        seeding.commit();
    }

    // Everything stored, read past the store under test: every entry's
    // fields (Null kept apart from empty), the users' passwords and the
    // rows of keys.
    std::vector<QVariant> snapshot() const
    {
        std::vector<QVariant> all;
        for (const char* sql : {"SELECT Username FROM Entry ORDER BY Username, \"Date\"",
                                "SELECT Subject FROM Entry ORDER BY Username, \"Date\"",
                                "SELECT Entry FROM Entry ORDER BY Username, \"Date\"",
                                "SELECT Username || ' ' || Password FROM Users ORDER BY Username",
                                "SELECT Username || ' ' || \"PasswordKey\" || ' ' || \"RecoveryKey\" FROM \"JournalKeys\""}) {
            std::vector<QVariant> part = journal->column(QString::fromLatin1(sql));
            all.push_back(int(part.size()));
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    QVariant field(const QString& user, const QDate& date, QLatin1String name) const
    {
        auto rs = db->openRecordset(QStringLiteral("SELECT %1 FROM Entry").arg(name) + entries::dateCondition(user, date));
        return rs->eof() ? QVariant() : rs->field(0);
    }

    entries::Encryption encrypt(const QString& password = AlicePassword, const entries::KeepGoing& keepGoing = {})
    {
        return entries::encryptJournal(*db, Alice, password, keepGoing, crypto::PasswordLimits::minimum());
    }

    std::unique_ptr<testing_support::TestJournal> journal;
    std::shared_ptr<store::Database> db;
};

TEST_P(JournalEncryption, EncryptingSealsEveryTextAndStoppingGivesBackEveryByte)
{
    seed(Alice, 600);
    seed(Bob, 20);
    const std::vector<QVariant> before = snapshot();
    std::vector<std::array<QVariant, 2>> stored;
    for (int i = 0; i < 600; ++i)
        stored.push_back({field(Alice, First.addDays(i), kSubject), field(Alice, First.addDays(i), kBody)});
    const std::vector<QVariant> bobBefore =
        journal->column(QStringLiteral("SELECT Subject FROM Entry WHERE Username = 'Bob' ORDER BY \"Date\""));

    std::vector<std::pair<int, int>> progress;
    entries::Encryption done = encrypt(AlicePassword, [&](int n, int total) {
        progress.emplace_back(n, total);
        return true;
    });
    ASSERT_EQ(done.outcome, Conversion::Done);
    ASSERT_TRUE(done.key.has_value());
    EXPECT_EQ(progress.front(), std::make_pair(0, 600));
    EXPECT_EQ(progress.back(), std::make_pair(600, 600));

    // Users and the key row: the marker, and wraps that open with the
    // password and with the recovery key shown.
    EXPECT_EQ(journal->scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = ?1"), {Alice}).toString(),
              QString(store::kEncryptedPasswordMarker));
    const std::optional<crypto::JournalKey> unwrapped = testing_support::journalKeyOf(*db, Alice, AlicePassword);
    ASSERT_TRUE(unwrapped.has_value());
    const auto recovery = crypto::RecoveryKey::parse(done.recoveryText);
    ASSERT_TRUE(recovery.key.has_value());
    const QString recoveryWrap =
        journal->scalar(QStringLiteral("SELECT \"RecoveryKey\" FROM \"JournalKeys\" WHERE Username = ?1"), {Alice}).toString();
    EXPECT_TRUE(crypto::unwrapWithRecoveryKey(recoveryWrap, ansi::toLower(Alice), *recovery.key).has_value());
    EXPECT_EQ(crypto::passwordWrapLimits(*store::passwordWrapOf(*db, Alice)), crypto::PasswordLimits::minimum());

    // Every text sealed, opening with the unwrapped key to the bytes that
    // the scrambled form held once unscrambled; Null stays Null.
    const QString folded = ansi::toLower(Alice);
    for (int i = 0; i < 600; ++i) {
        const QDate date = First.addDays(i);
        for (QLatin1String name : {kSubject, kBody}) {
            const QVariant now = field(Alice, date, name);
            const QVariant& old = stored[size_t(i)][name == kSubject ? 0 : 1];
            if (old.isNull()) {
                EXPECT_TRUE(now.isNull()) << i << name.data();
                continue;
            }
            ASSERT_TRUE(crypto::looksSealed(now.toString())) << i << name.data();
            const std::optional<QByteArray> plain =
                crypto::openText(*unwrapped, now.toString(), crypto::entryAssociatedData(folded, date, name));
            ASSERT_TRUE(plain.has_value()) << i << name.data();
            EXPECT_EQ(QByteArray::fromStdString(ansi::encode(ScrambleText(old.toString(), entries::kScrambleKey))),
                      *plain)
                << i << name.data();
        }
    }
    // Bob's journal untouched.
    EXPECT_EQ(journal->column(QStringLiteral("SELECT Subject FROM Entry WHERE Username = 'Bob' ORDER BY \"Date\"")),
              bobBefore);

    // Back: every stored value as it was, the digest back, no key row.
    progress.clear();
    EXPECT_EQ(entries::stopEncrypting(*db, Alice, AlicePassword, [&](int n, int total) {
        progress.emplace_back(n, total);
        return true;
    }), Conversion::Done);
    EXPECT_EQ(progress.back(), std::make_pair(600, 600));
    EXPECT_EQ(snapshot(), before);
}

// Whatever goes wrong or is refused, the journal stays as it was, every
// byte of it.
TEST_P(JournalEncryption, WrongPasswordCancelAndRefusalsChangeNothing)
{
    seed(Alice, 300);
    const std::vector<QVariant> plain = snapshot();

    EXPECT_EQ(encrypt(QStringLiteral("tres secret")).outcome, Conversion::WrongPassword);
    EXPECT_EQ(encrypt(QStringLiteral("Très secretΩ")).outcome, Conversion::WrongPassword);
    EXPECT_EQ(entries::stopEncrypting(*db, Alice, AlicePassword), Conversion::NotEncrypted);
    EXPECT_EQ(entries::encryptJournal(*db, QStringLiteral("Nobody"), AlicePassword).outcome, Conversion::NoSuchUser);
    // Cancelled after the first slice was rewritten.
    int calls = 0;
    EXPECT_EQ(encrypt(AlicePassword, [&](int done, int) { return ++calls, done == 0; }).outcome, Conversion::Cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(snapshot(), plain);

    ASSERT_EQ(encrypt().outcome, Conversion::Done);
    const std::vector<QVariant> sealed = snapshot();
    EXPECT_EQ(encrypt().outcome, Conversion::AlreadyEncrypted);
    EXPECT_EQ(entries::stopEncrypting(*db, Alice, QStringLiteral("Tres secret")), Conversion::WrongPassword);
    EXPECT_EQ(entries::stopEncrypting(*db, Alice, QStringLiteral("Très secretΩ")), Conversion::WrongPassword);
    calls = 0;
    EXPECT_EQ(entries::stopEncrypting(*db, Alice, AlicePassword, [&](int done, int) { return ++calls, done == 0; }),
              Conversion::Cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(snapshot(), sealed);
}

// One entry that cannot be read stops the whole conversion, named by its
// date, with nothing changed.
TEST_P(JournalEncryption, AnUnreadableEntryStopsTheConversionNamingItsDate)
{
    seed(Alice, 300);
    const QDate bad = First.addDays(270);  // in the second slice: the first is rewritten by then
    {
        // A character that the scrambled form can never hold.
        auto rs = db->openRecordset(QStringLiteral("SELECT Entry FROM Entry") + entries::dateCondition(Alice, bad));
        rs->edit();
        rs->setField(QStringLiteral("Entry"), QStringLiteral("Ω"));
        rs->update();
    }
    const std::vector<QVariant> plain = snapshot();
    try {
        encrypt();
        ADD_FAILURE() << "encrypted a journal holding a character outside the code page";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Damaged);
        EXPECT_TRUE(e.message().contains(QStringLiteral("The entry of Sunday, 27 September 2020 cannot be read")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"Ω\" (U+03A9)"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Nothing has been changed: your journal is not encrypted.")))
            << e.message().toStdString();
    }
    EXPECT_EQ(snapshot(), plain);

    // Put right, encrypted; then the sealed body of that date moved to the
    // next day: the text opens nowhere but on its own date.
    {
        auto rs = db->openRecordset(QStringLiteral("SELECT Entry FROM Entry") + entries::dateCondition(Alice, bad));
        rs->edit();
        rs->setField(QStringLiteral("Entry"), ScrambleText(QStringLiteral("fine"), entries::kScrambleKey));
        rs->update();
    }
    ASSERT_EQ(encrypt().outcome, Conversion::Done);
    const QVariant moved = field(Alice, bad, kBody);
    {
        auto rs = db->openRecordset(QStringLiteral("SELECT Entry FROM Entry") + entries::dateCondition(Alice, bad.addDays(1)));
        rs->edit();
        rs->setField(QStringLiteral("Entry"), moved);
        rs->update();
    }
    const std::vector<QVariant> sealed = snapshot();
    try {
        entries::stopEncrypting(*db, Alice, AlicePassword);
        ADD_FAILURE() << "turned back a journal holding a moved text";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Damaged);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The entry of Monday, 28 September 2020 cannot be read: its "
                                                          "text does not open with your journal key.")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Nothing has been changed: your journal is still encrypted.")))
            << e.message().toStdString();
    }
    EXPECT_EQ(snapshot(), sealed);
}

TEST_P(JournalEncryption, WithoutTheTableOfKeysNothingIsChanged)
{
    seed(Alice, 3);
    journal->exec(QStringLiteral("DROP TABLE \"JournalKeys\""));
    const std::vector<QVariant> plain = journal->column(QStringLiteral("SELECT Subject FROM Entry ORDER BY \"Date\""));
    EXPECT_EQ(encrypt().outcome, Conversion::NoKeysTable);
    EXPECT_EQ(entries::stopEncrypting(*db, Alice, AlicePassword), Conversion::NoKeysTable);
    EXPECT_EQ(journal->column(QStringLiteral("SELECT Subject FROM Entry ORDER BY \"Date\"")), plain);
    EXPECT_EQ(journal->scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = ?1"), {Alice}).toString(),
              clsMD5().DigestStrToHexStr(AlicePassword));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, JournalEncryption, ::testing::ValuesIn(testing_support::testedEngines()),
                         [](const auto& info) { return info.param == EngineKind::File ? "File" : "Server"; });
