// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting a user from the user options screen: the password check, the last
// confirmation, the removal of the user with every entry (and nobody else's),
// and a deletion that fails or is cut short part-way, which must lose nothing.
// The journal key of an encrypted user goes with it, on both engines.
// Deleting one's own account and the last user, with the screens that come
// next, are in test_round_trips.cpp.
#include "users_fixture.h"

#include "screens/users/user_deletion.h"
#include "store/journal_keys.h"

using app::Icon;
using app::ScreenId;

namespace users_test {
namespace {

const QString kTitle = QStringLiteral("Delete User");
// A reference to the fixture's shared question, so the tests here and applyDeletion expect the
// same text. The table in ChecksBeforeADeletionRunWithoutTheScreen compares addresses against
// &kLastWarning to choose the Yes/No expectation.
const QString& kLastWarning = kLastDeletionWarning;
const QString kWrong = QStringLiteral("The password you have given has not matched the password stored for that user");

// Gives each test three users. Only Bob gets entries (7), so any deletion of someone else can be
// checked against Bob's unchanged count. O'Hara's apostrophe exercises the quote doubling in SQL
// text.
class DeletionTest : public OptionsFixture {
protected:
    void SetUp() override
    {
        db.addUser(QStringLiteral("Alice"), QStringLiteral("alpha"));
        db.addUser(QStringLiteral("Bob"), QStringLiteral("bravo"));
        db.addUser(QStringLiteral("O'Hara"), QStringLiteral("oscar"));
        addEntries(QStringLiteral("Bob"), 7);
    }

