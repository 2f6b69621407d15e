// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the end of a run: CloseProgram unloads the loaded screens in its
// fixed order, closes the database and ends the process, and closing the last
// window through its frame ends the run the same way.
#include "app_fixture.h"

#include "app/shared.h"
#include "app/shutdown.h"

#include <QPushButton>

#include <algorithm>

using namespace app_tests;
using app::ScreenId;

class ShutdownTest : public AppFixture {
protected:
    ShutdownTest() { db.addUser(QStringLiteral("Alice"), QStringLiteral("secret")); }

    QStringList unloads()
    {
        QStringList out;
        for (const QString& e : takeEvents())
            if (e.endsWith(QStringLiteral(".Unload")))
                out << e;
        return out;
    }
};

struct UnloadOrderCase {
    std::vector<ScreenId> loaded;
    QStringList expected;
};

void PrintTo(const UnloadOrderCase& c, std::ostream* os)
{
    *os << c.expected.join(QLatin1Char(' ')).toStdString();
}

class CloseProgramOrderTest : public ShutdownTest, public ::testing::WithParamInterface<UnloadOrderCase> {};

TEST_P(CloseProgramOrderTest, UnloadsTheLoadedScreensInItsOwnOrder)
{
    // The log-in screen's load opens the database.
    app::forms().show(ScreenId::Login);
    settle();
    const std::shared_ptr<store::Database> database = app::shared().SharedDatabase;
    ASSERT_TRUE(database);
    for (ScreenId id : GetParam().loaded)
        app::forms().load(id);
    if (std::find(GetParam().loaded.begin(), GetParam().loaded.end(), ScreenId::Login) == GetParam().loaded.end())
        app::forms().unload(ScreenId::Login);
    takeEvents();
    app::CloseProgram();
    EXPECT_EQ(unloads(), GetParam().expected);
    EXPECT_FALSE(app::forms().anyLoaded());
    EXPECT_FALSE(database->isOpen());
    EXPECT_FALSE(app::shared().SharedRecordset);
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_EQ(script.lastExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CloseProgramOrderTest,
    ::testing::Values(
        UnloadOrderCase{{ScreenId::Splash, ScreenId::Entry, ScreenId::UserOptions, ScreenId::Main, ScreenId::Login,
                         ScreenId::AddUser},
                        {"AddUser.Unload", "Login.Unload", "Main.Unload", "UserOptions.Unload", "Entry.Unload",
                         "Splash.Unload"}},
        UnloadOrderCase{{ScreenId::Entry, ScreenId::Main}, {"Main.Unload", "Entry.Unload"}},
        UnloadOrderCase{{ScreenId::Login}, {"Login.Unload"}}));

TEST_F(ShutdownTest, NothingOfAnyScreenRunsAfterTheEnd)
{
    // The process ends while an activation is pending, with the screen still
    // shown: the immediate end after "Load Error" unloads nothing.
    app::forms().show(ScreenId::Login);
    ASSERT_TRUE(app::forms().get(ScreenId::Login).isVisible());
    app::endProcess(0);
    settle();
    EXPECT_FALSE(events.contains(QStringLiteral("Login.Activate")));
    // A show asked for after the end does nothing either.
    app::forms().show(ScreenId::Main);
    EXPECT_FALSE(app::forms().exists(ScreenId::Main));
}

TEST_F(ShutdownTest, EndsCleanlyBeforeAnyDatabaseWasOpened)
{
    app::forms().show(ScreenId::Splash);
    settle();
    app::CloseProgram();
    EXPECT_FALSE(app::forms().anyLoaded());
    EXPECT_EQ(script.endProcessCalls(), 1);
}

TEST_F(ShutdownTest, ClosingTheLogInWindowThroughItsFrameEndsTheRun)
{
    // Wired as the program wires it.
    app::forms().setLastWindowClosed([] { app::CloseProgram(); });
    app::forms().show(ScreenId::Login);
    settle();
    const std::shared_ptr<store::Database> database = app::shared().SharedDatabase;
    ASSERT_TRUE(database && database->isOpen());
    takeEvents();
    app::forms().get(ScreenId::Login).window()->close();
    EXPECT_EQ(takeEvents(), (QStringList{"Login.Unload"}));
    EXPECT_FALSE(database->isOpen());
    EXPECT_EQ(script.endProcessCalls(), 1);
}

TEST_F(ShutdownTest, ClosingAWindowWhileAnotherScreenIsLoadedDoesNotEndTheRun)
{
    app::forms().setLastWindowClosed([] { app::CloseProgram(); });
    app::forms().show(ScreenId::Login);
    settle();
    // The entry screen's window stands open beside the log-in screen.
    app::forms().show(ScreenId::Entry);
    settle();
    app::forms().get(ScreenId::Login).window()->close();
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Login));
    EXPECT_TRUE(app::shared().SharedDatabase->isOpen());
    EXPECT_EQ(script.endProcessCalls(), 0);
}
