// SPDX-License-Identifier: GPL-3.0-or-later
// The user options screen for a user whose journal is encrypted, on a file
// and on the test run's server: Change Password wraps the same journal key
// with the new password and rewrites no entry; the recovery key counts as the
// current password there, so a forgotten password can be reset; a failing
// store or an unreadable recovery wrap changes nothing; Delete User takes the password and removes the key
// with the entries.
#include "users_fixture.h"

#include "encrypted_user.h"
#include "store/journal_keys.h"

using app::Icon;
using testing_support::EngineKind;

namespace users_test {
namespace {

// Alice holds the encrypted journal. Bob is a plain user whose stored digest and single entry must
// come through every test unchanged.
const QString Alice = QStringLiteral("Alice");
const QString Bob = QStringLiteral("Bob");
// Sealed entries fall on consecutive days starting here, and each day goes into that entry's
// associated data. keyReadsTheEntries must rebuild the same days: entry 2 belongs to
// kFirstDay.addDays(2).
const QDate kFirstDay(2026, 2, 1);
// keyReadsTheEntries demands exactly this many rows for Alice, so one more or one fewer makes it
// return false.
constexpr int kSealedEntries = 3;

// Each test runs once for every engine that testedEngines() lists, and GetParam() decides whether
// the journal is a file or the test run's server.
class EncryptedUserOptionsTest : public OptionsFixture, public ::testing::WithParamInterface<EngineKind> {
protected:
    // server_ is set in the initializer list because the constructor body already calls journal(),
    // which reads it.
    EncryptedUserOptionsTest()
        : server_(GetParam() == EngineKind::Server ? testing_support::TestJournal::make(GetParam()) : nullptr)
    {
        auto database = journal().open();
        // The returned recovery text is kept so later tests can type it as the current password.
        recoveryText = testing_support::addEncryptedUser(*database, Alice, QStringLiteral("secret"));
        const std::optional<crypto::JournalKey> key = testing_support::journalKeyOf(*database, Alice, QStringLiteral("secret"));
        // If Alice's key does not unwrap, nothing is sealed and the loop never dereferences the
        // empty optional. The tests then fail on keyReadsTheEntries' row count instead.
        for (int i = 0; key && i < kSealedEntries; ++i)
            testing_support::addSealedEntry(*database, Alice, *key, kFirstDay.addDays(i), "subject " + QByteArray::number(i),
                                            "body " + QByteArray::number(i));
        // Bob goes through the journal's plain path, so his row holds an ordinary digest that the
        // wrong-key test compares before and after.
        journal().addUser(Bob, QStringLiteral("bravo"));
        journal().addEntry(Bob, kFirstDay, QStringLiteral("his"), QStringLiteral("own"));
    }

    // Every helper here and the screen itself must read the same store for the engine under test.
    const testing_support::TestJournal& journal() const override
    {
        // The cast gives both branches of the conditional the common TestJournal type.
        return server_ ? static_cast<const testing_support::TestJournal&>(*server_) : db;
    }

    // Every stored subject and body, in the rows' order.
    std::vector<QVariant> storedTexts() const
    {
        // Subjects first, then bodies, each in rowid order. Two snapshots compare equal only if no
        // row was rewritten, added, removed or reordered.
        std::vector<QVariant> texts = journal().column(QStringLiteral("SELECT \"Subject\" FROM \"Entry\" ORDER BY rowid"));
        for (const QVariant& v : journal().column(QStringLiteral("SELECT \"Entry\" FROM \"Entry\" ORDER BY rowid")))
            texts.push_back(v);
        return texts;
    }

    // field is spliced in as a column name ("PasswordKey" or "RecoveryKey"), while Alice's name
    // goes in as the bound parameter ?1.
    QString storedWrap(const char* field) const
    {
        return journal()
            .scalar(QStringLiteral("SELECT \"%1\" FROM \"JournalKeys\" WHERE \"Username\" = ?1").arg(QLatin1String(field)),
                    {Alice})
            .toString();
    }

    // Whether the password opens Alice's stored wrap into a key that opens
    // every one of her entries to what was written.
    bool passwordReadsTheEntries(const QString& password) const
    {
        // The wrap is opened with the lower-case "alice", the same form entryAssociatedData
        // receives below, not the display name.
        const std::optional<crypto::JournalKey> key =
            crypto::unwrapWithPassword(storedWrap("PasswordKey"), QStringLiteral("alice"), password);
        // A wrong password yields no key, so the result is false without reading any entry.
        return key && keyReadsTheEntries(*key);
    }

