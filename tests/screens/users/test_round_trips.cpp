// SPDX-License-Identifier: GPL-3.0-or-later
// The user administration screens between the real log-in screen and main
// menu: reaching them, coming back, and what the other screens then see of a
// new user, a changed password or a deleted user. Run on both engines: the
// file beside the program, and a server named in scrivlo.conf.
#include "users_fixture.h"

#include <QDir>
#include <QFile>

#include <QLabel>

using app::Icon;
using app::ScreenId;

namespace users_test {
namespace {

// Message expected when the user options screen is left with no users in the table. Tests compare
// it verbatim.
const QString kFirstRun = QStringLiteral("Your require to have at least one user name and password to run this program. "
                                         "\r\nPlease click the 'Add User' button.");

// Each test runs once per engine. For the server engine, the constructor makes a second journal
// and writes scrivlo.conf naming it into the file journal's folder, so the program opens the
// server instead. journal() returns whichever journal is in use, and tests seed users through it.
class RoundTripTest : public OptionsFixture, public ::testing::WithParamInterface<testing_support::EngineKind> {
protected:
    RoundTripTest()
    {
        // The file engine needs no configuration file; db itself is the journal.
        if (GetParam() != testing_support::EngineKind::Server)
            return;
        server_ = testing_support::TestJournal::make(testing_support::EngineKind::Server);
        QFile conf(QDir(db.folder()).filePath(QStringLiteral("scrivlo.conf")));
        // If the configuration file cannot be opened, nothing is written.
        if (conf.open(QIODevice::WriteOnly))
            conf.write(QStringLiteral("[database]\nserver=%1\n").arg(server_->source()).toUtf8());
    }
    const testing_support::TestJournal& journal() const override
    {
        // Returns the server journal when one was made, otherwise the file journal db.
        return server_ ? static_cast<const testing_support::TestJournal&>(*server_) : db;
    }
    std::unique_ptr<testing_support::TestJournal> server_;

    // The log-in screen, loaded as at start-up: it locates and opens the file.
    void openLogin() { showScreen(ScreenId::Login); }

    QLineEdit* loginBox(const char* name) { return box<QLineEdit>(ScreenId::Login, name); }
    QPushButton* loginButton(const char* name) { return box<QPushButton>(ScreenId::Login, name); }

    // Clicks, lets pending events run, requires the next screen to be visible, then activates it
    // so later lookups and keys act on it. A failed ASSERT here ends only this helper, not the
    // calling test.
    void clickThrough(QPushButton* b, ScreenId next)
    {
        ASSERT_NE(b, nullptr);
        b->click();
        settle();
        ASSERT_TRUE(app::forms().get(next).isVisible());
        activate(next);
    }

    void signIn(const QString& name, const QString& password)
    {
        loginBox("txtUsername")->setText(name);
        loginBox("txtPassword")->setText(password);
        clickThrough(loginButton("cmdLogin"), ScreenId::Main);
    }

    // Only fills the add-user boxes and queues the success message; the caller must still click
    // cmdAddUser.
    void addUser(const QString& name, const QString& password)
    {
        box<QLineEdit>(ScreenId::AddUser, "txtUsername")->setText(name);
        box<QLineEdit>(ScreenId::AddUser, "txtPassword")->setText(password);
        box<QLineEdit>(ScreenId::AddUser, "txtPassword2")->setText(password);
        script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: ") + name, QStringLiteral("Add User"),
                             Icon::Information);
    }

    // Selects the name, enters the delete mode and types the password before applyDeletion carries
    // out the deletion.
    void deleteSelected(const QString& name, const QString& password)
    {
        select(name);
        pickDelete();
        current()->setText(password);
        applyDeletion();
    }
};

TEST_P(RoundTripTest, PasswordChangedFromTheLogInSignsInWithTheNewOneOnly)
{
    journal().addUser(QStringLiteral("Alice"), QStringLiteral("old"));
    openLogin();
    clickThrough(loginButton("cmdUserOptions"), ScreenId::UserOptions);
    // Opening the options screen from log-in unloads the log-in screen, and the exit caption then
    // leads back to it.
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Login));
    EXPECT_EQ(button("cmdExit")->text(), QStringLiteral("Return to Log In"));

    select(QStringLiteral("Alice"));
    pickChange();
    current()->setText(QStringLiteral("old"));
    fresh()->setText(QStringLiteral("new"));
    retype()->setText(QStringLiteral("new"));
    script.expectMessage(QStringLiteral("Password Changed"), QStringLiteral("Change Password"), Icon::Information);
    button("cmdApply")->click();

    clickThrough(button("cmdExit"), ScreenId::Login);
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::UserOptions));
    loginBox("txtUsername")->setText(QStringLiteral("Alice"));
    loginBox("txtPassword")->setText(QStringLiteral("old"));
    // After the change, the old password is refused at log-in and the screen stays on log-in; only
    // the new one signs in.
    script.expectMessage(QStringLiteral("Incorrect Password"), QStringLiteral("Login Error"), Icon::Exclamation);
    loginButton("cmdLogin")->click();
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());

    signIn(QStringLiteral("Alice"), QStringLiteral("new"));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
}

