// SPDX-License-Identifier: GPL-3.0-or-later
// The first run, through the real add-user and user options screens: the
// log-in screen finds no user and leads to the add-user screen, which returns
// to it after adding the first user or after Exit; and the log-in screen's
// way to the user options screen and back.
#include "signin_fixture.h"

#include "app/services.h"
#include "app/shared.h"
#include "screens/registry.h"

using namespace signin_tests;
using app::ScreenId;

class FirstRunTest : public SigninFixture {
protected:
    FirstRunTest()
    {
        for (ScreenId id : {ScreenId::AddUser, ScreenId::UserOptions})
            screens::registerScreen(id);
    }

    QLineEdit* addUserBox(const char* name) { return control<QLineEdit>(ScreenId::AddUser, QLatin1String(name)); }
    QPushButton* addUserButton(const char* name) { return control<QPushButton>(ScreenId::AddUser, QLatin1String(name)); }

    // From the empty log-in screen to the add-user screen.
    void goToAddUser()
    {
        script.expectMessage(kFirstRunWarning, QStringLiteral("User Options"), app::Icon::Exclamation);
        openLogin();
        ASSERT_EQ(loginButton("cmdUserOptions")->text(), QStringLiteral("Add User"));
        takeEvents();
        loginButton("cmdUserOptions")->click();
        settle();
        EXPECT_EQ(takeEvents(), (QStringList{"AddUser.Initialize", "AddUser.Load", "Login.Unload", "AddUser.Activate"}));
        ASSERT_TRUE(app::forms().isLoaded(ScreenId::AddUser));
        EXPECT_TRUE(app::forms().get(ScreenId::AddUser).isVisible());
        ASSERT_FALSE(app::forms().isLoaded(ScreenId::Login));
        EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::Login);
        EXPECT_EQ(app::shared().ReturnTarget, app::ReturnTarget::None);
        EXPECT_EQ(addUserButton("cmdExit")->text(), QStringLiteral("Return to Login"));
    }
};

TEST_F(FirstRunTest, FirstUserIsAddedAndSignsInAfterTheReturnToTheLogIn)
{
    goToAddUser();
    addUserBox("txtUsername")->setText(QStringLiteral("Alice"));
    addUserBox("txtPassword")->setText(QStringLiteral("secret"));
    addUserBox("txtPassword2")->setText(QStringLiteral("secret"));
    script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: Alice"), QStringLiteral("Add User"),
                         app::Icon::Information);
    addUserButton("cmdAddUser")->click();
    settle();
    // The log-in screen is loaded afresh, so the database is located again,
    // and its activation comes after the add-user screen has gone.
    EXPECT_EQ(takeEvents(), (QStringList{"Login.Load", "AddUser.Unload", "Login.Activate"}));
    EXPECT_EQ(loginButton("cmdUserOptions")->text(), QStringLiteral("User Options"));
    EXPECT_FALSE(app::shared().NoUsersAtLogin);
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::None);

    signIn(QStringLiteral("alice"), QStringLiteral("secret"));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
    EXPECT_TRUE(app::forms().get(ScreenId::Main).isVisible());
}

TEST_F(FirstRunTest, ExitWithoutAddingWarnsAgainOnTheLogIn)
{
    goToAddUser();
    // The add-user screen empties the marker before the log-in screen's
    // activation sets it again.
    script.expectMessage(kFirstRunWarning, QStringLiteral("User Options"), app::Icon::Exclamation);
    addUserButton("cmdExit")->click();
    settle();
    EXPECT_EQ(takeEvents(), (QStringList{"Login.Load", "AddUser.Unload", "Login.Activate"}));
    EXPECT_EQ(loginButton("cmdUserOptions")->text(), QStringLiteral("Add User"));
    EXPECT_TRUE(app::shared().NoUsersAtLogin);
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::Login);
    EXPECT_EQ(db.count(QStringLiteral("Users")), 0);
}

TEST_F(FirstRunTest, UserOptionsReturnsToAFreshLogInThatLocatesTheDatabaseAgain)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    openLogin();
    const std::shared_ptr<store::Database> first = app::shared().SharedDatabase;
    takeEvents();
    loginButton("cmdUserOptions")->click();
    settle();
    EXPECT_EQ(takeEvents(),
              (QStringList{"UserOptions.Initialize", "UserOptions.Load", "Login.Unload", "UserOptions.Activate"}));
    ASSERT_TRUE(app::forms().get(ScreenId::UserOptions).isVisible());
    EXPECT_EQ(app::shared().ReturnTarget, app::ReturnTarget::Login);
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::AddUser));
    QPushButton* back = control<QPushButton>(ScreenId::UserOptions, QStringLiteral("cmdExit"));
    ASSERT_EQ(back->text(), QStringLiteral("Return to Log In"));
    takeEvents();
    back->click();
    settle();
    EXPECT_EQ(takeEvents(), (QStringList{"Login.Load", "UserOptions.Unload", "Login.Activate"}));
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
    EXPECT_NE(app::shared().SharedDatabase, first);
    EXPECT_EQ(app::shared().SharedDatabase->path(), db.path());
}