    // Only the subjects are checked. For entry i it rebuilds the associated data from "alice", the
    // i-th day and "Subject", and expects "subject i" back. A key that cannot open them gives a
    // mismatch and false.
    bool keyReadsTheEntries(const crypto::JournalKey& key) const
    {
        const std::vector<QVariant> stored =
            journal().column(QStringLiteral("SELECT \"Subject\" FROM \"Entry\" WHERE \"Username\" = 'Alice' ORDER BY rowid"));
        // Guards the indexing below and also catches deleted or duplicated rows.
        if (stored.size() != size_t(kSealedEntries))
            return false;
        for (int i = 0; i < kSealedEntries; ++i) {
            const QByteArray ad = crypto::entryAssociatedData(QStringLiteral("alice"), kFirstDay.addDays(i),
                                                              QLatin1String("Subject"));
            if (crypto::openText(key, stored[size_t(i)].toString(), ad) != "subject " + QByteArray::number(i))
                return false;
        }
        return true;
    }

    // The same new text goes into both the new and the retype boxes, so the match check passes and
    // only the current password decides the outcome.
    void typeAll(const QString& cur, const QString& n)
    {
        current()->setText(cur);
        fresh()->setText(n);
        retype()->setText(n);
    }

    // Selects Alice, picks Change Password, types the boxes and applies,
    // expecting `message`.
    void change(const QString& cur, const QString& n, const QString& message, Icon icon)
    {
        select(Alice);
        // Change Password is picked only when it is not already chosen, so change() can be called
        // again on the open screen after a refusal.
        if (app::shared().SelectedOperation != app::UserOperation::ChangePassword)
            pickChange();
        typeAll(cur, n);
        // The expectation is registered before the click because the message box is raised during
        // the click.
        script.expectMessage(message, kChangeTitle, icon);
        button("cmdApply")->click();
    }