TEST_P(RoundTripTest, DeletingTheLastUserFromTheLogInLeadsToTheFirstRun)
{
    journal().addUser(QStringLiteral("Alice"), QStringLiteral("a"));
    addEntries(QStringLiteral("Alice"), 3);
    openLogin();
    clickThrough(loginButton("cmdUserOptions"), ScreenId::UserOptions);
    deleteSelected(QStringLiteral("Alice"), QStringLiteral("a"));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(journal().count(QStringLiteral("Users")), 0);
    // Deleting the user also removed the user's three entries.
    EXPECT_EQ(journal().count(QStringLiteral("Entry")), 0);
    script.expectMessage(QStringLiteral("Please select a user to delete"), QStringLiteral("Delete User"),
                         Icon::Exclamation);
    button("cmdDeleteUser")->click();

    // Leaving with no users shows the first-run message. Log-in then offers Add User in place of
    // its options button and flags NoUsersAtLogin; that button leads straight to the add-user
    // screen with a "Return to Login" exit.
    script.expectMessage(kFirstRun, QStringLiteral("User Options"), Icon::Exclamation);
    clickThrough(button("cmdExit"), ScreenId::Login);
    EXPECT_EQ(loginButton("cmdUserOptions")->text(), QStringLiteral("Add User"));
    EXPECT_TRUE(app::shared().NoUsersAtLogin);

    clickThrough(loginButton("cmdUserOptions"), ScreenId::AddUser);
    EXPECT_EQ(box<QPushButton>(ScreenId::AddUser, "cmdExit")->text(), QStringLiteral("Return to Login"));
}

TEST_P(RoundTripTest, FromTheMenuThroughAddUserAndBackToTheMenu)
{
    journal().addUser(QStringLiteral("Alice"), QStringLiteral("a"));
    openLogin();
    signIn(QStringLiteral("Alice"), QStringLiteral("a"));

    clickThrough(box<QPushButton>(ScreenId::Main, "cmdUserOptions"), ScreenId::UserOptions);
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main));
    EXPECT_EQ(app::shared().ReturnTarget, app::ReturnTarget::Main);
    EXPECT_EQ(button("cmdExit")->text(), QStringLiteral("Return to Menu"));

    clickThrough(button("cmdAddUser"), ScreenId::AddUser);
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::UserOptions));
    EXPECT_EQ(box<QPushButton>(ScreenId::AddUser, "cmdExit")->text(), QStringLiteral("Return to Options"));
    addUser(QStringLiteral("Carol"), QStringLiteral("c"));
    clickThrough(box<QPushButton>(ScreenId::AddUser, "cmdAddUser"), ScreenId::UserOptions);
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::AddUser));
    // Carol appears after Alice, in the table's order, once the add-user screen returns to
    // options.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Alice"), QStringLiteral("Carol")}));
    EXPECT_EQ(button("cmdExit")->text(), QStringLiteral("Return to Menu"));

    // Add User again, then leave it by its exit.
    clickThrough(button("cmdAddUser"), ScreenId::AddUser);
    clickThrough(box<QPushButton>(ScreenId::AddUser, "cmdExit"), ScreenId::UserOptions);
    // Leaving the add-user screen by its exit also resets its return target, and the options exit
    // still leads to the menu.
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::None);
    EXPECT_EQ(button("cmdExit")->text(), QStringLiteral("Return to Menu"));

    clickThrough(button("cmdExit"), ScreenId::Main);
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::UserOptions));
    EXPECT_EQ(box<QLabel>(ScreenId::Main, "lblWelcome")->text(), QStringLiteral("Welcome, Alice"));
}

TEST_P(RoundTripTest, SignedInUserDeletingOwnAccountReturnsToTheMenuUnderTheSameName)
{
    journal().addUser(QStringLiteral("Alice"), QStringLiteral("a"));
    journal().addUser(QStringLiteral("Bob"), QStringLiteral("b"));
    addEntries(QStringLiteral("Bob"), 4);
    addEntries(QStringLiteral("Alice"), 2);
    openLogin();
    // Signs in with a lower-case name, while CurrentUser later reads "Bob", the spelling stored
    // for that user.
    signIn(QStringLiteral("bob"), QStringLiteral("b"));
    EXPECT_EQ(box<QLabel>(ScreenId::Main, "lblEntry")->text(), QStringLiteral("You have 4 scrivlo entries"));

    clickThrough(box<QPushButton>(ScreenId::Main, "cmdUserOptions"), ScreenId::UserOptions);
    deleteSelected(QStringLiteral("Bob"), QStringLiteral("b"));
    EXPECT_EQ(entriesOf(QStringLiteral("Bob")), 0);
    // After deleting their own account, the signed-in user returns to the menu under the same name
    // with no entries, while Alice's two entries remain.
    clickThrough(button("cmdExit"), ScreenId::Main);
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Bob"));
    EXPECT_EQ(box<QLabel>(ScreenId::Main, "lblWelcome")->text(), QStringLiteral("Welcome, Bob"));
    EXPECT_EQ(box<QLabel>(ScreenId::Main, "lblEntry")->text(), QStringLiteral("You have no scrivlo entries"));
    EXPECT_EQ(entriesOf(QStringLiteral("Alice")), 2);
}

// Each test runs once for each engine from testedEngines(), and the test names carry the printed
// engine value.
INSTANTIATE_TEST_SUITE_P(BothEngines, RoundTripTest,
                         ::testing::ValuesIn(testing_support::testedEngines()),
                         ::testing::PrintToStringParamName());

} // namespace
} // namespace users_test