    // Selects the user, picks Delete and types the password.
    void prepare(const QString& name, const QString& password)
    {
        // The order matters. Delete acts on the selected user, so the user is selected first.
        // Typing comes last because the password box is enabled only once an operation is pending
        // (see expectMode).
        select(name);
        pickDelete();
        current()->setText(password);
    }
};

TEST_F(DeletionTest, UserGoesWithEveryEntryAndOthersStay)
{
    // Alice is deleted with 0, 1 and 500 entries, then O'Hara with 12. Rows after the first Alice
    // row find her gone and add her back.
    const struct { const char* name; const char* password; int entries; } table[] = {
        {"Alice", "alpha", 0}, {"Alice", "alpha", 1}, {"Alice", "alpha", 500}, {"O'Hara", "oscar", 12},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(std::string(e.name) + " with " + std::to_string(e.entries));
        const QString name = QString::fromLatin1(e.name);
        // Adds the user only when absent. The first Alice row finds the user made in SetUp; each
        // later Alice row finds her deleted by the row before.
        const auto names = userNames();
        if (std::find(names.begin(), names.end(), name) == names.end())
            db.addUser(name, QString::fromLatin1(e.password));
        addEntries(name, e.entries);
        // Counted per row, because each row may add a user before removing one.
        const qlonglong usersBefore = db.count(QStringLiteral("Users"));
        open();
        prepare(name, QString::fromLatin1(e.password));
        applyDeletion();

        EXPECT_EQ(entriesOf(name), 0);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Users WHERE Username = ?1"), {name}).toLongLong(), 0);
        EXPECT_EQ(entriesOf(QStringLiteral("Bob")), 7);
        EXPECT_EQ(db.count(QStringLiteral("Users")), usersBefore - 1);
        EXPECT_FALSE(listed().contains(name));
        EXPECT_EQ(listed().size(), usersBefore - 1);
        EXPECT_TRUE(listed().contains(QStringLiteral("Bob")));
        // After a deletion the screen is idle again, with no selection and an empty password box.
        EXPECT_TRUE(list()->selectedItems().isEmpty());
        expectMode(Mode::Idle);
        EXPECT_EQ(current()->text(), QString());
        // The shared SqlText must hold the log-in query for the deleted name, with its quotes
        // doubled. For O'Hara it ends in Username ='O''Hara';.
        EXPECT_EQ(app::shared().SqlText, QStringLiteral("SELECT Users.Username, Users.Password From Users WHERE "
                                                        "Users.Username ='") +
                                             QString(name).replace(QStringLiteral("'"), QStringLiteral("''")) +
                                             QStringLiteral("';"));
        // Unloading and settling lets the next row's open() load a fresh screen.
        app::forms().unload(ScreenId::UserOptions);
        settle();
    }
}

TEST_F(DeletionTest, EmptyPasswordIsRefusedWithTheFocusInTheBox)
{
    open();
    prepare(QStringLiteral("Bob"), QString());
    // Focus is moved away first, so the check below shows the refusal putting it back in the
    // password box.
    button("cmdCancel")->setFocus();
    script.expectMessage(QStringLiteral("Please enter the 'Current Password' before attempting to delete this user."),
                         kTitle, Icon::Exclamation);
    button("cmdApply")->click();
    EXPECT_EQ(QApplication::focusWidget(), current());
    expectMode(Mode::DeletePending);
    // Nothing is deleted and the deletion stays pending.
    EXPECT_EQ(db.count(QStringLiteral("Users")), 3);
}

TEST_F(DeletionTest, WrongPasswordEmptiesTheBoxAndTheRightOneThenSucceeds)
{
    open();
    // Three wrong passwords are tried: Bob's in the wrong case, another user's, and Bob's with a
    // trailing space. Each is refused, so the match is exact and per user.
    for (const char* wrong : {"Bravo", "alpha", "bravo "}) {
        SCOPED_TRACE(wrong);
        prepare(QStringLiteral("Bob"), QString::fromLatin1(wrong));
        button("cmdCancel")->setFocus();
        script.expectMessage(kWrong, kTitle, Icon::Exclamation);
        button("cmdApply")->click();
        EXPECT_EQ(current()->text(), QString());
        EXPECT_EQ(QApplication::focusWidget(), current());
        expectMode(Mode::DeletePending);
        EXPECT_EQ(entriesOf(QStringLiteral("Bob")), 7);
        // Cancel returns to idle; pickDelete in the next prepare needs the Delete button, which is
        // enabled only when idle.
        button("cmdCancel")->click();
    }
    prepare(QStringLiteral("Bob"), QStringLiteral("bravo"));
    applyDeletion();
    EXPECT_EQ(entriesOf(QStringLiteral("Bob")), 0);
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Alice"), QStringLiteral("O'Hara")}));
}

TEST_F(DeletionTest, AnsweringNoChangesNothingAndApplyAsksAgain)
{
    open();
    prepare(QStringLiteral("Bob"), QStringLiteral("bravo"));
    // Answering No keeps everything: the rows, the typed password, the pending mode and the
    // selection. A second Apply therefore asks the last question again.
    script.expectMessage(kLastWarning, kTitle, Icon::Exclamation, app::Answer::No, app::Buttons::YesNo);
    button("cmdApply")->click();
    EXPECT_EQ(entriesOf(QStringLiteral("Bob")), 7);
    EXPECT_EQ(db.count(QStringLiteral("Users")), 3);
    EXPECT_EQ(current()->text(), QStringLiteral("bravo"));
    expectMode(Mode::DeletePending);
    EXPECT_EQ(list()->selectedItems().first()->text(), QStringLiteral("Bob"));

    applyDeletion();
    EXPECT_EQ(entriesOf(QStringLiteral("Bob")), 0);
}

// Alice is prepared with Bob's password and Bob is selected only afterwards. The deletion takes
// Bob, so the selection at Apply time decides, and the pending mode survives the change of
// selection.
TEST_F(DeletionTest, DeletionActsOnTheUserSelectedWhenApplyIsPressed)
{
    open();
    prepare(QStringLiteral("Alice"), QStringLiteral("bravo"));
    select(QStringLiteral("Bob"));
    expectMode(Mode::DeletePending);
    applyDeletion();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Alice"), QStringLiteral("O'Hara")}));
}

// The checks before a deletion need no screen: the password, the user's row,
// the match and the last question, each outcome with its message.
TEST_F(DeletionTest, ChecksBeforeADeletionRunWithoutTheScreen)
{
    // Only the shared database is opened; the check at the end of each row shows no screen ever
    // loads.
    openDatabase();
    using users::DeletionCheck;
    const QString wrong = kWrong;
    // The refusal for a name that has no row in Users.
    const QString gone = QStringLiteral("The user \"Nobody\" is no longer in the database; another program may have "
                                        "deleted it.\r\nNothing has been changed.");
    const struct {
        const char* name;
        const char* password;
        const QString* message;
        app::Answer answer;
        DeletionCheck expected;
    } table[] = {
        {"Bob", "", nullptr, app::Answer::OK, DeletionCheck::NoPassword},
        {"Bob", "Bravo", &wrong, app::Answer::OK, DeletionCheck::WrongPassword},
        {"Nobody", "x", &gone, app::Answer::OK, DeletionCheck::Refused},
        {"bob", "bravo", &kLastWarning, app::Answer::No, DeletionCheck::Declined},
        {"Bob", "bravo", &kLastWarning, app::Answer::Yes, DeletionCheck::Confirmed},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(std::string(e.name) + " / " + e.password);
        // A null message stands for the empty-password prompt. The address of kLastWarning selects
        // the Yes/No question with the row's answer. Any other message is expected with an OK
        // button.
        if (!e.message)
            script.expectMessage(QStringLiteral("Please enter the 'Current Password' before attempting to delete this user."),
                                 kTitle, Icon::Exclamation);
        else if (e.message == &kLastWarning)
            script.expectMessage(kLastWarning, kTitle, Icon::Exclamation, e.answer, app::Buttons::YesNo);
        else
            script.expectMessage(*e.message, kTitle, Icon::Exclamation);
        EXPECT_EQ(users::checkDeletion(QString::fromLatin1(e.name), QString::fromLatin1(e.password)), e.expected);
        EXPECT_FALSE(app::forms().exists(ScreenId::UserOptions));
    }
    // Checking writes nothing.
    EXPECT_EQ(db.count(QStringLiteral("Users")), 3);
    EXPECT_EQ(entriesOf(QStringLiteral("Bob")), 7);
}

// A write that fails part-way: the n-th delete of the deletion (entries
// first, the user's row last) throws as a failing disk would.
TEST_F(DeletionTest, DeletionFailingPartWayLosesNothingAndStaysPending)
{
    // Alice now has 300 entries. Her deletion makes 301 deletes: the entries, then her row.
    // Failing at 1, 2, 150, 300 and 301 hits the first, second, a middle and the last entry, then
    // the user's row.
    addEntries(QStringLiteral("Alice"), 300);
    const int failAt[] = {1, 2, 150, 300, 301};
    for (int n : failAt) {
        SCOPED_TRACE(n);
        open();
        prepare(QStringLiteral("Alice"), QStringLiteral("alpha"));
        int deletes = 0;
        // Only "delete" operations are counted; the n-th one throws.
        app::shared().SharedDatabase->setBeforeWrite([&deletes, n](const char* op) {
            if (QByteArray(op) == "delete" && ++deletes == n)
                throw store::StoreError(store::ErrorKind::Io, QStringLiteral("The disk could not be written."));
        });
        script.expectMessage(kLastWarning, kTitle, Icon::Exclamation, app::Answer::Yes, app::Buttons::YesNo);
        // The thrown text is expected inside a message titled Database Error.
        script.expectMessageContaining(QStringLiteral("The disk could not be written."), QStringLiteral("Database Error"),
                                       Icon::Exclamation);
        button("cmdApply")->click();
        // The hook is cleared before any check, so the reads below and later rows run without it.
        app::shared().SharedDatabase->setBeforeWrite({});
        // Exactly n deletes were attempted, so the deletion stopped at the failure.
        EXPECT_EQ(deletes, n);

        EXPECT_EQ(entriesOf(QStringLiteral("Alice")), 300);
        EXPECT_EQ(storedDigest(QStringLiteral("Alice")).isEmpty(), false);
        // 307 is Alice's 300 entries plus Bob's 7. Every delete before the failing one has been
        // undone.
        EXPECT_EQ(db.count(QStringLiteral("Entry")), 307);
        expectMode(Mode::DeletePending);
        EXPECT_EQ(current()->text(), QStringLiteral("alpha"));
        EXPECT_EQ(listed().size(), 3);
        app::forms().unload(ScreenId::UserOptions);
        settle();
    }
    // The same deletion then goes through.
    open();
    prepare(QStringLiteral("Alice"), QStringLiteral("alpha"));
    applyDeletion();
    EXPECT_EQ(entriesOf(QStringLiteral("Alice")), 0);
    // Only Bob's 7 entries remain.
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 7);
}

// The program dying part-way through the removals: the file, opened again,
// still holds the user and every entry.
TEST_F(DeletionTest, DeletionCutShortByTheEndOfTheProcessLosesNothing)
{
    // The fast style forks and runs the statement straight away in the child. The child therefore
    // inherits the database file prepared above.
    GTEST_FLAG_SET(death_test_style, "fast");
    addEntries(QStringLiteral("Alice"), 200);
    EXPECT_EXIT(
        {
            // A connection of the child's own, so that nothing is shared with this process.
            app::shared().SharedDatabase = db.open();
            int deletes = 0;
            app::shared().SharedDatabase->setBeforeWrite([&deletes](const char* op) {
                // std::_Exit skips destructors and exit handlers, so nothing after the 120th
                // delete runs. Exit code 3 proves the hook fired before deleteUserAndEntries could
                // return and reach _Exit(0).
                if (QByteArray(op) == "delete" && ++deletes == 120)
                    std::_Exit(3);
            });
            users::deleteUserAndEntries(QStringLiteral("Alice"));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    // The parent reads the file afterwards: all 200 of Alice's entries, all 3 users, and 200 + 7 =
    // 207 entries in all.
    EXPECT_EQ(entriesOf(QStringLiteral("Alice")), 200);
    EXPECT_EQ(db.count(QStringLiteral("Users")), 3);
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 207);
}

// The journal key of an encrypted user goes with the user, on the file and
// on the server; other users' keys stay, and a journal made before the table
// of keys existed loses its users as before.
class KeyDeletionTest : public UsersFixture, public ::testing::WithParamInterface<testing_support::EngineKind> {
protected:
    // A server journal is made only for the Server engine; with the File engine, server_ stays
    // null and journal() returns the fixture's db. The constructor body then gives each of the
    // three users 3 entries on the chosen journal.
    KeyDeletionTest() : server_(GetParam() == testing_support::EngineKind::Server
                                    ? testing_support::TestJournal::make(GetParam())
                                    : nullptr)
    {
        for (const char* name : {"Alice", "Bob", "O'Hara"}) {
            journal().addUser(QString::fromLatin1(name), QStringLiteral("pw"));
            addEntries(QString::fromLatin1(name), 3);
        }
    }
    // Every fixture helper that reads or opens through journal(), such as entriesOf, count and
    // openDatabase, goes to the server when there is one.
    const testing_support::TestJournal& journal() const override
    {
        return server_ ? static_cast<const testing_support::TestJournal&>(*server_) : db;
    }

    // Writes one row to the keys table through a recordset. Both key fields hold texts built from
    // the user's name, so each user's row differs.
    void addKey(const QString& user) const
    {
        auto database = journal().open();
        auto rs = database->openRecordset(store::kJournalKeysTable);
        rs->addNew();
        rs->setField(store::kJournalKeysUsername, user);
        rs->setField(store::kJournalKeysPasswordKey, QStringLiteral("v1.p.") + user);
        rs->setField(store::kJournalKeysRecoveryKey, QStringLiteral("v1.r.") + user);
        rs->update();
    }
    std::vector<QVariant> keyOwners() const
    {
        // Ordered by rowid, so the vectors compare in insertion order.
        return journal().column(QStringLiteral("SELECT \"Username\" FROM \"JournalKeys\" ORDER BY rowid"));
    }

    std::unique_ptr<testing_support::TestJournal> server_;
};

TEST_P(KeyDeletionTest, TheKeyGoesWithTheUserAndOtherKeysStay)
{
    addKey(QStringLiteral("Alice"));
    addKey(QStringLiteral("O'Hara"));
    openDatabase();
    // The name as listed; the key row in another letter case is still the user's.
    journal().exec(QStringLiteral("UPDATE \"JournalKeys\" SET \"Username\" = 'o''hara' WHERE \"Username\" = 'O''Hara'"));
    users::deleteUserAndEntries(QStringLiteral("O'Hara"));
    // Only Alice's key is left.
    EXPECT_EQ(keyOwners(), std::vector<QVariant>{QStringLiteral("Alice")});
    EXPECT_EQ(entriesOf(QStringLiteral("O'Hara")), 0);
    EXPECT_EQ(journal().count(QStringLiteral("Users")), 2);

    // A user without a key is deleted as before, and Alice's key stays.
    users::deleteUserAndEntries(QStringLiteral("Bob"));
    EXPECT_EQ(keyOwners(), std::vector<QVariant>{QStringLiteral("Alice")});
    EXPECT_EQ(journal().count(QStringLiteral("Users")), 1);
    // Alice's 3 entries are untouched by both deletions.
    EXPECT_EQ(entriesOf(QStringLiteral("Alice")), 3);
}

TEST_P(KeyDeletionTest, ADeletionFailingAtTheKeyOrAfterItKeepsTheKey)
{
    addKey(QStringLiteral("Alice"));
    openDatabase();
    // Three entries, then the key, then the user's row.
    for (int failAt : {4, 5}) {
        SCOPED_TRACE(failAt);
        int deletes = 0;
        app::shared().SharedDatabase->setBeforeWrite([&deletes, failAt](const char* op) {
            if (QByteArray(op) == "delete" && ++deletes == failAt)
                throw store::StoreError(store::ErrorKind::Io, QStringLiteral("The disk could not be written."));
        });
        // Without the screen, the StoreError reaches the caller.
        EXPECT_THROW(users::deleteUserAndEntries(QStringLiteral("Alice")), store::StoreError);
        app::shared().SharedDatabase->setBeforeWrite({});
        EXPECT_EQ(deletes, failAt);
        // In both cases the key, the entries and the user all remain.
        EXPECT_EQ(keyOwners(), std::vector<QVariant>{QStringLiteral("Alice")});
        EXPECT_EQ(entriesOf(QStringLiteral("Alice")), 3);
        EXPECT_EQ(journal().count(QStringLiteral("Users")), 3);
    }
}

TEST_P(KeyDeletionTest, AJournalWithoutTheTableOfKeysLosesItsUsersAsBefore)
{
    // Dropping the table makes a journal as it was before keys existed.
    journal().exec(QStringLiteral("DROP TABLE \"JournalKeys\""));
    openDatabase();
    int deletes = 0;
    app::shared().SharedDatabase->setBeforeWrite([&deletes](const char* op) {
        if (QByteArray(op) == "delete")
            ++deletes;
    });
    users::deleteUserAndEntries(QStringLiteral("Bob"));
    // 3 entries plus the user's row, and no attempt on the missing keys table.
    EXPECT_EQ(deletes, 3 + 1);
    EXPECT_EQ(entriesOf(QStringLiteral("Bob")), 0);
    EXPECT_EQ(journal().count(QStringLiteral("Users")), 2);
}

// One instance per engine returned by testedEngines(); the name generator suffixes each test File
// or Server.
INSTANTIATE_TEST_SUITE_P(BothEngines, KeyDeletionTest, ::testing::ValuesIn(testing_support::testedEngines()),
                         [](const auto& info) {
                             return info.param == testing_support::EngineKind::File ? "File" : "Server";
                         });

} // namespace
} // namespace users_test