    // Owns the server journal for the Server engine and stays null for File.
    std::unique_ptr<testing_support::TestJournal> server_;
    // The recovery key as setup returned it, with dashes between its groups. The recovery test
    // derives the other typed forms from it.
    QString recoveryText;
};

TEST_P(EncryptedUserOptionsTest, ChangePasswordWrapsTheSameKeyAgainAndRewritesNoEntry)
{
    // Alice is signed in elsewhere, holding her key.
    {
        // The block scope closes this connection before the screen opens its own.
        auto database = journal().open();
        app::shared().signIn(Alice, testing_support::journalKeyOf(*database, Alice, QStringLiteral("secret")));
    }
    // These snapshots are taken before the screen opens, to prove afterwards that only the
    // password wrap changed.
    const std::vector<QVariant> textsBefore = storedTexts();
    const QString passwordWrapBefore = storedWrap("PasswordKey");
    const QString recoveryWrapBefore = storedWrap("RecoveryKey");
    open();
    // The accented new password shows that the wrap accepts text outside ASCII.
    change(QStringLiteral("secret"), QStringLiteral("n\u00e9w one"), QStringLiteral("Password Changed"), Icon::Information);
    expectMode(Mode::Idle);

    EXPECT_EQ(storedTexts(), textsBefore);
    // The user row keeps the marker instead of a digest; the password exists only as the wrap.
    EXPECT_EQ(storedDigest(Alice), QString(store::kEncryptedPasswordMarker));
    EXPECT_EQ(storedWrap("RecoveryKey"), recoveryWrapBefore);
    // The wrap differs but the entries do not, so the same key was wrapped again rather than
    // replaced.
    EXPECT_NE(storedWrap("PasswordKey"), passwordWrapBefore);
    EXPECT_EQ(crypto::passwordWrapLimits(storedWrap("PasswordKey")), crypto::PasswordLimits::defaults());
    EXPECT_TRUE(passwordReadsTheEntries(QStringLiteral("n\u00e9w one")));
    EXPECT_FALSE(passwordReadsTheEntries(QStringLiteral("secret")));
    // Alice's row is updated in place; no second key row is added.
    EXPECT_EQ(journal().count(QStringLiteral("JournalKeys")), 1);

    // The signed-in session goes on with the same key.
    EXPECT_EQ(app::shared().CurrentUser, Alice);
    ASSERT_TRUE(app::shared().CurrentKey.has_value());
    EXPECT_TRUE(keyReadsTheEntries(*app::shared().CurrentKey));

    // On the screen, the old password is now refused and the new one accepted.
    change(QStringLiteral("secret"), QStringLiteral("x"), kWrongCurrent, Icon::Exclamation);
    EXPECT_EQ(current()->text(), QString());
    expectMode(Mode::ChangePending);
    change(QStringLiteral("n\u00e9w one"), QStringLiteral("x"), QStringLiteral("Password Changed"), Icon::Information);
    EXPECT_TRUE(passwordReadsTheEntries(QStringLiteral("x")));
    EXPECT_EQ(storedTexts(), textsBefore);
}

TEST_P(EncryptedUserOptionsTest, TheRecoveryKeyInAnyOfItsFormsResetsTheForgottenPassword)
{
    const QString recoveryWrapBefore = storedWrap("RecoveryKey");
    const std::vector<QVariant> textsBefore = storedTexts();
    // Four typings of one key must all be accepted: as given, lower-cased, without dashes, and
    // with spaces for dashes after two leading spaces.
    QString groupsBySpaces = recoveryText;
    groupsBySpaces.replace(u'-', u' ');
    const QString forms[] = {recoveryText, recoveryText.toLower(), QString(recoveryText).remove(u'-'),
                             QStringLiteral("  ") + groupsBySpaces};
    open();
    int n = 0;
    for (const QString& typed : forms) {
        SCOPED_TRACE(typed.toStdString());
        // Each pass sets a new password, "reset 1" through "reset 4", so every form is proved
        // against a fresh wrap.
        const QString fresh = QStringLiteral("reset %1").arg(++n);
        change(typed, fresh, QStringLiteral("Password Changed"), Icon::Information);
        EXPECT_TRUE(passwordReadsTheEntries(fresh));
        // The same recovery key goes on working.
        EXPECT_EQ(storedWrap("RecoveryKey"), recoveryWrapBefore);
    }
    // The original password stopped working after the first reset.
    EXPECT_FALSE(passwordReadsTheEntries(QStringLiteral("secret")));
    EXPECT_EQ(storedTexts(), textsBefore);
    EXPECT_EQ(storedDigest(Alice), QString(store::kEncryptedPasswordMarker));
}

TEST_P(EncryptedUserOptionsTest, AWrongOrMistypedRecoveryKeyIsAWrongPassword)
{
    const QString passwordWrapBefore = storedWrap("PasswordKey");
    const QString bobDigest = storedDigest(Bob);
    // One character of Alice's key changed: refused by its checksum.
    QString mistyped = recoveryText;
    // The first character '7' becomes '8', and anything else becomes '7', so the text always
    // differs from Alice's key.
    mistyped[0] = mistyped[0] == u'7' ? u'8' : u'7';
    // A well-formed recovery key that belongs to no user.
    const QString anotherKey = crypto::generateRecoveryKey().text();
    // Four refusals: a valid key of nobody, a one-character typo, only the first 30 characters,
    // and Alice's real key typed for Bob.
    const struct { QString user; QString typed; } table[] = {
        {Alice, anotherKey}, {Alice, mistyped}, {Alice, recoveryText.left(30)}, {Bob, recoveryText},
    };
    open();
    for (const auto& e : table) {
        SCOPED_TRACE(e.user.toStdString() + " " + e.typed.toStdString());
        select(e.user);
        if (app::shared().SelectedOperation != app::UserOperation::ChangePassword)
            pickChange();
        typeAll(e.typed, QStringLiteral("taken over"));
        script.expectMessage(kWrongCurrent, kChangeTitle, Icon::Exclamation);
        button("cmdApply")->click();
        EXPECT_EQ(current()->text(), QString());
        expectMode(Mode::ChangePending);
        // Across all cases neither Alice's wrap nor Bob's digest moves.
        EXPECT_EQ(storedWrap("PasswordKey"), passwordWrapBefore);
        EXPECT_EQ(storedDigest(Bob), bobDigest);
    }
    // After four refusals, the original password still opens every entry.
    EXPECT_TRUE(passwordReadsTheEntries(QStringLiteral("secret")));
}

TEST_P(EncryptedUserOptionsTest, ARecoveryWrapThatIsNotAWrapIsReportedAndThePasswordStillWorks)
{
    // The recovery wrap is overwritten with text that is not a wrap. The UPDATE has no WHERE, but
    // Alice owns the only row.
    journal().exec(QStringLiteral("UPDATE \"JournalKeys\" SET \"RecoveryKey\" = 'jr1$cut short'"));
    const QString passwordWrapBefore = storedWrap("PasswordKey");
    open();
    select(Alice);
    pickChange();
    // Typing the recovery key makes the screen read the broken wrap.
    typeAll(recoveryText, QStringLiteral("new"));
    // Only the start of the message is fixed, since the reason after the colon comes from the wrap
    // reader.
    script.expectMessageContaining(QStringLiteral("The recovery key of the user \"Alice\" cannot be read: "),
                                   QStringLiteral("Database Error"), Icon::Exclamation);
    button("cmdApply")->click();
    EXPECT_EQ(storedWrap("PasswordKey"), passwordWrapBefore);
    expectMode(Mode::ChangePending);

    // The password path does not read the recovery wrap, so the same screen still changes the
    // password.
    change(QStringLiteral("secret"), QStringLiteral("new"), QStringLiteral("Password Changed"), Icon::Information);
    EXPECT_TRUE(passwordReadsTheEntries(QStringLiteral("new")));
}

TEST_P(EncryptedUserOptionsTest, AFailingStoreKeepsTheWrapTheModeAndTheText)
{
    const QString passwordWrapBefore = storedWrap("PasswordKey");
    open();
    select(Alice);
    pickChange();
    // From here the store refuses writes, and the screen reports the database as locked by another
    // program.
    refuseUpdates();
    typeAll(QStringLiteral("secret"), QStringLiteral("new"));
    script.expectMessageContaining(QStringLiteral("locked by another program"), QStringLiteral("Database Error"),
                                   Icon::Exclamation);
    button("cmdApply")->click();
    EXPECT_EQ(storedWrap("PasswordKey"), passwordWrapBefore);
    EXPECT_EQ(storedDigest(Alice), QString(store::kEncryptedPasswordMarker));
    expectMode(Mode::ChangePending);
    // All three boxes keep their text, so the user can retry without typing again.
    EXPECT_EQ(current()->text(), QStringLiteral("secret"));
    EXPECT_EQ(fresh()->text(), QStringLiteral("new"));
    EXPECT_EQ(retype()->text(), QStringLiteral("new"));

    // Once the store writes again the same Apply goes through.
    app::shared().SharedDatabase->setBeforeWrite({});
    script.expectMessage(QStringLiteral("Password Changed"), kChangeTitle, Icon::Information);
    button("cmdApply")->click();
    EXPECT_TRUE(passwordReadsTheEntries(QStringLiteral("new")));
}

TEST_P(EncryptedUserOptionsTest, DeleteUserTakesThePasswordAndTheKeyGoesWithTheEntries)
{
    open();
    select(Alice);
    pickDelete();
    // This is Bob's password, not Alice's.
    current()->setText(QStringLiteral("bravo"));
    script.expectMessage(QStringLiteral("The password you have given has not matched the password stored for that user"),
                         QStringLiteral("Delete User"), Icon::Exclamation);
    button("cmdApply")->click();
    // A refused deletion removes neither the key row nor any entry.
    EXPECT_EQ(journal().count(QStringLiteral("JournalKeys")), 1);
    EXPECT_EQ(entriesOf(Alice), kSealedEntries);

    current()->setText(QStringLiteral("secret"));
    applyDeletion();
    // The key row and Alice's entries go together, while Bob and his entry remain.
    EXPECT_EQ(journal().count(QStringLiteral("JournalKeys")), 0);
    EXPECT_EQ(entriesOf(Alice), 0);
    EXPECT_EQ(userNames(), std::vector<QString>{Bob});
    EXPECT_EQ(entriesOf(Bob), 1);
}

// The instances are named "File" and "Server", so each test's name shows which engine ran it.
INSTANTIATE_TEST_SUITE_P(BothEngines, EncryptedUserOptionsTest, ::testing::ValuesIn(testing_support::testedEngines()),
                         [](const auto& info) { return info.param == EngineKind::File ? "File" : "Server"; });

} // namespace
} // namespace users_test
